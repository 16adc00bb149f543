/*
 * Checks the DEF reader, at first in its default subset syntax: which record forms it takes, what
 * it passes over, and the exact ReadError messages. The small tests put a body behind a shared
 * header with parse() and compare names, fields or segments of the model. The large ones generate
 * many records, turn each model into one string with model_text and hold runs on several threads,
 * in both syntaxes, to the run on one thread. One of them also compares files on disk with the
 * same text in memory, with mapped reads switched on for its duration.
 */
#include "readers/def_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/mapped_file.h"
#include "readers/read_error.h"

namespace tavrin {
namespace {

using testing::HasSubstr;
using testing::ThrowsMessage;

constexpr std::string_view HEADER =
    "VERSION 5.8 ;\nDESIGN top ;\nUNITS DISTANCE MICRONS 1000 ;\n"
    "DIEAREA ( 0 0 ) ( 2000000 1500000 ) ;\n";

// Leaves both the syntax and the number of threads at their defaults, so the tests that use it
// cover the subset syntax.
DefFile parse(std::string_view body) {
  return parse_def_text(std::string(HEADER) + std::string(body), "t.def");
}

// Copies the names out of the model, so the list stays good after the DefFile is gone. Order is
// kept, since the tests compare positions too.
std::vector<std::string> component_names(const DefFile& d) {
  std::vector<std::string> names;
  for (const Component& c : d.components) names.emplace_back(c.inst_name);
  return names;
}

std::vector<std::string> pin_names(const DefFile& d) {
  std::vector<std::string> names;
  for (const Pin& p : d.pins) names.emplace_back(p.name);
  return names;
}

TEST(DefParserTest, HeaderOnlyGivesEmptyMaps) {
  const DefFile d = parse("");
  EXPECT_EQ(d.design_name, "top");
  EXPECT_EQ(d.units, 1000);
  EXPECT_EQ(d.die_area, (DieArea{0, 0, 2000000, 1500000}));
  EXPECT_TRUE(d.components.empty());
  EXPECT_TRUE(d.pins.empty());
  EXPECT_TRUE(d.nets.empty());
}

TEST(DefParserTest, HeaderStatementsFirstMatchAnywhere) {
  // The commented DESIGN line must not count, the statements may come in any order, and of two
  // DESIGN statements the first one wins.
  const DefFile d = parse_def_text(
      "# DESIGN commented ;\nDIEAREA ( -5 -6 ) ( 7 8 ) ;\n  DESIGN a;b ;\nDESIGN later "
      ";\n"
      "UNITS DISTANCE MICRONS 2000;\n",
      "t.def");
  // The name runs up to white space, so the semicolon inside a;b stays part of it, while the one
  // that ends DESIGN top; below is cut off.
  EXPECT_EQ(d.design_name, "a;b");
  EXPECT_EQ(d.units, 2000);
  EXPECT_EQ(d.die_area, (DieArea{-5, -6, 7, 8}));
  EXPECT_EQ(parse_def_text("DESIGN top;\nUNITS DISTANCE MICRONS 1 ;\n"
                           "DIEAREA ( 0 0 ) ( 1 1 ) ;\n",
                           "t.def")
                .design_name,
            "top");
}

// The text is a std::string and not a pointer because BinaryJunk holds a zero byte. The message is
// the whole text expected from what().
struct BadInputCase {
  const char* name;
  std::string text;
  const char* message;
  friend void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }
};

const std::vector<BadInputCase> BAD_INPUT_CASES = {
    {"Empty", "", "t.def: missing DESIGN/UNITS/DIEAREA statement(s)"},
    {"NoDesign", "UNITS DISTANCE MICRONS 1000 ;\nDIEAREA ( 0 0 ) ( 1 1 ) ;\n",
     "t.def: missing DESIGN/UNITS/DIEAREA statement(s)"},
    {"PolygonDie",
     "DESIGN t ;\nUNITS DISTANCE MICRONS 1000 ;\nDIEAREA ( 0 0 ) ( 1 0 ) ( 1 1 ) ;\n",
     "t.def: missing DESIGN/UNITS/DIEAREA statement(s)"},
    {"KeywordNotFirstOnLine",
     "x DESIGN t ;\nUNITS DISTANCE MICRONS 1000 ;\nDIEAREA ( 0 0 ) ( 1 1 ) ;\n",
     "t.def: missing DESIGN/UNITS/DIEAREA statement(s)"},
    {"BinaryJunk", std::string("\x00\xff\x13(-\n#\r\x7f", 9),
     "t.def: missing DESIGN/UNITS/DIEAREA statement(s)"},
    {"UnitsOverflow",
     "DESIGN t ;\nUNITS DISTANCE MICRONS 99999999999999999999 ;\nDIEAREA ( 0 0 ) ( 1 1 ) "
     ";\n",
     "t.def: line 2: number does not fit in 64 bits: '99999999999999999999'"},
    {"CoordinateOverflow",
     "DESIGN t ;\nUNITS DISTANCE MICRONS 1 ;\nDIEAREA ( 0 0 ) ( 1 1 ) ;\nCOMPONENTS 1 ;\n"
     "- u1 INVX1 + PLACED ( -99999999999999999999 0 ) N ;\nEND COMPONENTS\n",
     "t.def: line 5: number does not fit in 64 bits: '-99999999999999999999'"},
};

class DefParserBadInputTest : public testing::TestWithParam<BadInputCase> {};

TEST_P(DefParserBadInputTest, ThrowsReadErrorWithPath) {
  try {
    parse_def_text(GetParam().text, "t.def");
    // FAIL records the failure and returns from the test; reading on without an exception must not
    // pass unnoticed.
    FAIL() << "no ReadError";
  } catch (const ReadError& e) {
    // Compares characters, not pointers, and the full message, so a changed path, line or quoted
    // number fails.
    EXPECT_STREQ(e.what(), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(DefParser,
                         DefParserBadInputTest,
                         testing::ValuesIn(BAD_INPUT_CASES),
                         [](const testing::TestParamInfo<BadInputCase>& info) {
                           return std::string(info.param.name);
                         });

// Empty text has no storage behind it: the reader must not search it (the sanitizer
// build checks that no null pointer reaches the byte searches).
TEST(DefParserTest, EmptyTextAndEmptyFileReportMissingStatements) {
  const std::string missing = "missing DESIGN/UNITS/DIEAREA statement(s)";
  EXPECT_THAT([] { parse_def_text(std::string(), "e.def"); },
              ThrowsMessage<ReadError>(HasSubstr(missing)));
  // The process id keeps test programs that run at the same time from using one file. The stream
  // below lives only inside its braces, so the empty file is closed before it is read.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("tavrin_empty_" + std::to_string(::getpid()) + ".def");
  { std::ofstream create(path); }
  EXPECT_THAT([&] { parse_def_file(path.string()); },
              ThrowsMessage<ReadError>(HasSubstr(missing)));
  std::filesystem::remove(path);
}

TEST(DefParserTest, UnreadablePathsThrowReadError) {
  EXPECT_THROW(parse_def_file(TAVRIN_TEST_DATA "/no_such_file.def"), ReadError);
  try {
    // The folder itself is given as the path: it exists, so this has to fail in another way than
    // the missing file above.
    parse_def_file(TAVRIN_TEST_DATA);
    FAIL() << "no ReadError";
  } catch (const ReadError& e) {
    EXPECT_THAT(e.what(), HasSubstr("is a directory"));
  }
}

TEST(DefParserTest, TruncatedFileKeepsWhatIsComplete) {
  // Record u1 is complete, yet it goes with its section. Full syntax throws for the same kind of
  // input.
  const DefFile d =
      parse("COMPONENTS 2 ;\n- u1 INVX1 + PLACED ( 1 2 ) N ;\n- u2 INVX1 + PLAC");
  EXPECT_TRUE(d.components.empty());  // the section has no END line
}

// The full syntax tests have a struct of this name with other fields. The unnamed namespace keeps
// the two types apart when both files are linked into one program.
struct ComponentCase {
  const char* name;
  const char* body;
  std::vector<std::string> names;
  friend void PrintTo(const ComponentCase& c, std::ostream* os) { *os << c.name; }
};

// One form is taken: dash, name, cell type, + PLACED, a point, an orientation and a semicolon.
// White space between the tokens is free, so PLACED(100 and a record spread over lines are read,
// and so is an indented record, unlike an indented pin. Anything between the cell type and PLACED,
// or between the orientation and the semicolon, drops the record, though full syntax would read
// it. GluedPoint has the single number 100200 where two are needed.
const std::vector<ComponentCase> COMPONENT_CASES = {
    {"Placed", "- u1 INVX1 + PLACED ( 100 200 ) N ;", {"u1"}},
    {"Fixed", "- u1 INVX1 + FIXED ( 100 200 ) N ;", {}},
    {"AttributeBeforePlaced", "- u1 INVX1 + SOURCE DIST + PLACED ( 100 200 ) N ;", {}},
    {"AttributeAfterOrient", "- u1 INVX1 + PLACED ( 100 200 ) N + WEIGHT 2 ;", {}},
    {"Indented", "    - u1 INVX1 + PLACED ( 100 200 ) N ;", {"u1"}},
    {"SpreadOverLines", "-\n u1\n INVX1 +\n PLACED(100\n200)\nN\n;", {"u1"}},
    {"TwoOnOneLine", "- a X + PLACED ( 1 2 ) N ;- b Y + PLACED ( 3 4 ) S ;", {"a", "b"}},
    {"GluedPoint", "- u1 INVX1 + PLACED ( 100200 ) N ;", {}},
    {"Unplaced", "- u1 INVX1 + UNPLACED ;", {}},
};

class DefParserComponentTest : public testing::TestWithParam<ComponentCase> {};

TEST_P(DefParserComponentTest, ReadsExactlyThePlacedForm) {
  const DefFile d =
      parse("COMPONENTS 1 ;\n" + std::string(GetParam().body) + "\nEND COMPONENTS\n");
  EXPECT_EQ(component_names(d), GetParam().names);
}

INSTANTIATE_TEST_SUITE_P(DefParser,
                         DefParserComponentTest,
                         testing::ValuesIn(COMPONENT_CASES),
                         [](const testing::TestParamInfo<ComponentCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(DefParserTest, ComponentFields) {
  // The third record reuses the name u1, so the result has two components, with u1 still in front.
  const DefFile d = parse(
      "COMPONENTS 2 ;\n- u1 INVX1 + PLACED ( 100 -200 ) FS;\n"
      "- u2 BUFX1 + PLACED ( 1 2 ) N ;\n- u1 DFFX1 + PLACED ( 5 6 ) W ;\nEND "
      "COMPONENTS\n");
  ASSERT_EQ(component_names(d), (std::vector<std::string>{"u1", "u2"}));
  const Component& u1 = d.components[0];
  EXPECT_EQ(u1.cell_type, "DFFX1");  // later record wins, first position kept
  EXPECT_EQ(u1.x, 5);
  EXPECT_EQ(u1.orient, "W");
  // The temporary model lives until the comparison is done, so its view can be read here. The
  // semicolon glued to FS must not become part of the orientation.
  EXPECT_EQ(
      parse("COMPONENTS 1 ;\n- u1 INVX1 + PLACED ( 100 -200 ) FS;\nEND COMPONENTS\n")
          .components[0]
          .orient,
      "FS");
}

TEST(DefParserTest, SectionsLastOfAKindWinsAndNeedsItsOwnEndLine) {
  const DefFile d = parse(
      "COMPONENTS 1 ;\n- a X + PLACED ( 1 2 ) N ;\nEND COMPONENTS\n"
      "SPECIALNETS 1 ;\n- VDD ( * VDD ) ;\nEND SPECIALNETS\n"
      "COMPONENTS 9 ;\n- b X + PLACED ( 1 2 ) N ; END COMPONENTS\n"
      "  # END COMPONENTS\n- c X + PLACED ( 1 2 ) N ;\n  END\n COMPONENTS  \n");
  // Component a is absent because the second COMPONENTS section replaces the first. In that
  // section neither the END COMPONENTS behind b on the same line nor the commented one closes it,
  // otherwise c would be lost; an END at the start of a line does, even with COMPONENTS on the
  // next line.
  EXPECT_EQ(component_names(d), (std::vector<std::string>{"b", "c"}));
  // SPECIALNETS must not be taken for NETS because of its ending.
  EXPECT_TRUE(d.nets.empty());
}

TEST(DefParserTest, PinRecords) {
  // The subset syntax wants NET and then DIRECTION directly after the name. That drops p4, which
  // has USE in between, while p5 is read across the line break once the commented line is blanked.
  // A semicolon does not end a pin record: the PLACED after the one in p0 still gives its
  // position.
  const DefFile d = parse(
      "PINS 9 ;- p0 + NET n0 + DIRECTION INPUT; + PLACED ( 1 2 ) N ;\n"
      "- p1 + NET n1 + DIRECTION OUTPUT + USE SIGNAL\n"
      "  + LAYER M3 ( -70 0 ) ( 70 140 ) + PLACED ( 10 20 ) N ;\n"
      "    - indented + NET n2 + DIRECTION INPUT + PLACED ( 3 4 ) N ;\n"
      "- p3 + NET n3 + DIRECTION INPUT + FIXED ( 10 0 ) N ;\n"
      "- p4 + NET n4 + USE SIGNAL + DIRECTION INPUT ;\n"
      "- p5 +\n# - fake + NET x + DIRECTION INPUT ;\n NET n5 + DIRECTION INOUT ;\n"
      "END PINS\n");
  ASSERT_EQ(pin_names(d), (std::vector<std::string>{"p0", "p1", "p3", "p5"}));
  EXPECT_EQ(d.pins[0].direction, "INPUT");
  EXPECT_EQ(d.pins[0].position, (DefPoint{1, 2}));
  EXPECT_EQ(d.pins[1].net, "n1");
  // The indented line belongs to p1's record, whose first PLACED wins.
  EXPECT_EQ(d.pins[1].position, (DefPoint{10, 20}));
  // This is p3: its FIXED does not count as a position in the subset syntax.
  EXPECT_FALSE(d.pins[2].position.has_value());
  EXPECT_EQ(d.pins[3].direction, "INOUT");
}

TEST(DefParserTest, PinHeaderIsSearchedAnywhereInTheRecord) {
  // There is one record here, because the second dash is indented. The name comes from the first
  // place in the record where the pin form matches, which is p2, while the position comes from the
  // first PLACED anywhere in it, which is ( 1 1 ) and not ( 3 4 ).
  const DefFile d = parse(
      "PINS 2 ;\n- bad + NET n0 + USE SIGNAL + PLACED ( 1 1 ) N ;\n"
      "   - p2 + NET n2 + DIRECTION INPUT + PLACED ( 3 4 ) N ;\nEND PINS\n");
  ASSERT_EQ(pin_names(d), (std::vector<std::string>{"p2"}));
  EXPECT_EQ(d.pins[0].position, (DefPoint{1, 1}));
}

TEST(DefParserTest, NetConnectionsAndRoute) {
  const DefFile d = parse(
      "NETS 3 ;\n- n1 ( PIN ft_0000_in ) ( u_1 A ) ;\n"
      "- n2 ( u_1 Y ) ( u_2 A) ( a b c ) ( u_3 A + SYNTHESIZED ) + ROUTED M2 ( 0 0 ) ( "
      "100 0 )\n"
      "   NEW M2 ( 100 0 ) ( 100 50 ) ;\n"
      "- alone\n;\n- only_name\n- n3 ( PIN p ) + USE SIGNAL ;\nEND NETS\n");
  // These are n1, n2, alone and n3. The record only_name is followed directly by the next dash,
  // with neither a connection nor a semicolon, and gives no net.
  ASSERT_EQ(d.nets.size(), 4u);
  const Net& n1 = d.nets[0];
  EXPECT_EQ(n1.name, "n1");
  EXPECT_THAT(d.connections_of(n1),
              testing::ElementsAre(Connection{.inst = {}, .pin = "ft_0000_in"},
                                   Connection{.inst = "u_1", .pin = "A"}));
  EXPECT_TRUE(d.route_of(n1).empty());
  const Net& n2 = d.nets[1];
  // ( a b c ) has three words and the pair of u_3 has an addition, so neither has the plain
  // two-word form; full syntax would keep u_3 A. A parenthesis glued to the pin, as in A), does no
  // harm.
  EXPECT_THAT(d.connections_of(n2),
              testing::ElementsAre(Connection{.inst = "u_1", .pin = "Y"},
                                   Connection{.inst = "u_2", .pin = "A"}));
  EXPECT_THAT(d.route_of(n2), testing::ElementsAre(RouteSeg{"M2", {0, 0}, {100, 0}},
                                                   RouteSeg{"M2", {100, 0}, {100, 50}}));
  EXPECT_EQ(d.nets[2].name, "alone");  // "- alone" then white space and ";"
  EXPECT_TRUE(d.connections_of(d.nets[2]).empty());
}

struct RouteCase {
  const char* name;
  const char* route;
  std::vector<RouteSeg> segs;
  friend void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }
};

// Each wire gives at most one segment, read from a layer and two plain points at its start; what
// follows is ignored. LongWire thus gives only ( 0 0 ) to ( 1 0 ), where full syntax would give
// four segments. A star in the second point drops the wire instead of repeating a coordinate. In
// ViaFirst the via stands where a layer would, but only one point follows, so nothing is read
// before NEW.
const std::vector<RouteCase> ROUTE_CASES = {
    {"LongWireGivesItsFirstSegmentOnly",
     "M2 ( 0 0 ) ( 1 0 ) ( 1 5 ) ( 2 5 ) ( 2 9 )",
     {{"M2", {0, 0}, {1, 0}}}},
    {"StarPointSkipsTheWire",
     "M2 ( 0 0 ) ( * 5 ) NEW M3 ( 1 1 ) ( 1 2 )",
     {{"M3", {1, 1}, {1, 2}}}},
    {"ViaAfterOnePoint",
     "M2 ( 5 5 ) VIA12 NEW M2 ( 5 5 ) ( 0 5 )",
     {{"M2", {5, 5}, {0, 5}}}},
    {"GluedParentheses", "M2(-1 -2)(3 4)", {{"M2", {-1, -2}, {3, 4}}}},
    {"EmptyWires", "NEW NEW M1 ( 0 0 ) ( 0 1 ) ;", {{"M1", {0, 0}, {0, 1}}}},
    {"ViaFirst", "VIA12 ( 0 0 ) NEW M1 ( 0 0 ) ( 0 1 )", {{"M1", {0, 0}, {0, 1}}}},
};

class DefParserRouteTest : public testing::TestWithParam<RouteCase> {};

TEST_P(DefParserRouteTest, OneSegmentPerWireReadAtItsStart) {
  const DefFile d = parse("NETS 1 ;\n- n ( a b ) + ROUTED " +
                          std::string(GetParam().route) + " ;\nEND NETS\n");
  ASSERT_EQ(d.nets.size(), 1u);
  // The span refers to storage inside d and is copied into a vector for the comparison, as
  // std::span cannot be compared directly.
  const std::span<const RouteSeg> route = d.route_of(d.nets[0]);
  EXPECT_EQ(std::vector<RouteSeg>(route.begin(), route.end()), GetParam().segs);
}

INSTANTIATE_TEST_SUITE_P(DefParser,
                         DefParserRouteTest,
                         testing::ValuesIn(ROUTE_CASES),
                         [](const testing::TestParamInfo<RouteCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(DefParserTest, RecordsStartOnlyAtDashInColumnOne) {
  const DefFile d = parse(
      "NETS 2 ;\n- n1 ( a b )\n  - n2 ( c d )\n-100 ( e f ) ;\n# ( g h )\n( i j ) #x ( k "
      "l )\n"
      "END NETS\n");
  // The indented n2 opens no record, and neither does -100, although its dash is in column one: a
  // dash glued to what follows is not a record start. Their pairs all go to n1.
  ASSERT_EQ(d.nets.size(), 1u);
  // (a b), (c d), (e f), (i j) and (k l): the comment line is blanked, "#x" is text.
  EXPECT_EQ(d.connections_of(d.nets[0]).size(), 5u);
}

TEST(DefParserTest, LineEndsCrLfAndCr) {
  for (const std::string eol : {"\r\n", "\r"}) {
    SCOPED_TRACE(eol == "\r" ? "CR" : "CRLF");
    // Each underscore stands for a line end and is replaced below, so one text serves both styles.
    std::string text =
        "DESIGN t ;_UNITS DISTANCE MICRONS 100 ;_DIEAREA ( 0 0 ) ( 5 5 ) ;_PINS 1 ;_"
        "- p + NET n + DIRECTION INPUT + PLACED ( 1 2 ) N ;_#- q + NET m + DIRECTION "
        "INPUT ;_"
        "END PINS_";
    // Searching from the start again each time does end, because the inserted line ends contain no
    // underscore.
    for (std::size_t at = text.find('_'); at != std::string::npos; at = text.find('_')) {
      text.replace(at, 1, eol);
    }
    const DefFile d = parse_def_text(text, "t.def");
    // The commented record q must be blanked, and only up to its own line end: if a lone CR did
    // not end the comment, END PINS would vanish with it and p would be lost too.
    EXPECT_EQ(pin_names(d), (std::vector<std::string>{"p"}));
  }
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// Every record of `d` as text, in order.
std::string model_text(const DefFile& d) {
  // Leaves out the die area, the row height and some coordinates: of a pin's position and of a
  // segment only one x goes in. A test that depends on any other value has to compare it
  // separately.
  std::string t = std::string(d.design_name) + " " + std::to_string(d.units) + "\n";
  for (const Component& c : d.components)
    t += std::string(c.inst_name) + " " + std::string(c.cell_type) + " " +
         std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::string(c.orient) +
         "\n";
  for (const Pin& p : d.pins)
    t += std::string(p.name) + " " + std::string(p.net) + " " + std::string(p.direction) +
         (p.position ? " " + std::to_string(p.position->x) : "") + "\n";
  for (const Net& n : d.nets) {
    t += std::string(n.name) + ":";
    for (const Connection& c : d.connections_of(n))
      t += " " + std::string(c.inst) + "/" + std::string(c.pin);
    for (const RouteSeg& r : d.route_of(n))
      t += " " + std::string(r.layer) + std::to_string(r.p2.x);
    t += "\n";
  }
  // Includes the notes, so a count or an order of notes that changes with the number of threads
  // shows up as well.
  for (const std::string& note : d.notes) t += note + "\n";
  return t;
}

// Sections large enough to be read on threads of their own, in both syntaxes: the
// model is the same for 1, 2 and 8 threads, and of two bad numbers the one in
// COMPONENTS is reported, as reading in turn meets it first.
TEST(DefParserTest, SameModelOnAnyNumberOfThreads) {
  // Every fourth step names an earlier component again: step 60000 gives u30000 a second time, as
  // BUFX1 at ( 1 2 ). Replacement by name is thus tested along with the threads.
  std::string comps = "COMPONENTS 1 ;\n", pins = "PINS 1 ;\n", nets = "NETS 1 ;\n";
  for (int i = 0; i < 120000; ++i) {
    const std::string n = std::to_string(i);
    comps += "- u" + n + " INVX1 + PLACED ( " + n + " 7 ) N ;\n";
    if (i % 4 == 0)
      comps += "- u" + std::to_string(i / 2) + " BUFX1 + PLACED ( 1 2 ) S ;\n";
    pins +=
        "- p" + n + " + NET n" + n + " + DIRECTION INPUT + PLACED ( " + n + " 0 ) N ;\n";
    nets += "- n" + n + " ( PIN p" + n + " ) ( u" + n + " A ) + ROUTED M1 ( 0 0 ) ( " +
            n + " 0 ) ;\n";
  }
  const std::string head =
      "DESIGN t ;\nUNITS DISTANCE MICRONS 1000 ;\nDIEAREA ( 0 0 ) ( 100 100 ) ;\n";
  const std::string text = head + comps + "END COMPONENTS\n" + pins + "END PINS\n" +
                           nets + "END NETS\nEND DESIGN\n";
  const std::string too_big = "99999999999999999999";
  const std::string bad = head + "COMPONENTS 1 ;\n- x INVX1 + PLACED ( " + too_big +
                          " 0 ) N ;\n" + comps + "END COMPONENTS\n" + pins +
                          "END PINS\nNETS 1 ;\n- n ( a b ) + ROUTED M1 ( " + too_big +
                          " 0 ) ( 1 1 ) ;\n" + nets + "END NETS\n";
  for (const Syntax syntax : {Syntax::subset, Syntax::full}) {
    const std::string one = model_text(parse_def_text(text, "t.def", syntax, 1));
    // Makes sure that the reference itself holds the later record; otherwise all runs could agree
    // on a wrong model.
    EXPECT_NE(one.find("u30000 BUFX1 1 2 S\n"), std::string::npos);
    for (const unsigned jobs : {2U, 8U}) {
      SCOPED_TRACE(jobs);
      // Compares with == inside EXPECT_TRUE, because a failing EXPECT_EQ would print both of these
      // very long texts.
      EXPECT_TRUE(model_text(parse_def_text(text, "t.def", syntax, jobs)) == one);
      try {
        parse_def_text(bad, "bad.def", syntax, jobs);
        // Unlike FAIL this does not return, so the remaining thread counts are still tried.
        ADD_FAILURE() << "no error";
      } catch (const ReadError& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("bad.def: line 5: number does not fit"));
      }
    }
  }
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// A DEF file of `text` in the test's temporary folder, removed at the end.
class DefFileOnDisk {
 public:
  // The process id in front keeps programs running at the same time apart. Within one program two
  // objects need different names, or they would share a file.
  DefFileOnDisk(const std::string& name, const std::string& text)
      : path_(std::filesystem::path(testing::TempDir()) /
              (std::to_string(::getpid()) + "_" + name)) {
    // Binary mode writes the line ends exactly as given, which the lone CR text needs. The stream
    // is a temporary, so the file is closed by the end of this statement and can be read at once.
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~DefFileOnDisk() { std::filesystem::remove(path_); }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Mapped files give their pages back as their sections are read (the model copies its
// names): the model, the notes and the line a message names are those of a read into
// memory, with comment lines in the bodies, lone CR line ends and notes that read the
// sections again, in both syntaxes and on 1 and 3 threads (pages without comments are
// given back as soon as the first pass has blanked the comments, and read again).
TEST(DefParserTest, AMappedFileGivingItsPagesBackReadsAsInMemory) {
  const std::string head =
      "DESIGN t ;\nUNITS DISTANCE MICRONS 1000 ;\nDIEAREA ( 0 0 ) ( 100 100 ) ;\n";
  // The commented lines, one per thousand records, look like records. If a page came back from the
  // file with its comments no longer blanked, a pair such as ( x1000 A ) could turn up as a
  // connection in the model.
  std::string comps = "COMPONENTS 9 ;\n", nets = "NETS 9 ;\n";
  for (int i = 0; i < 160000; ++i) {
    const std::string n = std::to_string(i);
    comps += "- u" + n + " INVX1 + PLACED ( " + n + " 7 ) N ;\n";
    nets += "- n" + n + " ( PIN p" + n + " ) ( u" + n + " A ) + ROUTED M1 ( 0 0 ) ( " +
            n + " 0 ) ;\n";
    if (i % 1000 == 0 && i < 80000) {  // the later pages hold no comment
      comps += "# - c" + n + " BUFX1 + FIXED ( 1 2 ) N ;\n";
      nets += "  # - n" + n + " ( x" + n + " A ) ;\n";
    }
  }
  // Has SOURCE before PLACED, so the subset syntax passes it over while full syntax reads it.
  comps += "- s INVX1 + SOURCE DIST + PLACED ( 1 2 ) N ;\n";
  // The indented pin is not read in the subset syntax, which is what brings about the PINS note
  // checked below.
  const std::string pins =
      "PINS 1 ;\n  - p0 + NET n0 + DIRECTION INPUT + PLACED ( 0 0 ) N ;\nEND PINS\n";
  const std::string tail = "END NETS\nEND DESIGN\n";
  const std::string text = head + comps + "END COMPONENTS\n" + pins + nets + tail;
  // The bad number stands at the very end of NETS, so its line number depends on all the line ends
  // before it being counted.
  std::string lone_cr =
      head + comps + "END COMPONENTS\n" + pins + nets +
      "- bad ( a b ) + ROUTED M1 ( 99999999999999999999 0 ) ( 1 1 ) ;\n" + tail;
  // Turns each line feed into a CR, which leaves the length and all positions as they were.
  for (char& c : lone_cr) c = c == '\n' ? '\r' : c;
  const DefFileOnDisk file("given_back.def", text);
  const DefFileOnDisk bad("given_back_bad.def", lone_cr);
  // Stays on until the matching call at the end. An ASSERT in between would return early and leave
  // it on for later tests, so the checks there are EXPECTs.
  allow_mapped_reads(true);
  for (const Syntax syntax : {Syntax::subset, Syntax::full}) {
    // The file's path is given as the name of the text, because notes and errors begin with it and
    // have to match those of the file read.
    const std::string want = model_text(parse_def_text(text, file.path(), syntax, 1));
    if (syntax == Syntax::subset) {
      EXPECT_NE(want.find("1 of 1 PINS records"), std::string::npos);
    }
    // Stays empty if nothing is thrown, and then the check for the message text fails.
    std::string want_error;
    try {
      parse_def_text(lone_cr, bad.path(), syntax, 1);
    } catch (const ReadError& e) {
      want_error = e.what();
    }
    EXPECT_THAT(want_error, HasSubstr("number does not fit"));
    for (const unsigned jobs : {1U, 3U}) {
      SCOPED_TRACE(jobs);
      EXPECT_TRUE(model_text(parse_def_file(file.path(), syntax, jobs)) == want);
      // Compares the whole message, so the line number has to match the read from memory too.
      EXPECT_THAT([&] { parse_def_file(bad.path(), syntax, jobs); },
                  ThrowsMessage<ReadError>(want_error));
    }
  }
  allow_mapped_reads(false);
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// A NETS body large enough to be read in pieces on several threads: the model (a net
// given again in a later piece replaces the first and keeps its place; the pools stay
// in file order) and the first bad number met are those of one thread, in both
// syntaxes, also when a quoted string keeps full syntax from cutting the body.
TEST(DefParserTest, NetsReadInPiecesBuildTheSameModel) {
  const std::string head =
      "DESIGN t ;\nUNITS DISTANCE MICRONS 1000 ;\nDIEAREA ( 0 0 ) ( 100 100 ) ;\n";
  std::string nets;
  for (int i = 0; i < 200000; ++i) {
    // Steps 150000 to 199999 give the names n0 to n49999 again. The first segment ends at i and
    // not at n, so the model shows which record was kept: n5 must end at 150005, not at 5.
    const std::string n = std::to_string(i % 150000);  // the last 50000 come again
    nets += "- n" + n + " ( PIN p" + n + " ) ( u" + n + " A )\n  + ROUTED M" +
            std::to_string(i % 7) + " ( 0 0 ) ( " + std::to_string(i) +
            " 0 )\n    NEW M2 ( " + n + " 0 ) ( " + n + " 9 ) ;\n";
  }
  const auto with_nets = [&](const std::string& body) {
    return head + "NETS 3 ;\n" + body + "END NETS\nEND DESIGN\n";
  };
  const std::string text = with_nets(nets);
  std::string quoted = nets;
  // Goes in just before the record of n7 and adds the net q. The dash inside the quotes looks like
  // the start of a record but must not be taken for one.
  quoted.insert(quoted.find("- n7 "), "- q ( a b ) + PROPERTY x \"- in a quote\" ;\n");
  std::string bad = nets;
  const std::string too_big = "99999999999999999999";
  // Bad numbers in pieces of one wave and of later waves.
  const std::size_t mb = std::size_t{1} << 20;
  // The positions are all worked out before the first insertion, from the original length. The
  // first three run from back to front, so none of them moves a place still to come among them.
  for (const std::size_t at : {bad.size() / 2 + 3 * mb, bad.size() / 2 + 3 * mb / 2,
                               bad.size() / 2, bad.size() * 3 / 4}) {
    // Moves on to the next dash in column one, so the insertion does not split a record; the + 1
    // steps over the line feed that the search includes.
    const std::size_t record = bad.find("\n- ", at) + 1;
    bad.insert(record, "- bad ( a b ) + ROUTED M1 ( " + too_big + " 0 ) ( 1 1 ) ;\n");
  }
  const std::string bad_text = with_nets(bad);
  const std::string quoted_text = with_nets(quoted);
  const std::size_t first_bad = bad_text.find(too_big);  // at bad.size() / 2
  // The line is one more than the number of line feeds before the number. Pieces further on may
  // fail sooner, but the earliest place in the text must be the one reported.
  const std::string bad_line =
      "bad.def: line " +
      std::to_string(1 +
                     std::count(bad_text.begin(), bad_text.begin() + first_bad, '\n')) +
      ": number does not fit";
  for (const Syntax syntax : {Syntax::subset, Syntax::full}) {
    for (const std::string* t : {&text, &quoted_text}) {
      const DefFile one = parse_def_text(*t, "t.def", syntax, 1);
      // 200000 records with 50000 repeated names leave 150000 nets, and the quoted text has q
      // besides.
      ASSERT_EQ(one.nets.size(), t == &text ? 150000U : 150001U);
      for (const unsigned jobs : {2U, 4U, 8U}) {
        SCOPED_TRACE(jobs);
        EXPECT_TRUE(model_text(parse_def_text(*t, "t.def", syntax, jobs)) ==
                    model_text(one));
      }
    }
    for (const unsigned jobs : {1U, 4U, 8U}) {
      SCOPED_TRACE(jobs);
      EXPECT_THAT([&] { parse_def_text(bad_text, "bad.def", syntax, jobs); },
                  testing::ThrowsMessage<ReadError>(HasSubstr(bad_line)));
    }
  }
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// COMPONENTS and PINS bodies large enough to be read in pieces: the model is the one a
// single thread reads, with records written over several lines, a record that a match
// runs into from the line before, and names given again in later pieces.
TEST(DefParserTest, ComponentsAndPinsReadInPiecesBuildTheSameModel) {
  const std::string head =
      "DESIGN t ;\nUNITS DISTANCE MICRONS 1000 ;\nDIEAREA ( 0 0 ) ( 100 100 ) ;\n";
  std::string comps = "COMPONENTS 3 ;\n", pins = "PINS 3 ;\n";
  for (int i = 0; i < 200000; ++i) {
    // The first 30000 names come a second time at the end of the body, far from their first
    // records, so a replacement has to reach across pieces.
    const std::string n = std::to_string(i % 170000);
    if (i % 50 == 0) {  // over two lines
      comps += "- u" + n + " INVX1\n+ PLACED ( " + n + " 7 ) N ;\n";
    } else if (i % 50 == 1) {
      comps += "- u" + n + " BUFX1 + PLACED ( " + n + " 3 ) FN ;\n";
    } else {  // a match from this line takes the next line's '-' as its cell type
      comps += "- w" + n + ";\n- + PLACED ( 1 " + n + " ) S ;\n";
    }
    // Each pin takes two lines, so a cut at any line end, and not at a record, would part a pin
    // from its position.
    pins += "- p" + n + " + NET n" + n + " + DIRECTION INPUT\n  + PLACED ( " + n +
            " 0 ) N ;\n";
  }
  const std::string text =
      head + comps + "END COMPONENTS\n" + pins + "END PINS\nEND DESIGN\n";
  for (const Syntax syntax : {Syntax::subset, Syntax::full}) {
    const std::string one = model_text(parse_def_text(text, "t.def", syntax, 1));
    if (syntax == Syntax::subset) {
      // For i = 2 the lines are "- w2;" and "- + PLACED ( 1 2 ) S ;". The name runs up to white
      // space and becomes w2; with its semicolon, and the next line's dash becomes the cell type.
      // A cut between the two lines would lose this record although the second starts with a dash.
      EXPECT_NE(one.find("w2; - 1 2 S\n"), std::string::npos);
    }
    for (const unsigned jobs : {2U, 4U, 8U, 16U}) {
      SCOPED_TRACE(jobs);
      EXPECT_TRUE(model_text(parse_def_text(text, "t.def", syntax, jobs)) == one);
    }
  }
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// A text large enough for its first pass (comment blanking, line ends, the lines that
// may start statements) to run in parts on several threads: the model and the notes are
// those of one thread, with comment lines, CR LF and lone CR line ends and statements
// spread over the whole text.
TEST(DefParserTest, FirstPassInPartsFindsWhatOneThreadFinds) {
  std::string text =
      "DESIGN t ;\r\nUNITS DISTANCE MICRONS 1000 ;\r\nDIEAREA ( 0 0 ) ( 100 100 ) ;\r\n"
      "ROW r0 core 0 0 N ;\r\n";
  std::string comps = "COMPONENTS 1 ;\n";
  for (int i = 0; i < 900000; ++i) {
    const std::string n = std::to_string(i);
    // The three line ends alternate from record to record, so each part of the text holds all of
    // them, and a cut may also fall near the two bytes of a CR LF.
    const char* eol = i % 3 == 0 ? "\r\n" : (i % 3 == 1 ? "\n" : "\r");
    comps += "- u" + n + " INVX1 + PLACED ( " + n + " 7 ) N ;" + eol;
    // 997 leaves 1 when divided by 3, so successive comment lines end in turn with CR LF, LF and
    // CR: i = 0, 997 and 1994.
    if (i % 997 == 0)
      comps += std::string("  # - c") + n + " BUFX1 + PLACED ( 1 2 ) N ;" + eol;
    // Puts ROW lines in the middle of the long section, 100000 apart in y, so that parts far from
    // the start of the text have statement lines to find too.
    if (i % 50000 == 0)
      comps += "ROW r" + n + " core 0 " + std::to_string(i * 2) + " N ;\n";
  }
  text += comps +
          "END COMPONENTS\r\nPINS 1 ;\n- p + NET n + DIRECTION INPUT ;\n"
          "END PINS\nSPECIALNETS 1 ;\n- vdd ;\nEND SPECIALNETS\nNETS 1 ;\n"
          "- n ( PIN p ) ( u1 A ) ;\n# END NETS\nEND NETS\nEND DESIGN\n";
  // Guards the premise of the test: with a shorter text the first pass might not be split, and the
  // comparisons below would pass without testing it.
  ASSERT_GT(text.size(), std::size_t{33} << 20);
  for (const Syntax syntax : {Syntax::subset, Syntax::full}) {
    const DefFile one = parse_def_text(text, "t.def", syntax, 1);
    // None of the commented records and ROW lines may count as a component, and none of the 900000
    // records may be lost at a line end of another style.
    EXPECT_EQ(one.components.size(), 900000U);
    for (const unsigned jobs : {2U, 4U, 8U}) {
      SCOPED_TRACE(jobs);
      const DefFile many = parse_def_text(text, "t.def", syntax, jobs);
      EXPECT_TRUE(model_text(many) == model_text(one));
      // Compared by itself because model_text leaves the row height out.
      EXPECT_EQ(many.row_height, one.row_height);
    }
  }
}

}  // namespace
}  // namespace tavrin
