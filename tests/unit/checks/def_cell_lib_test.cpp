/*
 * Exercises cell look-ups, pin geometry, feedthrough pairing, hop-net ordering and relay tracing
 * on small designs written as DEF text. The usual path runs from text through parse() to a
 * DefFile, on to discover_feedthroughs, and from there to trace_feedthroughs. Pins, nets and
 * components are compared by pointer into the parsed model, so a DefFile has to stay alive as long
 * as the results taken from it. Near the end, tracing through a HopNetIndex on one thread serves
 * as the reference for tracing by id on several.
 */
#include "checks/def_cell_lib.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/json_writer.h"
#include "readers/def_builder.h"
#include "readers/def_parser.h"

namespace tavrin {
namespace {

using testing::ElementsAre;

// Puts a fixed header before the body, so a test writes just the sections it needs. With 1000
// units per micron the die of 1000 by 1000 units is 1 um square.
DefFile parse(std::string_view body) {
  return parse_def_text(
      "DESIGN t ;\nUNITS DISTANCE MICRONS 1000 ;\nDIEAREA ( 0 0 ) ( 1000 1000 ) ;\n" +
          std::string(body),
      "t.def");
}

// Pins whose names end in "_out" are written as INPUT at (0, 0) too, so a pairing found in this
// text can come from the names alone, not from direction or position. The count in "PINS 1" stays
// 1 however many names are passed.
std::string pins_def(std::initializer_list<const char*> names) {
  std::string text = "PINS 1 ;\n";
  for (const char* name : names) {
    text +=
        "- " + std::string(name) + " + NET n + DIRECTION INPUT + PLACED ( 0 0 ) N ;\n";
  }
  return text + "END PINS\n";
}

// Copies the ids into owned strings, so they compare with plain literals and a failure prints
// readable text.
std::vector<std::string> ids(std::span<const Feedthrough> fts) {
  std::vector<std::string> out;
  for (const Feedthrough& ft : fts) out.emplace_back(ft.id);
  return out;
}

std::vector<std::string> strings(std::span<const std::string_view> views) {
  return {views.begin(), views.end()};
}

// Widths are compared bit for bit with EXPECT_EQ, because the products must keep their rounding.
// INVX1 has 2 sites and is 0.4 wide, so a site is 0.2; three sites then give 3 * 0.2 =
// 0.6000000000000001, which is not the double written 0.6.
TEST(DefCellLibTest, WidthsAreSitesTimesSiteWidthInDoubles) {
  ASSERT_EQ(CELL_LIB.size(), 13u);
  EXPECT_EQ(CELL_LIB[0].name, "INVX1");
  EXPECT_EQ(CELL_LIB[12].name, "DFFX2");
  EXPECT_EQ(find_cell_info("INVX1")->width_um, 0.4);
  EXPECT_EQ(find_cell_info("INVX2")->width_um, 0.6000000000000001);
  EXPECT_EQ(find_cell_info("MUX2X1")->width_um, 1.2000000000000002);
  EXPECT_EQ(find_cell_info("DFFX2")->width_um, 2.0);
  EXPECT_EQ(find_cell_info("DFFX1")->height_um, 2.0);
  // This look-up respects case and answers an unknown name with a null pointer, while is_flop_cell
  // below accepts lower case.
  EXPECT_EQ(find_cell_info("invx1"), nullptr);
}

// The name alone decides. "BUFF" counts as a flop because it contains FF, "MYFLOP" counts without
// having FF, and "dffx4" shows that case is ignored. "BUFX2" has a single F and does not count,
// nor does the empty name.
TEST(DefCellLibTest, FlopClassification) {
  const std::pair<const char*, bool> cases[] = {
      {"DFFX1", true},     {"DFFX2", true}, {"BUFX2", false}, {"BUFF", true},
      {"SDFFRQX1", true},  {"dffx4", true}, {"MYFLOP", true}, {"LATCHX1", false},
      {"CLKBUFX4", false}, {"ff", true},    {"", false},
  };
  for (const auto& [type, flop] : cases) {
    SCOPED_TRACE(type);
    EXPECT_EQ(is_flop_cell(type), flop);
  }
}

// Types are numbered in order of first look-up, however the look-ups interleave (more
// types than are remembered as recent ones), and each keeps its classification.
TEST(DefCellLibTest, CellTypeTableNumbersEachTypeOnceInFirstLookUpOrder) {
  CellTypeTable table;
  const std::vector<std::string> names = {"INVX1",   "DFFX2",  "my_dff",  "AND2X1",
                                          "sky_buf", "INVX1",  "sky_buf", "DFFX2",
                                          "X",       "my_dff", "INVX1",   "X"};
  std::vector<std::uint32_t> numbers;
  for (const std::string& n : names) numbers.push_back(table.number(n));
  // Six distinct names get 0 to 5 as they first appear; a repeat returns its old number. The sixth
  // name is INVX1 again and gives 0, and "X", first seen in ninth place, gets 5.
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 0, 4, 1, 5, 2, 0, 5}));
  ASSERT_EQ(table.size(), 6u);
  // The reference is held while a hundred more types are added below, to show that growth does not
  // move an entry.
  const CellType& inv = table.get("INVX1");
  EXPECT_EQ(inv.name, "INVX1");
  EXPECT_FALSE(inv.flop);
  ASSERT_NE(inv.info, nullptr);
  EXPECT_EQ(inv.info->sites, 2);
  EXPECT_TRUE(table[1].flop);
  EXPECT_TRUE(table[2].flop);
  // "my_dff" has no entry in the built-in library, so info is null, yet its name still makes it a
  // flop. Code that reads info must allow for null whatever the flop flag says.
  EXPECT_EQ(table[2].info, nullptr);
  EXPECT_FALSE(table[4].flop);
  // A look-up of its own finds the same numbers and adds nothing.
  CellTypeLookup lookup(table);
  EXPECT_EQ(lookup.number("sky_buf"), 4u);
  EXPECT_EQ(lookup.number("sky_buf"), 4u);
  // Unlike CellTypeTable::number, the look-up never adds a name: an unknown one gives NOT_FOUND
  // and the table keeps its six types.
  EXPECT_EQ(lookup.number("NOT_THERE"), NameIndex::NOT_FOUND);
  EXPECT_TRUE(lookup.is_flop("other_dff"));  // classified without the table
  EXPECT_EQ(table.size(), 6u);
  std::vector<std::string> more;
  for (int i = 0; i < 100; ++i) more.push_back("CELL" + std::to_string(i));
  for (const std::string& n : more) table.number(n);
  // The address must be unchanged after the growth, since callers may hold references to entries.
  // Six types plus CELL0 to CELL99 make 106.
  EXPECT_EQ(&table.get("INVX1"), &inv);
  EXPECT_EQ(table.size(), 106u);
}

// The nearest die edge wins, and a corner or the centre shows who wins a tie. At (50, 50) all four
// edges are 50 away and N is chosen; at (0, 0) S and W tie at 0 and S is chosen; at (100, 100) N
// beats E. A point outside the die, such as (-10, 50), still gets a side.
TEST(DefCellLibTest, PinSideNearestEdgeWithTiePreference) {
  const DieArea die{0, 0, 100, 100};
  const struct {
    long long x, y;
    char side;
  } cases[] = {
      {50, 50, 'N'}, {0, 100, 'N'}, {100, 0, 'S'}, {0, 0, 'S'},   {100, 100, 'N'},
      {99, 50, 'E'}, {1, 50, 'W'},  {50, 2, 'S'},  {50, 97, 'N'}, {-10, 50, 'W'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(pin_side(c.x, c.y, die), c.side);
  }
}

// Lengths are exact however far apart the points: the whole coordinate range and sums of
// such lengths, written as they are.
TEST(DefCellLibTest, LengthsAreExactPastTheLongLongRange) {
  EXPECT_TRUE(manhattan({0, 0}, {3, -4}) == 7);
  const long long big = std::numeric_limits<long long>::max();
  const long long small = std::numeric_limits<long long>::min();
  const auto text = [](DbuLength length) {
    std::string out;
    append_json_int(out, length);
    return out;
  };
  // Each axis spans 2^64 - 1, so the two together give 2 * (2^64 - 1) = 36893488147419103230. That
  // is beyond even an unsigned 64-bit integer, so neither the subtraction nor the sum may be done
  // in long long.
  EXPECT_EQ(text(manhattan({small, small}, {big, big})), "36893488147419103230");
  EXPECT_EQ(text(manhattan({-9000000000000000000, 0}, {9000000000000000000, 0})),
            "18000000000000000000");
  // The same total is reached by adding two segments, out and back along one axis, which tests the
  // running sum rather than a single distance.
  const RouteSeg segs[] = {{"M1", {small, 0}, {big, 0}}, {"M1", {big, 0}, {small, 0}}};
  EXPECT_EQ(text(route_length(segs)), "36893488147419103230");
  EXPECT_TRUE(route_length({}) == 0);
  // The writer must also handle a negative value; this one is the lowest long long.
  EXPECT_EQ(text(-DbuLength{big} - 1), "-9223372036854775808");
}

TEST(DefCellLibTest, DiscoveryPairsPinsByName) {
  const DefFile d =
      parse(pins_def({"ft_0001_in", "clk", "ft_0001_out", "ft_0002_in", "ft_0001_input",
                      "_in", "_out", "a_in_out", "x_out"}));
  // A pin takes part only if its name ends in "_in" or "_out", and the rest is the id.
  // "ft_0001_input" and "clk" are ignored, "_in" with "_out" makes a pair with an empty id, and
  // "a_in_out" is the exit of id "a_in", because only the last suffix is cut off.
  const FeedthroughSet found = discover_feedthroughs(d, nullptr);
  EXPECT_EQ(ids(found.feedthroughs), (std::vector<std::string>{"", "ft_0001"}));
  EXPECT_EQ(found.feedthroughs[1].in_pin, "ft_0001_in");
  EXPECT_EQ(found.feedthroughs[1].out_pin, "ft_0001_out");
  EXPECT_EQ(strings(found.only_in), (std::vector<std::string>{"ft_0002"}));
  EXPECT_EQ(strings(found.only_out), (std::vector<std::string>{"a_in", "x"}));
}

// Discovery runs on one model and tracing on another with other pin positions and order. The
// records found must not be carried over: the trace has to look the pins up again by name in the
// model it is given.
TEST(DefCellLibTest, TracesTakeThePinsOfTheModelTheyTrace) {
  const DefFile placed = parse(pins_def({"ft_1_in", "ft_1_out", "ft_2_in", "ft_2_out"}));
  const DefFile other = parse(
      "PINS 2 ;\n"
      "- ft_1_out + NET n + DIRECTION OUTPUT + PLACED ( 7 8 ) N ;\n"
      "- ft_1_in + NET n + DIRECTION INPUT + PLACED ( 5 6 ) N ;\n"
      "END PINS\n");
  const FeedthroughSet found = discover_feedthroughs(placed, nullptr);
  ASSERT_EQ(found.feedthroughs.size(), 2u);
  EXPECT_EQ(found.feedthroughs[0].in_record, placed.pins.find("ft_1_in"));
  EXPECT_EQ(found.feedthroughs[1].out_record, placed.pins.find("ft_2_out"));

  // The HopNetIndex is a temporary that is gone after this statement, so the traces read below
  // cannot lean on it. It must be built from the same model that is traced.
  const FeedthroughTraces in_placed =
      trace_feedthroughs(placed, found.feedthroughs, HopNetIndex(placed));
  EXPECT_EQ(in_placed.items[0].in_pin, placed.pins.find("ft_1_in"));
  EXPECT_EQ(in_placed.items[1].out_pin, placed.pins.find("ft_2_out"));

  const FeedthroughTraces in_other =
      trace_feedthroughs(other, found.feedthroughs, HopNetIndex(other));
  EXPECT_EQ(in_other.items[0].in_pin, other.pins.find("ft_1_in"));
  EXPECT_EQ(in_other.items[0].out_pin, other.pins.find("ft_1_out"));
  // Stops the test here on a null pin, as the next line dereferences it.
  ASSERT_NE(in_other.items[0].in_pin, nullptr);
  EXPECT_EQ(in_other.items[0].in_pin->position, (DefPoint{5, 6}));
  // ft_2 has no pins in the other model. Its item stays in the list with null pins, so items keep
  // matching the feedthroughs by position.
  EXPECT_EQ(in_other.items[1].in_pin, nullptr);
  EXPECT_EQ(in_other.items[1].out_pin, nullptr);
}

TEST(DefCellLibTest, DiscoveredIdsAreInByteOrder) {
  // Ids sharing their first eight bytes or more, shorter than eight, and with bytes
  // above 0x7f, which order as unsigned bytes.
  const std::vector<std::string> names = {"block_a_long_9",
                                          "block_a_long_10",
                                          "block_a_",
                                          "block_a",
                                          "b",
                                          "",
                                          "block_a_long_1",
                                          "\xc3\xa9t\xc3\xa9",
                                          "Z",
                                          "block_b",
                                          "blocka",
                                          "block_a_long"};
  std::string pins = "PINS 1 ;\n";
  for (const std::string& id : names) {
    // The exit pin comes before the entry pin, so pairing cannot rely on the entry being read
    // first.
    for (const char* suffix : {"_out", "_in"}) {
      pins += "- " + id + suffix + " + NET n + DIRECTION INPUT + PLACED ( 0 0 ) N ;\n";
    }
  }
  const DefFile d = parse(pins + "END PINS\n");
  // std::string compares its bytes as unsigned, so a plain sort gives the wanted order: the empty
  // id first, "Z" before "b", "block_a_long_10" before "block_a_long_9", and the id starting with
  // 0xc3 last.
  std::vector<std::string> want = names;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(ids(discover_feedthroughs(d, nullptr).feedthroughs), want);
}

TEST(DefCellLibTest, DiscoveryFilterIsSearchedAnywhereInTheId) {
  const DefFile d = parse(pins_def({"ft_1_in", "ft_1_out", "xft_2_in", "xft_2_out",
                                    "spare_in", "spare_out", "ft_3_in"}));
  const UserRegex anchored("^ft_");
  // The filter applies to unpaired ids as well as pairs: "ft_3" has only an entry pin and is still
  // listed, while "spare" disappears. The anchor refers to the start of the id, which keeps
  // "xft_2" out until the second pattern drops it.
  FeedthroughSet found = discover_feedthroughs(d, &anchored);
  EXPECT_EQ(ids(found.feedthroughs), (std::vector<std::string>{"ft_1"}));
  EXPECT_EQ(strings(found.only_in), (std::vector<std::string>{"ft_3"}));
  EXPECT_TRUE(found.only_out.empty());
  const UserRegex anywhere("ft_");
  found = discover_feedthroughs(d, &anywhere);
  EXPECT_EQ(ids(found.feedthroughs), (std::vector<std::string>{"ft_1", "xft_2"}));
}

TEST(DefCellLibTest, UserRegexReportsInvalidPatterns) {
  EXPECT_THROW(UserRegex("(ft"), UserRegexError);
  try {
    UserRegex bad("[a");
    // Reached only if the constructor accepts the unclosed bracket; the handler then checks that
    // the message says where the pattern went wrong.
    FAIL();
  } catch (const UserRegexError& e) {
    EXPECT_THAT(e.what(), testing::HasSubstr("offset"));
  }
  EXPECT_TRUE(UserRegex("é").search("中继é1"));
  // The dot has to consume a whole UTF-8 character. The first character here is three bytes long,
  // so a bytewise match would leave the dot short of the second one.
  EXPECT_TRUE(UserRegex("^.继").search("中继"));
  // 0xff cannot occur in valid UTF-8. The search must answer false rather than throw, and the
  // extra byte must keep "$" from matching right after "ft".
  EXPECT_FALSE(UserRegex("^ft$").search(std::string_view("ft\xff", 3)));
}

TEST(DefCellLibTest, HopNetsInNumericOrder) {
  const DefFile d = parse(
      "NETS 1 ;\n- ft_0001_h10 ( a b ) ;\n- ft_0001_h2 ( a b ) ;\n- ft_0001_h0 ( a b ) "
      ";\n"
      "- ft_0001_hx ( a b ) ;\n- ft_0001_h2_a ( a b ) ;\n- ft_0001_h01 ( a b ) ;\n"
      "- ft_0001_h1 ( a b ) ;\n- ft_1_h0 ( a b ) ;\n- ft_10_h0 ( a b ) ;\n"
      "- a.b_h99999999999999999999999 ( a b ) ;\n- a.b_h3 ( a b ) ;\nEND NETS\n");
  // Hops sort by the number after "_h", so 2 comes before 10. "h01" and "h1" are both 1 and fall
  // back to name order. "_hx" and "_h2_a" are left out because what follows "_h" is not all
  // digits.
  EXPECT_EQ(strings(find_hop_nets(d, "ft_0001")),
            (std::vector<std::string>{"ft_0001_h0", "ft_0001_h01", "ft_0001_h1",
                                      "ft_0001_h2", "ft_0001_h10"}));
  EXPECT_EQ(strings(find_hop_nets(d, "ft_1")), (std::vector<std::string>{"ft_1_h0"}));
  // A hop number too long for 64 bits must still be accepted and sort after 3.
  EXPECT_EQ(strings(find_hop_nets(d, "a.b")),
            (std::vector<std::string>{"a.b_h3", "a.b_h99999999999999999999999"}));
  // An id has to be followed directly by "_h"; "a." is merely the start of "a.b_h3", so it has no
  // hops.
  EXPECT_TRUE(find_hop_nets(d, "a.").empty());
}

TEST(DefCellLibTest, RelayCellsInOrderOfFirstAppearance) {
  const DefFile d = parse(
      "COMPONENTS 1 ;\n- r1 BUFX1 + PLACED ( 0 0 ) N ;\n- r2 DFFX1 + PLACED ( 0 0 ) N ;\n"
      "- r3 INVX1 + FIXED ( 0 0 ) N ;\nEND COMPONENTS\n"
      "NETS 1 ;\n- h0 ( PIN x_in ) ( r1 A ) ;\n- h1 ( r1 Y ) ( r2 D ) ( r3 A ) ;\n"
      "- h2 ( r3 Y ) ( r2 D ) ( PIN x_out ) ;\nEND NETS\n");
  const std::string_view hops[] = {"h0", "missing", "h1", "h2"};
  // Pins of the block are skipped, a hop name without a net is passed over, and an instance counts
  // where it is first met. h0 gives r1, h1 adds r2 and r3, and h2 adds nothing new.
  const std::vector<RelayCell> cells = trace_relay_cells(d, hops);
  CellTypeTable types;
  types.count_components(d);
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0].inst, "r1");
  EXPECT_EQ(cells[0].component->cell_type, "BUFX1");
  EXPECT_EQ(cells[1].inst, "r2");
  EXPECT_TRUE(is_repeater_flop(cells[1], types));
  EXPECT_EQ(cells[2].inst, "r3");
  EXPECT_EQ(cells[2].component, nullptr);  // placed FIXED: no component record
  EXPECT_FALSE(is_repeater_flop(cells[2], types));
}

TEST(DefCellLibTest, CellTypeTableCountsTheComponentsOfEachType) {
  const DefFile d = parse(
      "COMPONENTS 4 ;\n- a INVX1 + PLACED ( 0 0 ) N ;\n- b DFFX1 + PLACED ( 0 0 ) N ;\n"
      "- c INVX1 + PLACED ( 0 0 ) N ;\n- a BUFX1 + PLACED ( 0 0 ) N ;\nEND COMPONENTS\n");
  CellTypeTable types;
  // The replaced record of "a" must leave nothing behind: INVX1 is counted once, for "c", and
  // BUFX1 gets number 0 because "a" still comes first.
  types.count_components(d);
  // "a" is given twice: the later record (BUFX1) is the component.
  ASSERT_EQ(types.size(), 3u);
  EXPECT_EQ(types[0].name, "BUFX1");
  EXPECT_EQ(types[0].components, 1);
  EXPECT_EQ(types[1].name, "DFFX1");
  EXPECT_TRUE(types[1].flop);
  EXPECT_EQ(types[2].name, "INVX1");
  EXPECT_EQ(types[2].components, 1);
}

TEST(DefCellLibTest, LongRelayChainsStayDistinct) {
  DefBuilder b;
  std::vector<ConnectionText> conns;
  for (int i = 0; i < 100; ++i) {
    // The string from std::to_string dies at the end of this line, while conns keeps a view, so
    // the name has to be copied into the builder first.
    const std::string_view inst = b.copy_name("u" + std::to_string(i % 60));
    conns.push_back({.inst = inst, .pin = "A"});
  }
  b.add_net("h0", conns, {});
  const DefFile d = b.finish();
  const std::string_view hops[] = {"h0"};
  // The 100 connections name u0 to u59 and then u0 to u39 again, so duplicates must still be
  // recognised in a long chain, leaving 60 cells.
  EXPECT_EQ(trace_relay_cells(d, hops).size(), 60u);
}

// A model with `n_ft` feedthroughs whose hop nets are written out of order (and a few
// more of each as unrelated nets), with relay cells shared between hops, a relay with no
// component and hop nets whose id has no pins.
std::string scrambled_hops_def(int n_ft) {
  std::string comps, pins, nets;
  for (int i = 0; i < n_ft; ++i) {
    // 7919 is prime and divides none of the sizes used, so this visits each id once in a scrambled
    // order. With n_ft = 5 the ids come as f0, f4, f3, f2, f1. For n_ft = 0 the loop body, and so
    // the modulo, is never reached.
    const std::string id = "f" + std::to_string(i * 7919 % n_ft);
    pins += "- " + id + "_in + NET " + id + "_h0 + DIRECTION INPUT + PLACED ( 0 " +
            std::to_string(i) + " ) N ;\n";
    // Leaves out the exit pin of one id in 97, starting with i = 0, which is f0 for any size. A
    // design with n_ft = 1 therefore has no complete pair.
    if (i % 97 != 0) {
      pins += "- " + id + "_out + NET x + DIRECTION OUTPUT + PLACED ( 900 " +
              std::to_string(i) + " ) N ;\n";
    }
    comps += "- " + id + "_r0 BUFX2 + PLACED ( 1 2 ) N ;\n";
    comps += "- " + id + "_r1 DFFX1 + PLACED ( 3 4 ) N ;\n";
    // Hop 10 is written "010", so sorting by name would put it between h0 and h1 instead of last.
    for (const int h : {3, 0, 10, 2, 1}) {
      const std::string hop = id + "_h" + (h == 10 ? "010" : std::to_string(h));
      nets += "- " + hop + " ( " + id + "_r" + std::to_string(h % 2) + " Y ) ( " + id +
              (h == 2 ? "_loose" : "_r1") + " A ) ( PIN " + id + "_in ) ;\n";
    }
    nets += "- " + id + "_hx ( " + id + "_r0 Y ) ;\n- orphan" + id + "_h1 ( u A ) ;\n";
  }
  return "COMPONENTS 1 ;\n" + comps + "END COMPONENTS\nPINS 1 ;\n" + pins +
         "END PINS\nNETS 1 ;\n" + nets + "END NETS\n";
}

TEST(DefCellLibTest, TracingByIdMatchesTheHopIndexOnAnyThreadCount) {
  // The sizes cover an empty design, one with nothing paired, one small enough to check by hand,
  // and a large one: of 9000 ids 93 lack an exit pin, which leaves 8907 to share among the
  // threads.
  for (const int n_ft : {0, 1, 5, 9000}) {
    SCOPED_TRACE(n_ft);
    const DefFile d = parse(scrambled_hops_def(n_ft));
    const FeedthroughSet found = discover_feedthroughs(d, nullptr);
    const FeedthroughTraces want =
        trace_feedthroughs(d, found.feedthroughs, HopNetIndex(d), 1);
    const FeedthroughIds ids(found.feedthroughs);
    for (const unsigned jobs : {1U, 2U, 3U, 8U}) {
      SCOPED_TRACE(jobs);
      const FeedthroughTraces got = trace_feedthroughs(d, ids, jobs);
      // The sizes are checked first because the loops below index both results with the same i and
      // k.
      ASSERT_EQ(got.items.size(), want.items.size());
      for (std::size_t i = 0; i < want.items.size(); ++i) {
        const TracedFeedthrough& a = got.items[i];
        const TracedFeedthrough& b = want.items[i];
        ASSERT_EQ(a.in_pin, b.in_pin);
        ASSERT_EQ(a.out_pin, b.out_pin);
        // Hops are compared as pointers, so they must be the very same nets of the model. An item
        // is resolved through the traces it belongs to, never through the other result.
        ASSERT_TRUE(std::ranges::equal(got.hops_of(a), want.hops_of(b)));
        ASSERT_EQ(got.relays_of(a).size(), want.relays_of(b).size());
        for (std::size_t k = 0; k < want.relays_of(b).size(); ++k) {
          ASSERT_EQ(got.relays_of(a)[k].inst, want.relays_of(b)[k].inst);
          ASSERT_EQ(got.relays_of(a)[k].component, want.relays_of(b)[k].component);
        }
      }
    }
    // Traced with a visitor, each feedthrough's cells are shown once instead of kept.
    for (const unsigned jobs : {1U, 2U, 8U}) {
      SCOPED_TRACE(jobs);
      // Both vectors get their full size before tracing starts. Calls on different threads then
      // write to different elements, so no lock is needed. The counter is a vector of int because
      // neighbouring elements of vector<bool> share storage.
      std::vector<std::vector<std::string_view>> shown(want.items.size());
      std::vector<int> times(want.items.size(), 0);
      const FeedthroughTraces got = trace_feedthroughs(
          d, ids, jobs,
          [&](std::size_t run, std::size_t i, std::span<const RelayCell> cells) {
            // A failing ASSERT leaves only this callback; times[i] then stays 0 and the check
            // after the trace fails too.
            ASSERT_LT(run, std::max(jobs, 1U));
            ++times[i];
            for (const RelayCell& c : cells) shown[i].push_back(c.inst);
          });
      EXPECT_TRUE(got.relays.empty());
      ASSERT_EQ(got.items.size(), want.items.size());
      for (std::size_t i = 0; i < want.items.size(); ++i) {
        ASSERT_EQ(times[i], 1);
        ASSERT_EQ(got.items[i].in_pin, want.items[i].in_pin);
        ASSERT_TRUE(
            std::ranges::equal(got.hops_of(got.items[i]), want.hops_of(want.items[i])));
        ASSERT_TRUE(got.relays_of(got.items[i]).empty());
        std::vector<std::string_view> kept;
        for (const RelayCell& c : want.relays_of(want.items[i])) kept.push_back(c.inst);
        ASSERT_EQ(shown[i], kept);
      }
    }
    if (n_ft == 5) {
      // Hop order as the index gives it: by number, equal numbers by name.
      std::vector<std::string> names;
      for (const Net* net : want.hops_of(want.items[0])) names.emplace_back(net->name);
      // (f0 has no exit pin: the first feedthrough is f1.)
      EXPECT_EQ(names, (std::vector<std::string>{"f1_h0", "f1_h1", "f1_h2", "f1_h3",
                                                 "f1_h010"}));
      // In hop order h0 brings in r0 and r1, h1 only r1 again, h2 the cell "_loose" that has no
      // component, and h3 and h010 nothing new, which makes 3.
      EXPECT_EQ(want.relays_of(want.items[0]).size(), 3u);
    }
  }
}

}  // namespace
}  // namespace tavrin
