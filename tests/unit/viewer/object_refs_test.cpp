/*
 * Exercises the text references that name design objects, such as "cell:u1" or "net:ft_0002_net1",
 * from parsing and resolving to the attributes and neighbours they lead to. The fixture builds one
 * design and then its look-up maps, which most functions here take alongside a reference.
 * Feedthrough chains are the common thread: the trace from entry pin through relay cells to exit
 * pin defines the hop nets, the chain positions and the fan-in and fan-out. Unknown names are
 * expected to give an empty result, an unchanged name or a null pointer.
 */
#include "viewer/object_refs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Keeps the record's own order, so the ElementsAre checks on it fix the order of attributes as
// well as which ones are present.
std::vector<std::string> keys_of(const AttrRecord& record) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : record) {
    keys.push_back(key);
  }
  return keys;
}

// The marker tells a missing key from one that is present with an empty value; both occur in these
// tests.
std::string shown(const AttrRecord& record, std::string_view key) {
  const AttrValue* value = find_attr(record, key);
  return value == nullptr ? "<absent>" : format_attr_value(*value);
}

// A small design: a direct feedthrough, one with a buffer and a flop, and one whose id
// itself contains "_net". Cell "ft_0001" shares its name with a feedthrough id and cell
// "ft_0003_in" with a pin name.
class ObjectRefsTest : public testing::Test {
 protected:
  ObjectRefsTest() {
    // 2000 DBU per micron differs from the default of 1000, so a test that passes or omits the
    // units gets visibly different numbers.
    data.die = {.x0 = 0, .y0 = 0, .x1 = 200000, .y1 = 100000, .units = 2000};
    // The width of u1 is slightly off 1200 on purpose of rounding: divided by 2000 it must still
    // show as 0.6. The last component has no name and must stay out of the maps.
    data.components = {
        {.inst = "u1",
         .type = "BUFX2",
         .x = 3000,
         .y = 0,
         .w = 1200.0000000000002,
         .h = 4000.0},
        {.inst = "u2",
         .type = "DFFX2",
         .x = 12346,
         .y = 2000,
         .w = 2400.0,
         .h = 4000.0,
         .flop = true},
        {.inst = "u5", .type = "INVX1", .x = 50, .y = 60, .w = 800.0, .h = 4000.0},
        {.inst = "ft_0001", .type = "BUFX1", .x = 0, .y = 0, .w = 1200.0, .h = 4000.0},
        {.inst = "ft_0003_in", .type = "INVX1", .x = 0, .y = 0, .w = 800.0, .h = 4000.0},
        {.inst = "", .type = "FILL1", .x = 0, .y = 0, .w = 100.0, .h = 4000.0},
    };
    // No relay cells, so its trace is just the two pins and it has a single hop net. Deviation and
    // backtrack values are left unset.
    ViewerFeedthrough direct;
    direct.id = "ft_0001";
    direct.in_pin = "ft_0001_in";
    direct.out_pin = "ft_0001_out";
    direct.in_xy = {0, 5000};
    direct.out_xy = {200000, 5000};
    direct.entry_side = "W";
    direct.exit_side = "E";
    direct.dist_um = 100.0;

    // Carries a value for each optional attribute, with more decimals than the three that are
    // shown, so that rounding can be checked.
    ViewerFeedthrough chained;
    chained.id = "ft_0002";
    chained.in_pin = "ft_0002_in";
    chained.out_pin = "ft_0002_out";
    chained.in_xy = {3001, 0};
    chained.out_xy = {12345, 100000};
    chained.entry_side = "S";
    chained.exit_side = "N";
    chained.dist_um = 48.1234567;
    chained.close_violation = true;
    chained.deviation_pct = 12.34567;
    chained.dev_violation = true;
    chained.n_backtracks = 2;
    chained.backtrack_wasted_um = 1.23456;
    chained.backtrack_violation = true;
    chained.relay_chain = {data.components[0], data.components[1]};

    // Its id contains the separator that net names use, and its distance is left unset so that the
    // dist_um key can be seen to disappear.
    ViewerFeedthrough odd;
    odd.id = "a_net_b";
    odd.in_pin = "a_net_b_in";
    odd.out_pin = "a_net_b_out";
    odd.entry_side = "N";
    odd.exit_side = "S";
    odd.relay_chain = {data.components[2]};

    data.feedthroughs = {direct, chained, odd};
    // These ports belong to no feedthrough. The second outgoing one has an empty pin name and is
    // skipped when the maps are built.
    data.unpaired_ports = ViewerUnpairedPorts{
        .in = {{.pin = "ft_0003_in", .x = 1, .y = 2, .side = "W"}},
        .out = {{.pin = "ft_0004_out", .x = 3, .y = 4, .side = "E"}, {.pin = ""}}};
    // Runs last because the maps point into data.feedthroughs and data.components; changing those
    // vectors afterwards would leave the pointers stale.
    maps = build_viewer_maps(data);
  }

  const ViewerFeedthrough& direct() const { return data.feedthroughs[0]; }
  const ViewerFeedthrough& chained() const { return data.feedthroughs[1]; }

  ViewerData data;
  ViewerMaps maps;
};

TEST(ParseRefTest, SplitsAtFirstColonForKnownKinds) {
  struct Row {
    const char* ref;
    RefKind kind;
    const char* name;
  };
  // A prefix counts only if it is a known kind in lower case. Otherwise the whole text, colon
  // included, becomes the name of an Auto reference. Later colons stay in the name, so "port:a:b"
  // names the port "a:b".
  const Row rows[] = {
      {"cell:u1", RefKind::Cell, "u1"},
      {"u1", RefKind::Auto, "u1"},
      {"foo:bar", RefKind::Auto, "foo:bar"},
      {"port:a:b", RefKind::Port, "a:b"},
      {"ft:", RefKind::Ft, ""},
      {"net:x_net0", RefKind::Net, "x_net0"},
      {"Cell:u1", RefKind::Auto, "Cell:u1"},
      {"", RefKind::Auto, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ref);
    EXPECT_EQ(parse_ref(row.ref), (ParsedRef{row.kind, row.name}));
  }
}

// Names are neither checked nor escaped: spaces, further colons and empty names go straight into
// the reference.
TEST(MakeRefTest, PlainConcatenation) {
  EXPECT_EQ(make_cell_ref("u 1"), "cell:u 1");
  EXPECT_EQ(make_port_ref("a:b"), "port:a:b");
  EXPECT_EQ(make_ft_ref(""), "ft:");
  EXPECT_EQ(make_net_ref("ft_0002_net0"), "net:ft_0002_net0");
  EXPECT_EQ(ref_kind_name(RefKind::Auto), "auto");
  EXPECT_EQ(ref_kind_name(RefKind::Net), "net");
}

TEST_F(ObjectRefsTest, MapsCoverTheDesign) {
  EXPECT_EQ(maps.ft_by_id.size(), 3u);
  EXPECT_EQ(maps.ft_by_id.at("ft_0002"), &data.feedthroughs[1]);
  EXPECT_EQ(maps.cells_by_inst.size(), 5u);  // the nameless component is skipped
  EXPECT_EQ(maps.cells_by_inst.at("u2"), &data.components[1]);
  EXPECT_EQ(maps.port_owner.at("ft_0002_out"), "ft_0002");
  // Chain positions count from 0 among the relay cells, so u2, the second cell after the entry
  // pin, is at 1.
  EXPECT_EQ(maps.cell_to_chain.at("u2"), (ChainPosition{"ft_0002", 1}));
  EXPECT_EQ(maps.unpaired_ports.size(), 2u);
  // The value is the direction of the port, taken from which of the two unpaired lists it came
  // from.
  EXPECT_EQ(maps.unpaired_ports.at("ft_0004_out"), "out");
}

TEST(LookupMapsTest, LaterDuplicatesWinAndEmptyNamesAreSkipped) {
  std::vector<ViewerFeedthrough> fts(3);
  fts[0].id = "f";
  fts[0].in_pin = "p";
  fts[0].out_pin = "";
  fts[1].id = "f";
  fts[1].in_pin = "q";
  fts[1].out_pin = "p";
  fts[2].id = "";
  fts[2].in_pin = "r";
  // Both of the first two entries are called "f", and the map must point at the second one.
  EXPECT_EQ(build_ft_by_id(fts).at("f"), &fts[1]);
  const PortOwner owner = build_port_owner_index(fts);
  // The two keys are "p" and "q". "p" occurs twice but is one key, the empty pin name is skipped,
  // and "r" is dropped because its feedthrough has no id.
  EXPECT_EQ(owner.size(), 2u);
  EXPECT_FALSE(owner.contains("r"));
  EXPECT_FALSE(owner.contains(""));

  std::vector<ViewerCell> cells{{.inst = "u"}, {.inst = "u"}, {.inst = ""}};
  const CellsByInst by_inst = build_cells_by_inst(cells);
  EXPECT_EQ(by_inst.size(), 1u);
  EXPECT_EQ(by_inst.at("u"), &cells[1]);
}

TEST_F(ObjectRefsTest, BareNamesResolveCellThenPortThenFeedthrough) {
  EXPECT_EQ(resolve_ref("u1", maps), "cell:u1");
  EXPECT_EQ(resolve_ref("ft_0001", maps), "cell:ft_0001");  // a cell before an id
  EXPECT_EQ(resolve_ref("ft_0003_in", maps), "cell:ft_0003_in");
  EXPECT_EQ(resolve_ref("ft_0002_in", maps), "port:ft_0002_in");
  EXPECT_EQ(resolve_ref("ft_0002", maps), "ft:ft_0002");
  EXPECT_EQ(resolve_ref("nosuch", maps), "nosuch");
  EXPECT_EQ(resolve_ref("cell:nosuch", maps), "cell:nosuch");  // typed: no look-up
  // "foo" is not a known kind, so the look-up is for the full text "foo:u1", which matches nothing
  // and comes back unchanged.
  EXPECT_EQ(resolve_ref("foo:u1", maps), "foo:u1");
}

TEST_F(ObjectRefsTest, TraceAndHopNets) {
  // The trace runs from the entry pin through the cells in chain order to the exit pin; the nets
  // below join each pair of neighbours in it.
  EXPECT_THAT(trace_refs(chained()),
              ElementsAre("port:ft_0002_in", "cell:u1", "cell:u2", "port:ft_0002_out"));
  const std::vector<NetSegment> nets = build_net_segments(chained());
  // A chain of n relay cells has n + 1 hops, numbered from 0: two cells give net0, net1 and net2.
  ASSERT_EQ(nets.size(), 3u);
  EXPECT_EQ(nets[0],
            (NetSegment{"ft_0002_net0", "ft_0002", 0, "port:ft_0002_in", "cell:u1"}));
  EXPECT_EQ(nets[2].name, "ft_0002_net2");
  EXPECT_EQ(nets[2].to_ref, "port:ft_0002_out");

  const std::vector<NetSegment> single = build_net_segments(direct());
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0], (NetSegment{"ft_0001_net0", "ft_0001", 0, "port:ft_0001_in",
                                   "port:ft_0001_out"}));
  // One hop for the direct feedthrough, three for the chain of two cells and two for the chain of
  // one.
  EXPECT_EQ(all_net_segments(data.feedthroughs).size(), 1u + 3u + 2u);
}

// A relay cell ends one hop and starts the next, so it touches two nets, while a pin touches one.
// A feedthrough reference is not an end point of any hop and gives none.
TEST_F(ObjectRefsTest, NetsOfReference) {
  EXPECT_THAT(nets_of_ref(chained(), "cell:u1"),
              ElementsAre("net:ft_0002_net0", "net:ft_0002_net1"));
  EXPECT_THAT(nets_of_ref(chained(), "port:ft_0002_out"),
              ElementsAre("net:ft_0002_net2"));
  EXPECT_THAT(nets_of_ref(chained(), "ft:ft_0002"), IsEmpty());
  EXPECT_THAT(nets_of_ref(direct(), "port:ft_0001_in"), ElementsAre("net:ft_0001_net0"));
}

TEST_F(ObjectRefsTest, NetNameLookUp) {
  struct Row {
    const char* name;
    bool found;
  };
  // The hop number has to be all digits and within the chain. For ft_0002 that leaves 0 to 2, so
  // net3, a missing number, a trailing letter and a minus sign all fail. A number too long for an
  // integer must also give an empty result instead of an exception.
  const Row rows[] = {
      {"ft_0002_net0", true},   {"ft_0002_net2", true},
      {"ft_0002_net3", false},  {"ft_0002_net", false},
      {"ft_0002_net1x", false}, {"ft_0002_net-1", false},
      {"ft_0009_net0", false},  {"foo", false},
      {"a_net_b_net1", true},   {"ft_0002_net99999999999999999999999", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(find_net_segment(row.name, maps.ft_by_id).has_value(), row.found);
  }
  // The split has to be at the last "_net", giving id "a_net_b" and hop 1. With one relay cell
  // that is the final hop, so it ends at the exit pin.
  EXPECT_EQ(find_net_segment("a_net_b_net1", maps.ft_by_id)->to_ref, "port:a_net_b_out");
}

TEST_F(ObjectRefsTest, CellAttributesOnAChain) {
  const AttrRecord record = cell_attributes(data.components[1], maps.cell_to_chain, 2000);
  EXPECT_THAT(keys_of(record), ElementsAre("ref", "inst", "type", "role", "x_um", "y_um",
                                           "w_um", "h_um", "feedthrough", "chain_hop"));
  EXPECT_EQ(shown(record, "ref"), "cell:u2");
  EXPECT_EQ(shown(record, "role"), "repeater_flop");
  // 12346 / 2000 = 6.173. Widths are converted in the same way: 2400 / 2000 = 1.2.
  EXPECT_EQ(shown(record, "x_um"), "6.173");
  EXPECT_EQ(shown(record, "y_um"), "1.0");
  EXPECT_EQ(shown(record, "w_um"), "1.2");
  EXPECT_EQ(shown(record, "feedthrough"), "ft_0002");
  EXPECT_EQ(shown(record, "chain_hop"), "1");
  // The hop is held as an integer, which is why it prints as "1" and not "1.0" as the coordinates
  // do.
  EXPECT_TRUE(std::holds_alternative<long long>(*find_attr(record, "chain_hop")));

  const AttrRecord first = cell_attributes(data.components[0], maps.cell_to_chain, 2000);
  EXPECT_EQ(shown(first, "chain_hop"), "0");
  EXPECT_EQ(shown(first, "x_um"), "1.5");
  // 1200.0000000000002 / 2000 is rounded to three decimals before it is stored, so the stray
  // digits do not show.
  EXPECT_EQ(shown(first, "w_um"), "0.6");
  EXPECT_EQ(shown(first, "role"), "combo");
}

TEST_F(ObjectRefsTest, CellAttributesOffChainAndDefaultUnits) {
  const AttrRecord record = cell_attributes(data.components[3], maps.cell_to_chain, 2000);
  // Off a chain the two chain keys stay in the record with empty values; they are not left out.
  EXPECT_EQ(shown(record, "feedthrough"), "");
  EXPECT_EQ(shown(record, "chain_hop"), "");
  EXPECT_EQ(shown(record, "x_um"), "0.0");
  // 1000 DBU per micron by default, and for a units value of 0.
  EXPECT_EQ(shown(cell_attributes(data.components[2], maps.cell_to_chain), "x_um"),
            "0.05");
  EXPECT_EQ(shown(cell_attributes(data.components[2], maps.cell_to_chain, 0), "x_um"),
            "0.05");
}

TEST_F(ObjectRefsTest, PortAttributesWithEveryOptionalKey) {
  // The direction argument picks which end is described: "out" gives the exit pin, its side and
  // its coordinates, and "in" below gives those of the entry pin.
  const AttrRecord record = port_attributes(chained(), "out", 2000);
  EXPECT_THAT(
      keys_of(record),
      ElementsAre("ref", "name", "direction", "feedthrough", "side_of_die", "x_um",
                  "y_um", "close_violation", "dev_violation", "backtrack_violation",
                  "dist_um", "deviation_pct", "n_backtracks", "backtrack_wasted_um"));
  EXPECT_EQ(shown(record, "ref"), "port:ft_0002_out");
  EXPECT_EQ(shown(record, "direction"), "out");
  EXPECT_EQ(shown(record, "side_of_die"), "N");
  EXPECT_EQ(shown(record, "x_um"), "6.173");  // 12345 / 2000 = 6.1725, ties to even
  EXPECT_EQ(shown(record, "y_um"), "50.0");
  EXPECT_EQ(shown(record, "close_violation"), "True");
  // Measures are rounded to three decimals: 48.1234567 gives 48.123, 12.34567 gives 12.346 and
  // 1.23456 gives 1.235.
  EXPECT_EQ(shown(record, "dist_um"), "48.123");
  EXPECT_EQ(shown(record, "deviation_pct"), "12.346");
  EXPECT_EQ(shown(record, "n_backtracks"), "2");
  EXPECT_EQ(shown(record, "backtrack_wasted_um"), "1.235");

  const AttrRecord entry = port_attributes(chained(), "in", 2000);
  EXPECT_EQ(shown(entry, "name"), "ft_0002_in");
  EXPECT_EQ(shown(entry, "side_of_die"), "S");
  EXPECT_EQ(shown(entry, "x_um"), "1.5");  // 3001 / 2000 = 1.5005 rounds down in binary
}

TEST_F(ObjectRefsTest, OptionalKeysLeftOut) {
  const AttrRecord port = port_attributes(direct(), "in");
  // The three violation flags are present even when false. Deviation and backtrack keys appear
  // only when the feedthrough has those values, and here it has just a distance.
  EXPECT_THAT(keys_of(port),
              ElementsAre("ref", "name", "direction", "feedthrough", "side_of_die",
                          "x_um", "y_um", "close_violation", "dev_violation",
                          "backtrack_violation", "dist_um"));
  EXPECT_EQ(shown(port, "dist_um"), "100.0");
  EXPECT_EQ(shown(port, "dev_violation"), "False");

  const AttrRecord ft = ft_attributes(data.feedthroughs[2]);
  // This feedthrough has no distance either, so the record ends at the relay cell count.
  EXPECT_THAT(keys_of(ft), ElementsAre("ref", "id", "in_pin", "out_pin", "entry_side",
                                       "exit_side", "close_violation", "dev_violation",
                                       "backtrack_violation", "n_relay_cells"));
  EXPECT_EQ(shown(ft, "n_relay_cells"), "1");
}

TEST_F(ObjectRefsTest, FeedthroughAttributes) {
  const AttrRecord record = ft_attributes(chained());
  EXPECT_THAT(keys_of(record),
              ElementsAre("ref", "id", "in_pin", "out_pin", "entry_side", "exit_side",
                          "close_violation", "dev_violation", "backtrack_violation",
                          "n_relay_cells", "dist_um", "deviation_pct", "n_backtracks",
                          "backtrack_wasted_um"));
  EXPECT_EQ(shown(record, "ref"), "ft:ft_0002");
  EXPECT_EQ(shown(record, "n_relay_cells"), "2");
}

TEST_F(ObjectRefsTest, InfiniteDeviationStaysInfinite) {
  // Works on a copy, so the fixture's feedthrough keeps its finite deviation.
  ViewerFeedthrough ft = chained();
  ft.deviation_pct = std::numeric_limits<double>::infinity();
  EXPECT_EQ(shown(ft_attributes(ft), "deviation_pct"), "inf");
  EXPECT_EQ(shown(port_attributes(ft, "in"), "deviation_pct"), "inf");
}

TEST_F(ObjectRefsTest, NetAttributes) {
  // Element 1 is the middle hop, with a cell at both ends. No units are needed because a net has
  // no coordinates.
  const AttrRecord record = net_attributes(build_net_segments(chained())[1]);
  EXPECT_THAT(keys_of(record),
              ElementsAre("ref", "name", "feedthrough", "hop_index", "from", "to"));
  EXPECT_EQ(shown(record, "ref"), "net:ft_0002_net1");
  EXPECT_EQ(shown(record, "hop_index"), "1");
  EXPECT_EQ(shown(record, "from"), "cell:u1");
  EXPECT_EQ(shown(record, "to"), "cell:u2");
}

TEST_F(ObjectRefsTest, AttributesForAnyReference) {
  // The units reach the cell attributes through this call as well; with the default of 1000 the
  // result would be 12.346.
  EXPECT_EQ(shown(*attributes_for_ref("cell:u2", maps, 2000), "x_um"), "6.173");
  EXPECT_EQ(shown(*attributes_for_ref("port:ft_0002_in", maps), "direction"), "in");
  EXPECT_EQ(shown(*attributes_for_ref("port:ft_0002_out", maps), "direction"), "out");
  EXPECT_EQ(shown(*attributes_for_ref("ft:ft_0001", maps), "id"), "ft_0001");
  EXPECT_EQ(shown(*attributes_for_ref("net:ft_0002_net2", maps), "to"),
            "port:ft_0002_out");
  // Each of these gives an empty optional. ft_0003_in is in the unpaired ports but has no owning
  // feedthrough to describe, and the bare u1 has to go through resolve_ref first.
  for (const char* missing : {"cell:nosuch", "port:ft_0003_in", "ft:nosuch",
                              "net:ft_0002_net3", "net:foo", "u1"}) {
    SCOPED_TRACE(missing);
    EXPECT_FALSE(attributes_for_ref(missing, maps).has_value());
  }
}

TEST(AttrValueTest, OneTextFormPerValueKind) {
  struct Row {
    AttrValue value;
    const char* text;
  };
  // Whole doubles keep a ".0" so that they can be told from integers. Other doubles print with as
  // many digits as it takes to read the same value back, hence the 17 digits for 0.1 + 0.2.
  const Row rows[] = {
      {true, "True"},
      {false, "False"},
      {7LL, "7"},
      {-12LL, "-12"},
      {12.0, "12.0"},
      {0.125, "0.125"},
      {6.173, "6.173"},
      {0.1 + 0.2, "0.30000000000000004"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {std::string("x y"), "x y"},
      {std::string(), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(format_attr_value(row.value), row.text);
  }
}

TEST_F(ObjectRefsTest, EffectiveSelection) {
  const std::vector<std::string> console{"cell:u1", "nosuch"};
  // A console selection wins over both clicked objects and is returned as it is, unknown names
  // included. Without one, the feedthrough comes before the cell, and the result holds a single
  // reference.
  EXPECT_EQ(effective_selection(console, &chained(), &data.components[0]), console);
  EXPECT_THAT(effective_selection({}, &chained(), &data.components[0]),
              ElementsAre("ft:ft_0002"));
  EXPECT_THAT(effective_selection({}, nullptr, &data.components[0]),
              ElementsAre("cell:u1"));
  EXPECT_THAT(effective_selection({}, nullptr, nullptr), IsEmpty());
}

std::vector<std::string> insts(const std::vector<const ViewerCell*>& cells) {
  std::vector<std::string> out;
  for (const ViewerCell* cell : cells) {
    out.push_back(cell->inst);
  }
  return out;
}

TEST(FilterCellsTest, PatternsAndFlopFilter) {
  const std::vector<ViewerCell> cells{
      {.inst = "u_dffx2_1", .type = "DFFX2", .flop = true},
      {.inst = "U_DFFX2_2", .type = "DFFX2", .flop = true},
      {.inst = "u_buf", .type = "BUFX2"},
      {.inst = "u_notype", .type = ""},
      {.inst = "", .type = "DFFX2", .flop = true},
  };
  // Matching is case sensitive, so U_DFFX2_2 is not found by the lower-case pattern.
  EXPECT_THAT(insts(filter_cells(cells, "*dffx2*")), ElementsAre("u_dffx2_1"));
  EXPECT_THAT(insts(filter_cells(cells)),
              ElementsAre("u_dffx2_1", "U_DFFX2_2", "u_buf", "u_notype"));
  // Giving a type pattern, even "*", drops cells without a type; leaving it out keeps them. The
  // cell without an instance name is not listed in either case.
  EXPECT_THAT(insts(filter_cells(cells, "*", "*")),
              ElementsAre("u_dffx2_1", "U_DFFX2_2", "u_buf"));
  EXPECT_THAT(insts(filter_cells(cells, "*", "BUF*")), ElementsAre("u_buf"));
  EXPECT_THAT(insts(filter_cells(cells, "*", std::nullopt, false)),
              ElementsAre("u_buf", "u_notype"));
  // All three filters must hold at once, and "?" stands for exactly one character, here the X of
  // DFFX2.
  EXPECT_THAT(insts(filter_cells(cells, "u_*", "DFF?2", true)), ElementsAre("u_dffx2_1"));
}

// Joins pin and side, so one comparison checks both, along with the order.
std::vector<std::string> pins(const std::vector<PortMatch>& ports) {
  std::vector<std::string> out;
  for (const PortMatch& port : ports) {
    out.push_back(port.pin() + "/" + std::string(port.side));
  }
  return out;
}

TEST_F(ObjectRefsTest, FilterPortsBySideAndPattern) {
  // The pattern leaves out a_net_b_in, and the side leaves out the exit pins.
  EXPECT_THAT(pins(filter_ports(data.feedthroughs, "ft_*", "in")),
              ElementsAre("ft_0001_in/in", "ft_0002_in/in"));
  EXPECT_THAT(pins(filter_ports(data.feedthroughs, "ft_0002*")),
              ElementsAre("ft_0002_in/in", "ft_0002_out/out"));
  // A side that is neither "in" nor "out" matches nothing and is not treated as meaning both.
  EXPECT_THAT(filter_ports(data.feedthroughs, "*", "both"), IsEmpty());
  EXPECT_THAT(filter_ports(data.feedthroughs, "*", "input"), IsEmpty());
  // Two pins for each of the three feedthroughs. The unpaired ports are not passed in, so they are
  // not counted.
  EXPECT_EQ(filter_ports(data.feedthroughs).size(), 6u);
}

TEST_F(ObjectRefsTest, RepeaterFlopsAndChainLine) {
  EXPECT_THAT(repeater_flop_refs(chained()), ElementsAre("cell:u2"));
  EXPECT_THAT(repeater_flop_refs(direct()), IsEmpty());
  EXPECT_EQ(format_relay_chain(chained()),
            "ft_0002_in -> u1(BUFX2) -> u2(DFFX2) [FLOP] -> ft_0002_out");
  EXPECT_EQ(format_relay_chain(direct()), "ft_0001_in -> ft_0001_out");
}

TEST_F(ObjectRefsTest, ChainNeighbors) {
  struct Row {
    const char* ref;
    std::vector<std::string> fanin;
    std::vector<std::string> fanout;
  };
  // Neighbours are the items just before and after in the trace, so the entry pin has no fan-in
  // and the exit pin no fan-out. Feedthroughs, nets and cells of another chain, such as u5, are
  // not in this trace and get two empty lists.
  const Row rows[] = {
      {"port:ft_0002_in", {}, {"cell:u1"}},
      {"cell:u1", {"port:ft_0002_in"}, {"cell:u2"}},
      {"port:ft_0002_out", {"cell:u2"}, {}},
      {"ft:ft_0002", {}, {}},
      {"net:ft_0002_net0", {}, {}},
      {"cell:u5", {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ref);
    const ChainNeighbors n = chain_neighbors(chained(), row.ref);
    EXPECT_EQ(n.fanin, row.fanin);
    EXPECT_EQ(n.fanout, row.fanout);
  }
  EXPECT_THAT(chain_neighbors(direct(), "port:ft_0001_in").fanout,
              ElementsAre("port:ft_0001_out"));
}

TEST_F(ObjectRefsTest, FeedthroughOfReference) {
  struct Row {
    const char* ref;
    const char* ft;  // nullptr: none
  };
  // A net is resolved by its feedthrough id alone, so hop 7 still leads to ft_0002 although
  // find_net_segment would reject it. A cell that shares its name with a feedthrough leads nowhere
  // unless it is on a chain, and a bare id is not resolved.
  const Row rows[] = {
      {"ft:ft_0001", "ft_0001"},
      {"port:ft_0002_out", "ft_0002"},
      {"cell:u2", "ft_0002"},
      {"cell:u5", "a_net_b"},
      {"cell:ft_0001", nullptr},
      {"net:ft_0002_net7", "ft_0002"},
      {"net:a_net_b_net0", "a_net_b"},
      {"net:foo", nullptr},
      {"ft_0001", nullptr},
      {"port:ft_0003_in", nullptr},
      {"ft:nosuch", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ref);
    const ViewerFeedthrough* ft = resolve_feedthrough_for_ref(row.ref, maps);
    if (row.ft == nullptr) {
      EXPECT_EQ(ft, nullptr);
    } else {
      // Stops the test on a null pointer, which the next line would otherwise dereference.
      ASSERT_NE(ft, nullptr);
      EXPECT_EQ(ft->id, row.ft);
    }
  }
}

}  // namespace
}  // namespace tavrin
