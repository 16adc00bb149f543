// The DEF reader in full syntax: the records as DEF writers write them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "readers/def_parser.h"
#include "readers/read_error.h"

namespace tavrin {
namespace {

using testing::ElementsAre;
using testing::ThrowsMessage;

constexpr std::string_view HEADER =
    "VERSION 5.8 ;\n  DESIGN top ;\n\tUNITS DISTANCE MICRONS 1000 ;\n"
    "  DIEAREA ( 0 0 ) ( 2000000 1500000 ) ;\n";

// The name t.def is what the expected notes and error messages start with.
DefFile parse_full(std::string_view body) {
  return parse_def_text(std::string(HEADER) + std::string(body), "t.def", Syntax::full);
}

// Leaves the syntax argument out, so these checks also hold the default to the narrower subset
// behaviour.
DefFile parse_subset(std::string_view body) {
  return parse_def_text(std::string(HEADER) + std::string(body), "t.def");
}

// Holds its own strings, so a value stays good after the DefFile it came from is gone. Equality
// and PrintTo let gtest compare whole lists and show readable records when they differ.
struct PlacedComponent {
  std::string name{};
  std::string cell{};
  long long x = 0;
  long long y = 0;
  std::string orient{};
  bool operator==(const PlacedComponent&) const = default;
  friend void PrintTo(const PlacedComponent& c, std::ostream* os) {
    *os << c.name << " " << c.cell << " (" << c.x << " " << c.y << ") " << c.orient;
  }
};

// Keeps the order of the model, so a record in the wrong place fails the comparison just as a
// missing one does.
std::vector<PlacedComponent> components(const DefFile& d) {
  std::vector<PlacedComponent> out;
  for (const Component& c : d.components) {
    out.push_back({std::string(c.inst_name), std::string(c.cell_type), c.x, c.y,
                   std::string(c.orient)});
  }
  return out;
}

// The body goes between the COMPONENTS and END COMPONENTS lines. An empty placed list means that
// the record is passed over without an error.
struct ComponentCase {
  const char* name;
  const char* body;
  std::vector<PlacedComponent> placed;
  friend void PrintTo(const ComponentCase& c, std::ostream* os) { *os << c.name; }
};

// PLACED, FIXED and COVER all count as a placement, with other attributes allowed on either side.
// The quoted "a ; b + c" has to be taken as one value: read as plain text, its semicolon would end
// the record and its plus would open an attribute. A comment may start in the middle of a line, as
// after INVX1. In BadPoint the x is no number, which drops the record, whereas a number that is
// too large throws.
const std::vector<ComponentCase> COMPONENT_CASES = {
    {"Placed", "- u1 INVX1 + PLACED ( 100 200 ) N ;", {{"u1", "INVX1", 100, 200, "N"}}},
    {"Fixed", "- u1 INVX1 + FIXED ( 100 200 ) FS ;", {{"u1", "INVX1", 100, 200, "FS"}}},
    {"Cover", "- u1 INVX1 + COVER ( -1 2 ) N ;", {{"u1", "INVX1", -1, 2, "N"}}},
    {"IndentedWithTabs",
     "\t- u1 INVX1\n\t\t+ PLACED ( 100 200 ) N ;",
     {{"u1", "INVX1", 100, 200, "N"}}},
    {"SourceBeforePlacement",
     "    - PHY_0 FILLCELL_X1 + SOURCE DIST + FIXED ( 20140 22400 ) FN ;",
     {{"PHY_0", "FILLCELL_X1", 20140, 22400, "FN"}}},
    {"AttributesAfterPlacement",
     "- u1 INVX1 + PLACED ( 1 2 ) N + WEIGHT 2 + REGION r1 + HALO 1 2 3 4\n"
     "  + PROPERTY note \"a ; b + c\" ;",
     {{"u1", "INVX1", 1, 2, "N"}}},
    {"AttributesBeforePlacement",
     "- u1 INVX1 + EEQMASTER m + SOURCE TIMING + HALO SOFT 1 2 3 4 + REGION r\n"
     "  + PROPERTY p 1 + PLACED ( 5 6 ) S ;",
     {{"u1", "INVX1", 5, 6, "S"}}},
    {"GluedSemicolon", "- u1 INVX1 + PLACED ( 1 2 ) N;", {{"u1", "INVX1", 1, 2, "N"}}},
    {"TwoOnOneLine",
     "- a X + PLACED ( 1 2 ) N ; - b Y + FIXED ( 3 4 ) S ;",
     {{"a", "X", 1, 2, "N"}, {"b", "Y", 3, 4, "S"}}},
    {"TrailingComment",
     "- u1 INVX1 # a spare\n + PLACED ( 1 2 ) N ;",
     {{"u1", "INVX1", 1, 2, "N"}}},
    {"Unplaced", "- u1 INVX1 + UNPLACED ;", {}},
    {"NoPlacement", "- u1 INVX1 + SOURCE NETLIST ;", {}},
    {"BadPoint", "- u1 INVX1 + PLACED ( 1 x ) N ;", {}},
};

class DefParserFullComponentTest : public testing::TestWithParam<ComponentCase> {};

TEST_P(DefParserFullComponentTest, ReadsEveryPlacement) {
  // The header says 1 for every case, also for TwoOnOneLine with its two records: the stated count
  // does not limit what is read.
  const DefFile d = parse_full("COMPONENTS 1 ;\n" + std::string(GetParam().body) +
                               "\nEND COMPONENTS\n");
  EXPECT_EQ(components(d), GetParam().placed);
}

INSTANTIATE_TEST_SUITE_P(DefParserFull,
                         DefParserFullComponentTest,
                         testing::ValuesIn(COMPONENT_CASES),
                         [](const testing::TestParamInfo<ComponentCase>& info) {
                           // This becomes part of the test's name, where gtest takes only letters,
                           // digits and underscores and wants each name once per suite.
                           return std::string(info.param.name);
                         });

// An empty direction stands for a record without DIRECTION, and no position for one without a
// placement.
struct PinCase {
  const char* name;
  const char* body;
  const char* net;
  const char* direction;
  std::optional<DefPoint> position;
  friend void PrintTo(const PinCase& c, std::ostream* os) { *os << c.name; }
};

// A placement may sit inside a PORT clause, behind a LAYER whose two points must not be taken for
// it: IndentedFixedInPort gives ( 297 170 ), not ( -297 -70 ). With two ports the first placement
// counts, so FirstPortWins gives ( 5 6 ) and not ( 7 8 ). DIRECTION may be missing or follow other
// attributes; the net may not be missing, as the test of the notes shows.
const std::vector<PinCase> PIN_CASES = {
    {"IndentedFixedInPort",
     "    - w0_in + NET w0_in + DIRECTION INPUT + USE SIGNAL\n      + PORT\n"
     "        + LAYER met1 ( -297 -70 ) ( 297 70 )\n        + FIXED ( 297 170 ) N ;",
     "w0_in", "INPUT", DefPoint{297, 170}},
    {"Placed", "- p + NET n + DIRECTION OUTPUT + PLACED ( 1 2 ) N ;", "n", "OUTPUT",
     DefPoint{1, 2}},
    {"Cover", "- p + NET n + DIRECTION INPUT + COVER ( 3 4 ) N ;", "n", "INPUT",
     DefPoint{3, 4}},
    {"FirstPortWins",
     "- p + NET n + DIRECTION INPUT\n  + PORT + LAYER M1 ( 0 0 ) ( 1 1 ) + PLACED ( 5 6 "
     ") N\n"
     "  + PORT + LAYER M2 ( 0 0 ) ( 1 1 ) + PLACED ( 7 8 ) N ;",
     "n", "INPUT", DefPoint{5, 6}},
    {"DirectionAfterUse", "- p + NET n + USE SIGNAL + DIRECTION INOUT ;", "n", "INOUT",
     std::nullopt},
    {"SpecialNetAndNoDirection", "- p + NET n + SPECIAL + PLACED ( 1 1 ) N ;", "n", "",
     DefPoint{1, 1}},
};

class DefParserFullPinTest : public testing::TestWithParam<PinCase> {};

TEST_P(DefParserFullPinTest, ReadsNetDirectionAndFirstPosition) {
  const DefFile d =
      parse_full("PINS 1 ;\n" + std::string(GetParam().body) + "\nEND PINS\n");
  // Has to stop the test on failure, because the lines below index the first pin.
  ASSERT_EQ(d.pins.size(), 1u);
  EXPECT_EQ(d.pins[0].net, GetParam().net);
  EXPECT_EQ(d.pins[0].direction, GetParam().direction);
  EXPECT_EQ(d.pins[0].position, GetParam().position);
}

INSTANTIATE_TEST_SUITE_P(DefParserFull,
                         DefParserFullPinTest,
                         testing::ValuesIn(PIN_CASES),
                         [](const testing::TestParamInfo<PinCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(DefParserFullTest, IndentedPinsAreReadOnlyInFullSyntax) {
  const std::string body =
      "PINS 2 ;\n    - a_in + NET a + DIRECTION INPUT + FIXED ( 0 5 ) N ;\n"
      "    - a_out + NET a + DIRECTION OUTPUT + PLACED ( 9 5 ) N ;\nEND PINS\n";
  // In the default syntax a pin record opens only at a dash in column one. Both dashes are
  // indented here, so no record is opened and the section gives nothing, without an error.
  EXPECT_TRUE(parse_subset(body).pins.empty());
  const DefFile d = parse_full(body);
  ASSERT_EQ(d.pins.size(), 2u);
  EXPECT_EQ(d.pins[0].name, "a_in");
  EXPECT_EQ(d.pins[1].name, "a_out");
  // Both records were read whole, so there is nothing to note.
  EXPECT_TRUE(d.notes.empty());
}

// The route is the text after + ROUTED, up to but not including the closing semicolon.
struct RouteCase {
  const char* name;
  const char* route;
  std::vector<RouteSeg> segs;
  friend void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }
};

// A star repeats the coordinate of the previous point: after ( 42750 74060 ), ( * 95900 ) is (
// 42750 95900 ). Each further point closes a segment, so four points give three. A third number in
// a point is an extension and is dropped, so ( 4 * 0 ) after ( 0 0 0 ) ends at ( 4 0 ). VIRTUAL
// moves the current point without drawing: nothing joins ( 5 0 ) to ( 9 9 ), and the next segment
// starts at ( 9 9 ). A via ends the reading of its wire, so ( 4 9 ) is lost, and reading resumes
// at NEW.
const std::vector<RouteCase> ROUTE_CASES = {
    {"StarRepeatsThePreviousPoint",
     "metal2 ( 42750 74060 ) ( * 95900 ) NEW metal2 ( 42750 95900 ) ( 43510 * )",
     {{"metal2", {42750, 74060}, {42750, 95900}},
      {"metal2", {42750, 95900}, {43510, 95900}}}},
    {"WireOfFourPointsGivesThreeSegments",
     "M2 ( 0 0 ) ( 10 0 ) ( 10 5 ) ( * 9 )",
     {{"M2", {0, 0}, {10, 0}}, {"M2", {10, 0}, {10, 5}}, {"M2", {10, 5}, {10, 9}}}},
    {"ViaAtTheEndAndRectAreSkipped",
     "met1 ( 0 0 ) ( 5 0 ) M1M2_PR\n    NEW li1 ( 5 0 ) L1M1_PR_MR\n"
     "    NEW met1 ( 5 0 ) RECT ( -355 -70 0 70 ) NEW met2 ( 5 0 ) ( 5 8 )",
     {{"met1", {0, 0}, {5, 0}}, {"met2", {5, 0}, {5, 8}}}},
    {"MaskTaperStyleAndExtension",
     "M2 TAPER STYLE 1 ( 0 0 0 ) MASK 2 ( 4 * 0 ) NEW M3 TAPERRULE r ( 4 0 ) MASK 1 VIA1 "
     "N",
     {{"M2", {0, 0}, {4, 0}}}},
    {"VirtualPointHasNoWire",
     "M2 ( 0 0 ) ( 5 0 ) VIRTUAL ( 9 9 ) ( 9 12 )",
     {{"M2", {0, 0}, {5, 0}}, {"M2", {9, 9}, {9, 12}}}},
    {"ShapeInsideTheWiring",
     "M2 ( 0 0 ) + SHAPE STRIPE ( 0 7 ) + USE SIGNAL",
     {{"M2", {0, 0}, {0, 7}}}},
    {"SeveralWiringClauses",
     "M2 ( 0 0 ) ( 1 0 ) + FIXED M3 ( 1 0 ) ( 1 1 ) + COVER M4 ( 1 1 ) ( 2 1 )"
     " + NOSHIELD M5 ( 2 1 ) ( 2 2 )",
     {{"M2", {0, 0}, {1, 0}},
      {"M3", {1, 0}, {1, 1}},
      {"M4", {1, 1}, {2, 1}},
      {"M5", {2, 1}, {2, 2}}}},
    {"PointsAfterAMidWireViaAreNotRead",
     "M1 ( 0 0 ) ( 4 0 ) VIA12 ( 4 9 ) NEW M1 ( 4 0 ) ( 8 0 )",
     {{"M1", {0, 0}, {4, 0}}, {"M1", {4, 0}, {8, 0}}}},
};

class DefParserFullRouteTest : public testing::TestWithParam<RouteCase> {};

TEST_P(DefParserFullRouteTest, EveryPointAfterTheFirstGivesASegment) {
  // The net has the same two connections in every case, so the check at the end shows that points
  // in the wiring are not mistaken for connections.
  const DefFile d = parse_full("NETS 1 ;\n  - n ( a b ) ( PIN p )\n    + ROUTED " +
                               std::string(GetParam().route) + " ;\nEND NETS\n");
  ASSERT_EQ(d.nets.size(), 1u);
  // The span refers to storage inside d, so d must outlive it. It is copied into a vector below
  // because std::span has no equality operator.
  const std::span<const RouteSeg> route = d.route_of(d.nets[0]);
  EXPECT_EQ(std::vector<RouteSeg>(route.begin(), route.end()), GetParam().segs);
  EXPECT_THAT(d.connections_of(d.nets[0]),
              ElementsAre(Connection{.inst = "a", .pin = "b"},
                          Connection{.inst = {}, .pin = "p"}));
}

INSTANTIATE_TEST_SUITE_P(DefParserFull,
                         DefParserFullRouteTest,
                         testing::ValuesIn(ROUTE_CASES),
                         [](const testing::TestParamInfo<RouteCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(DefParserFullTest, NetConnections) {
  const DefFile d = parse_full(
      "NETS 3 ;\n"
      "    - n1 ( PIN ft_in ) ( u_1 A + SYNTHESIZED ) ( u_2 B ) + USE SIGNAL ;\n"
      "    - n2 MUSTJOIN ( u_3 A ) ( * VDD ) ( u_4 Y )\n"
      "      + SUBNET s ( u_5 A ) ROUTED M1 ( 0 0 ) ( 0 9 ) ;\n"
      "    - n3 ;\n"
      "END NETS\n");
  ASSERT_EQ(d.nets.size(), 3u);
  // The + SYNTHESIZED inside the parentheses of u_1 is passed over and the connection kept.
  EXPECT_THAT(d.connections_of(d.nets[0]),
              ElementsAre(Connection{.inst = {}, .pin = "ft_in"},
                          Connection{.inst = "u_1", .pin = "A"},
                          Connection{.inst = "u_2", .pin = "B"}));
  // Of the four pairs in n2 only u_4 Y remains: u_3 A follows MUSTJOIN, the star names no single
  // instance, and u_5 A belongs to the subnet.
  EXPECT_THAT(d.connections_of(d.nets[1]),
              ElementsAre(Connection{.inst = "u_4", .pin = "Y"}));
  // The M1 wire is written after SUBNET, so it must not be credited to n2 itself.
  EXPECT_TRUE(d.route_of(d.nets[1]).empty());
  // A net with neither connections nor wiring is still a net.
  EXPECT_EQ(d.nets[2].name, "n3");
  // The 2 counts u_3 A and ( * VDD ), which are connections, while the 1 counts records, here n2.
  EXPECT_THAT(d.notes,
              ElementsAre("note: t.def: 2 NETS connections not read: MUSTJOIN ( inst "
                          "pin ) or ( * pin )",
                          "note: t.def: 1 NETS records with + SUBNET: the subnets are "
                          "not read"));
}

TEST(DefParserFullTest, RectilinearDieGivesItsBoundingBox) {
  const DefFile d = parse_def_text(
      "DESIGN t ;\nUNITS DISTANCE MICRONS 1000 ;\n"
      "  DIEAREA ( 0 0 ) ( 0 500 ) ( 300 500 ) ( 300 900 ) ( 800 900 ) ( 800 0 ) ;\n",
      "t.def", Syntax::full);
  // Over the six corners x takes the values 0, 300 and 800 and y the values 0, 500 and 900, which
  // gives 0 0 800 900. Taking just the first and last corner, ( 0 0 ) and ( 800 0 ), would give a
  // box without height.
  EXPECT_EQ(d.die_area, (DieArea{0, 0, 800, 900}));
  // Two points stay as written.
  EXPECT_EQ(parse_def_text("DESIGN t ;\nUNITS DISTANCE MICRONS 1 ;\n"
                           "DIEAREA ( 9 8 ) ( 1 2 ) ;\n",
                           "t.def", Syntax::full)
                .die_area,
            (DieArea{9, 8, 1, 2}));
}

// Repeated net names: the later record is kept at the first one's place, and a note
// counts the records that repeat a name; the default syntax keeps them silently.
TEST(DefParserFullTest, RepeatedNetNamesKeepTheLaterRecordAndAreCounted) {
  // The names are the expected order of the nets. The note is expected in full syntax only, so one
  // case serves both syntaxes.
  struct Case {
    std::string nets;
    std::vector<std::string> names;
    std::string note;  // empty: no note
  };
  // The note counts repeating records, not repeated names: in the last case a comes three times
  // and b twice, which makes 2 + 1 = 3.
  const std::vector<Case> cases = {
      {"- a ( u A ) ;\n- b ( u B ) ;\n", {"a", "b"}, ""},
      {"- a ( u A ) ;\n- b ( u B ) ;\n- a ( v A ) ;\n",
       {"a", "b"},
       "note: t.def: 1 NETS records repeat an earlier net name; the later record is "
       "kept"},
      {"- a ( u A ) ;\n- a ( v A ) ;\n- a ( w A ) ;\n- b ( u B ) ;\n- b ( v B ) ;\n",
       {"a", "b"},
       "note: t.def: 3 NETS records repeat an earlier net name; the later record is "
       "kept"},
  };
  for (const Case& c : cases) {
    const std::string body = "NETS 9 ;\n" + c.nets + "END NETS\n";
    for (const bool full : {true, false}) {
      const DefFile d = full ? parse_full(body) : parse_subset(body);
      std::vector<std::string> names;
      for (const Net& n : d.nets) names.emplace_back(n.name);
      EXPECT_EQ(names, c.names) << c.nets;
      // In the default syntax the list has to be empty even for a case that has a note.
      const std::vector<std::string> expected = full && !c.note.empty()
                                                    ? std::vector<std::string>{c.note}
                                                    : std::vector<std::string>{};
      EXPECT_EQ(d.notes, expected) << c.nets << full;
      // The later record wins.
      const Net* a = d.nets.find("a");
      // Stops here on a failed lookup, since a is dereferenced next.
      ASSERT_NE(a, nullptr);
      // Works out the expected instance from the case's own text. The w is looked for before the v
      // because the last case holds records with u, v and w for net a, and the last of them must
      // win.
      EXPECT_EQ(d.connections_of(*a).back().inst,
                c.nets.rfind("- a ( w") != std::string::npos   ? "w"
                : c.nets.rfind("- a ( v") != std::string::npos ? "v"
                                                               : "u");
    }
  }
}

// The row pitch: the smallest gap between row origins, or the y step of a row that
// repeats upward; 0 without rows, and never read in the default syntax.
TEST(DefParserFullTest, RowPitchFromRowStatements) {
  // The y origins are compared after sorting, and equal ones give no gap: the two rows at 3330
  // must not make the pitch 0, so -3330 and 3330 give 6660. DO 1 BY 40 STEP 0 2700 repeats a row
  // upward, so one statement is enough for 2700; a second row at -1000 lies only 1000 below it,
  // and the smaller value is taken. DO 5 BY 1 STEP 380 0 repeats sideways and gives no pitch.
  const std::vector<std::pair<std::string, long long>> cases = {
      {"", 0},
      {"ROW a s 0 0 N DO 5 BY 1 STEP 380 0 ;\n", 0},
      {"ROW a s 0 0 N DO 5 BY 1 STEP 380 0 ;\nROW b s 0 2800 FS DO 5 BY 1 STEP 380 0 ;\n",
       2800},
      // Out of order, a repeated origin and a wider gap: the smallest gap counts.
      {"ROW c s 0 9990 N ;\nROW a s 0 3330 FS ;\nROW d s 100 3330 FS ;\n"
       "ROW b s 0 -3330 N ;\n",
       6660},
      {"  ROW a s 0 0 N DO 1 BY 40 STEP 0 2700 ;\n", 2700},
      {"ROW a s 0 0 N DO 1 BY 40 STEP 0 2700\n ;\nROW b s 0 -1000 N ;\n", 1000},
      {"ROW broken ;\nROWS 1 ;\n", 0},
  };
  for (const auto& [rows, pitch] : cases) {
    EXPECT_EQ(parse_full(rows).row_height, pitch) << rows;
    EXPECT_EQ(parse_subset(rows).row_height, 0) << rows;
  }
}

TEST(DefParserFullTest, NotesNameWhatIsPassedOverOnce) {
  // Each kind of skipped record occurs here. Components a and b have no placement and d has no
  // cell type, which leaves c. Pin p has no net, which leaves q, whose missing placement does not
  // matter. Both routed wires have points after V12.
  const DefFile d = parse_full(
      "VIAS 1 ;\n - v1 + RECT M1 ( 0 0 ) ( 1 1 ) ;\nEND VIAS\n"
      "COMPONENTS 4 ;\n - a X + UNPLACED ;\n - b X ;\n - c X + PLACED ( 1 2 ) N ;\n"
      " - d ;\nEND COMPONENTS\n"
      "PINS 2 ;\n - p + DIRECTION INPUT ;\n - q + NET q ;\nEND PINS\n"
      "SPECIALNETS 1 ;\n - VDD ( * VDD ) + USE POWER ;\nEND SPECIALNETS\n"
      "NETS 2 ;\n - n ( a A ) + ROUTED M1 ( 0 0 ) V12 ( 0 5 ) ( 0 9 ) ;\n"
      " - m + ROUTED M1 ( 0 0 ) ( 0 1 ) V12 ( 0 2 ) ;\nEND NETS\n"
      "END DESIGN\n");
  EXPECT_EQ(d.components.size(), 1u);
  EXPECT_EQ(d.pins.size(), 1u);
  // ElementsAre fixes the order as well as the text. The unread sections share one note, which
  // comes last although VIAS stands first in the input.
  EXPECT_THAT(
      d.notes,
      ElementsAre(
          "note: t.def: 2 COMPONENTS records skipped: not placed (UNPLACED or no "
          "placement)",
          "note: t.def: 1 COMPONENTS records skipped: unreadable",
          "note: t.def: 1 PINS records skipped: no + NET",
          "note: t.def: 2 routed wires go on after a via: their points after the via "
          "are not read",
          "note: t.def: sections not read: VIAS, SPECIALNETS"));
  // The default syntax does not mention a section that it does not read.
  EXPECT_TRUE(parse_subset("VIAS 1 ;\nEND VIAS\n").notes.empty());
}

TEST(DefParserFullTest, FileEndingInsideASectionIsAnError) {
  for (const char* kind : {"COMPONENTS", "PINS", "NETS"}) {
    SCOPED_TRACE(kind);
    // One record text serves all three kinds, because the error concerns the missing END line and
    // not what the record holds.
    const std::string body =
        std::string("  ") + kind + " 1 ;\n  - x ( a b ) + PLACED ( 1 2 ) N ;\n";
    // Given a plain string, ThrowsMessage compares the whole message, so both places that name the
    // section are checked.
    EXPECT_THAT([&] { parse_full(body); },
                ThrowsMessage<ReadError>(std::string("t.def: file ends inside the ") +
                                         kind + " section (no END " + kind + " line)"));
    // The default syntax passes over an unfinished section without an error.
    EXPECT_NO_THROW(parse_subset(body));
  }
}

TEST(DefParserFullTest, NumbersOutOfRangeAreReported) {
  EXPECT_THAT(
      [] {
        parse_full(
            "COMPONENTS 1 ;\n- u X + PLACED ( 99999999999999999999 0 ) N ;\n"
            "END COMPONENTS\n");
      },
      ThrowsMessage<ReadError>(
          "t.def: line 6: number does not fit in 64 bits: '99999999999999999999'"));
}

TEST(DefParserFullTest, AnyBytesGiveAModelOrAReadError) {
  // Cut-off records, stray parentheses and quotes must neither crash nor hang.
  const std::vector<std::string> bodies = {
      "NETS 1 ;\n- n ( ( ( + ROUTED ( * * ) NEW ( ) VIRTUAL RECT MASK ;\nEND NETS\n",
      "NETS 1 ;\n- n + ROUTED M1 ( * 1 ) ( 2 ;\nEND NETS\n",
      "PINS 1 ;\n- p + NET \"unterminated ;\nEND PINS\n",
      "COMPONENTS 1 ;\n- \n+ + PLACED ( ) ;\n-\nEND COMPONENTS\n",
      "NETS 1 ;\n- n ( a ) ) ( PIN ) + ROUTED\nEND NETS\n",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    // For these bodies full syntax has to return a model. Each one has its END line, so the error
    // for an unfinished section must not arise, not even behind the open quote in PINS.
    EXPECT_NO_THROW(parse_full(body));
  }
}

}  // namespace
}  // namespace tavrin
