/*
 * Feeds netlist text and files to the parser and compares the resulting model, its notes or the
 * exact error message. Small texts fix the rules of the two syntaxes: the subset passes over what
 * it does not recognise, while the full syntax reads more constructs and counts skipped statements
 * in notes. A fixture with a temporary directory covers files, libraries and the order in which
 * failures are reported. Large generated bodies are then read with several job counts and
 * flattened to text, since neither the model nor the reported line may depend on the number of
 * jobs.
 */
#include "readers/netlist_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "readers/read_error.h"

namespace tavrin {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Syntax and job count stay at their defaults here. The name mem.v stands in for a path and is
// what error messages begin with.
NetlistFile parse(std::string text, std::string_view top = {}) {
  return parse_netlist_text(std::move(text), "mem.v", top);
}

// Takes any map whose entries unpack into a key and a value, and keeps the map's order, so the
// tests that use it check the order as well as the names.
std::vector<std::string> keys_of(const auto& map) {
  std::vector<std::string> out;
  for (const auto& [k, v] : map) out.emplace_back(k);
  return out;
}

ConnSegment seg(std::string_view net, long long hi, long long lo) {
  return {.net = net, .hi = hi, .lo = lo};
}
// Leaves hi and lo at their defaults, which is how a term without a select is expected to come
// back.
ConnSegment whole(std::string_view net) { return {.net = net}; }

// ---- connection values ----

struct ConnCase {
  const char* name;
  std::string_view raw;
  ConnValue expected;
  // GoogleTest finds this function when it prints a parameter and then shows the case name instead
  // of the raw bytes of the struct.
  friend void PrintTo(const ConnCase& c, std::ostream* os) { *os << c.name; }
};

// Text that is neither a name with a select nor a braced list is kept whole as a net name, so "bus
// [3]" with its blank is a name while "bus[3]" is a bit select. A braced list gives segments
// whatever it holds: "{net_a}" differs from "net_a", and "{}" is an empty list and not floating.
// Removing the outer braces of "{2{a}}" leaves the single term "2{a}".
const ConnCase CONN_CASES[] = {
    {"Empty", "", std::monostate{}},
    {"OnlyBlanks", " \n\t", std::monostate{}},
    {"PlainName", "net_a", std::string_view("net_a")},
    {"BitSelect", "bus[3]", ConnSegments{seg("bus", 3, 3)}},
    {"PartSelect", "bus[5:0]", ConnSegments{seg("bus", 5, 0)}},
    {"SpacedSelect", "bus[ 5 : 0 ]", ConnSegments{seg("bus", 5, 0)}},
    {"Concatenation", "{a[5:3], b[2:0], c}",
     ConnSegments{seg("a", 5, 3), seg("b", 2, 0), whole("c")}},
    {"EmptyTermsDropped", "{a, , b,}", ConnSegments{whole("a"), whole("b")}},
    {"EmptyConcatenation", "{}", ConnSegments{}},
    {"WholeNetInBraces", "{net_a}", ConnSegments{whole("net_a")}},
    {"ConstantIsANetName", "1'b0", std::string_view("1'b0")},
    {"SpaceBeforeSelectIsAName", "bus [3]", std::string_view("bus [3]")},
    {"ExpressionIsAName", "a & b", std::string_view("a & b")},
    {"LoneBrace", "{", std::string_view("{")},
    {"ReplicationTerm", "{2{a}}", ConnSegments{whole("2{a}")}},
};

class ConnValueTest : public testing::TestWithParam<ConnCase> {};

TEST_P(ConnValueTest, Parses) {
  EXPECT_EQ(parse_conn_value(GetParam().raw), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(NetlistParser,
                         ConnValueTest,
                         testing::ValuesIn(CONN_CASES),
                         [](const testing::TestParamInfo<ConnCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- declarations and statements ----

TEST(NetlistParserTest, ReadsPortsWiresInstancesAndAssigns) {
  const NetlistFile nf = parse(
      "module top (a, y);\n"
      "  input [7:0] a;\n"
      "  output y;\n"
      "  inout [0:7] pad;\n"
      "  wire w;\n"
      "  wire [3:0]bus;\n"
      "  INVX1 u1 (.A(net_a), .Y());\n"
      "  assign y = w;\n"
      "endmodule\n");
  const NetlistModel& top = nf.top();
  EXPECT_EQ(nf.top_name, "top");
  // The header lists a and y alone, yet pad is a port too: in this syntax ports come from the
  // declarations in the body.
  EXPECT_THAT(keys_of(top.ports), ElementsAre("a", "y", "pad"));
  EXPECT_EQ(top.ports.at("a").width, 8);
  EXPECT_EQ(top.ports.at("a").direction, "input");
  EXPECT_EQ(top.ports.at("pad").width, 8);
  EXPECT_EQ(top.ports.at("pad").direction, "inout");
  EXPECT_THAT(keys_of(top.wires), ElementsAre("w", "bus"));
  EXPECT_EQ(top.net_width("bus"), 4);
  // net_width answers for ports as well as wires, and gives no value for a name that is neither.
  EXPECT_EQ(top.net_width("a"), 8);
  EXPECT_EQ(top.net_width("nope"), std::nullopt);
  ASSERT_EQ(top.instances.size(), 1u);
  const Instance& u1 = top.instances[0];
  EXPECT_EQ(u1.inst_type, "INVX1");
  EXPECT_EQ(u1.inst_name, "u1");
  EXPECT_EQ(u1.line, 7);
  EXPECT_THAT(keys_of(u1.connections), ElementsAre("A", "Y"));
  EXPECT_EQ(u1.connections.at("A"), ConnValue(std::string_view("net_a")));
  EXPECT_TRUE(is_floating(u1.connections.at("Y")));
  ASSERT_EQ(top.assigns.size(), 1u);
  EXPECT_EQ(top.assigns[0].lhs, "y");
  EXPECT_EQ(top.assigns[0].rhs, "w");
  EXPECT_EQ(top.assigns[0].line, 8);
}

TEST(NetlistParserTest, OnlyOneNameDeclarationsWithoutNetTypeAreRecognised) {
  // Of the five port lines only "input e ;" is taken: the others have two names, a net type, or no
  // blank between the keyword and the range. An assign is kept when both sides are bare names, so
  // the expression, the select and the constant are passed over, while "s=t" needs no blanks.
  const NetlistFile nf = parse(
      "module m (a, b);\n"
      "  input a, b;\n"
      "  input wire c;\n"
      "  output reg q;\n"
      "  input[3:0] d;\n"
      "  input e ;\n"
      "  wire f, g;\n"
      "  assign y = a & b;\n"
      "  assign z = bus[3];\n"
      "  assign k = 1'b0;\n"
      "  assign s=t;\n"
      "endmodule");
  EXPECT_THAT(keys_of(nf.top().ports), ElementsAre("e"));
  EXPECT_TRUE(nf.top().wires.empty());
  ASSERT_EQ(nf.top().assigns.size(), 1u);
  EXPECT_EQ(nf.top().assigns[0].lhs, "s");
}

TEST(NetlistParserTest, AnsiHeaderGivesNoPorts) {
  const NetlistFile nf =
      parse("module m (input a, output y);\n  BUF b (.A(a), .Y(y));\nendmodule");
  // Directions inside the header are not read in this syntax, but the body after such a header
  // still is.
  EXPECT_TRUE(nf.top().ports.empty());
  EXPECT_EQ(nf.top().instances.size(), 1u);
}

TEST(NetlistParserTest, HeaderWithoutParenthesesIsNotAModule) {
  EXPECT_THROW(parse("module m;\n input a;\nendmodule\n"), ReadError);
}

TEST(NetlistParserTest, LineNumbersCountFromTheTypeWord) {
  const NetlistFile nf = parse(
      "module top (a);\n"            // 1
      "  // a comment line\n"        // 2
      "\n"                           // 3
      "  INV u1 (.A(a));\n"          // 4
      "  /* three\n"                 // 5
      "     line\n"                  // 6
      "     comment */\n"            // 7
      "  INV u2 (.A(a));\n"          // 8
      "  INV\n"                      // 9
      "    u3\n"                     // 10
      "    (.A(a)\n"                 // 11
      "    ) ;\n"                    // 12
      "  /* x */ INV u4 (.A(a));\n"  // 13
      "endmodule\n");
  std::vector<int> lines;
  for (const Instance& i : nf.top().instances) lines.push_back(i.line);
  EXPECT_THAT(lines, ElementsAre(4, 8, 9, 13));
}

TEST(NetlistParserTest, CrAndCrLfLineEndsCountOnce) {
  for (std::string_view eol : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(eol)));
    std::string text;
    for (std::string_view line :
         {"module top (a);", "", "  INV u1 (.A(a));", "  assign b = a;", "endmodule"}) {
      text += line;
      text += eol;
    }
    const NetlistFile nf = parse(text);
    ASSERT_EQ(nf.top().instances.size(), 1u);
    EXPECT_EQ(nf.top().instances[0].line, 3);
    ASSERT_EQ(nf.top().assigns.size(), 1u);
    EXPECT_EQ(nf.top().assigns[0].line, 4);
  }
}

TEST(NetlistParserTest, BodyStartCountsAsLineStart) {
  const NetlistFile nf =
      parse("module top (a); INV u1 (.A(a)); INV u2 (.A(a));\nendmodule");
  // In this syntax an instance is recognised at the start of a line. The place right after the
  // header counts as one, so u1 is found, but u2 follows another statement on the same line and is
  // passed over.
  ASSERT_EQ(nf.top().instances.size(), 1u);
  EXPECT_EQ(nf.top().instances[0].inst_name, "u1");
  EXPECT_EQ(nf.top().instances[0].line, 1);
}

TEST(NetlistParserTest, KeywordStatementsAreNotInstances) {
  const NetlistFile nf = parse(
      "module top (a);\n"
      "  wire w (x);\n"
      "  assign q (y);\n"
      "  INV #(1) u0 (.A(a));\n"
      "  INV u1 (a, b);\n"
      "endmodule");
  // "wire w (x);" has the shape of an instance of type wire, so the keywords have to be ruled out
  // as types. The parameter list keeps u0 from being recognised, and u1 with positional
  // connections stays as an instance without pins.
  ASSERT_EQ(nf.top().instances.size(), 1u);
  EXPECT_EQ(nf.top().instances[0].inst_name, "u1");
  EXPECT_TRUE(nf.top().instances[0].connections.empty());
}

// A `;` that no `)` comes before does not end the connections, nor does a `)` that no
// `;` follows; a `)` before blanks and line ends and then a `;` does.
TEST(NetlistParserTest, ConnectionTextEndsAtFirstParenFollowedBySemicolon) {
  const NetlistFile nf = parse(
      "module top (a);\n"
      "  INV u1 (.A(x), .B(y)) ; INV u2 (.C(z));\n"
      "  INV u3 ( .A ( p ) ,\n .Y( {q[1], r} ) );\n"
      "  INV u4 (.A(x;), .B(y)\n\t )\n ;\n"
      "  INV u5 (.A(c); .Y(d));\n"
      "  INV u6 (;.A(e));\n"
      "endmodule");
  const auto& insts = nf.top().instances;
  // Five instances remain because u2 shares a line with u1 and is not read. In u4 the first ")" is
  // followed by a comma, the second by blanks and another ")", and the third by a line end and
  // ";", so the text ends there and the ";" after x stays in the value.
  ASSERT_EQ(insts.size(), 5u);
  EXPECT_THAT(keys_of(insts[0].connections), ElementsAre("A", "B"));
  EXPECT_EQ(insts[1].inst_name, "u3");
  EXPECT_EQ(insts[1].connections.at("A"), ConnValue(std::string_view("p")));
  EXPECT_EQ(insts[1].connections.at("Y"),
            ConnValue(ConnSegments{seg("q", 1, 1), whole("r")}));
  EXPECT_EQ(insts[2].connections.at("A"), ConnValue(std::string_view("x;")));
  EXPECT_THAT(keys_of(insts[2].connections), ElementsAre("A", "B"));
  EXPECT_TRUE(insts[3].connections.empty());  // ends at "c);": ".A(c" is no connection
  EXPECT_THAT(keys_of(insts[4].connections), ElementsAre("A"));
}

TEST(NetlistParserTest, PinNamedTwiceKeepsFirstPositionAndLaterValue) {
  const NetlistFile nf =
      parse("module top (a);\n INV u1 (.A(x), .Y(y), .A());\nendmodule");
  const Instance& u1 = nf.top().instances[0];
  EXPECT_THAT(keys_of(u1.connections), ElementsAre("A", "Y"));
  // The later value wins even when it is empty, so the net x is dropped and the pin floats.
  EXPECT_TRUE(is_floating(u1.connections.at("A")));
}

// Both syntaxes, on instances with fewer, as many and more distinct pins than are
// searched one by one: a repeated pin (the first, the last, one written again after the
// instance has grown past that count) keeps its first position and the later value.
class PinNamedTwiceAtAnyCountTest
    : public testing::TestWithParam<std::tuple<Syntax, int>> {};

TEST_P(PinNamedTwiceAtAnyCountTest, KeepsFirstPositionAndLaterValue) {
  const auto [syntax, distinct] = GetParam();
  std::string pins;
  std::vector<std::string> expected_pins;
  for (int i = 0; i < distinct; ++i) {
    pins += ".P" + std::to_string(i) + "(n" + std::to_string(i) + "), ";
    expected_pins.push_back("P" + std::to_string(i));
  }
  const std::string last = "P" + std::to_string(distinct - 1);
  // After the distinct pins, P0 and the last pin are named again, Z is new, and then P0 and Z come
  // once more. With 15 distinct pins Z is the sixteenth, so the last two repeats are looked up
  // after the instance has grown past the linear search.
  pins += ".P0(r0), ." + last + "(rl), .Z(z), .P0(r00), .Z()";
  expected_pins.push_back("Z");
  const NetlistFile nf = parse_netlist_text(
      "module top (a);\n  CELL u (" + pins + ");\nendmodule\n", "mem.v", {}, {}, syntax);
  ASSERT_EQ(nf.top().instances.size(), 1u);
  const PinConnections& c = nf.top().instances[0].connections;
  EXPECT_EQ(keys_of(c), expected_pins);
  EXPECT_EQ(c.at("P0"), ConnValue(std::string_view("r00")));
  EXPECT_EQ(c.at(last), ConnValue(std::string_view("rl")));
  EXPECT_TRUE(is_floating(c.at("Z")));
  // With two distinct pins P1 is also the last one and already carries "rl", so its first value
  // can be checked only from three pins on.
  if (distinct > 2) {
    EXPECT_EQ(c.at("P1"), ConnValue(std::string_view("n1")));
  }
}

INSTANTIATE_TEST_SUITE_P(NetlistParser,
                         PinNamedTwiceAtAnyCountTest,
                         testing::Combine(testing::Values(Syntax::subset, Syntax::full),
                                          testing::Values(2, 14, 15, 16, 17, 18, 40)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == Syntax::full
                                                  ? "Full"
                                                  : "Subset") +
                                  std::to_string(std::get<1>(info.param));
                         });

TEST(NetlistParserTest, DuplicateModuleTakesLaterBodyAtFirstPosition) {
  const NetlistFile nf = parse(
      "module a (x); input x; endmodule\n"
      "module b (x); endmodule\n"
      "module a (y);\n output y;\nendmodule\n");
  EXPECT_THAT(keys_of(nf.modules), ElementsAre("a", "b"));
  // The port x of the first body is gone: the later body replaces the earlier one whole, while the
  // name keeps its place before b.
  EXPECT_THAT(keys_of(nf.modules.at("a").ports), ElementsAre("y"));
}

TEST(NetlistParserTest, UnterminatedBlockCommentIsText) {
  // An opener without its close starts no comment, so the module behind it is read as usual.
  EXPECT_TRUE(parse("/* module a (x); endmodule").modules.contains("a"));
}

TEST(NetlistParserTest, BlockCommentHoldingLineCommentMarkerEndsAtItsClose) {
  const NetlistFile nf = parse(
      "/* generated: see http://host/x */\n"
      "module top (a);\n"
      "  INV u1 (.A(a)); /* u2 below is real */\n"
      "  INV u2 (.A(a));\n"
      "endmodule\n");
  ASSERT_EQ(nf.top().instances.size(), 2u);
  EXPECT_EQ(nf.top().instances[1].line, 4);
}

struct TopCase {
  const char* name;
  std::string_view text;
  // Empty means that no top is asked for and the parser chooses.
  std::string_view requested;
  std::string_view expected;
  friend void PrintTo(const TopCase& c, std::ostream* os) { *os << c.name; }
};

// The candidates are the modules that no module instantiates. Among them the one with the most
// instances wins, 5 against 3 in the second case, and a tie goes to the earlier one. When each
// module is instantiated, all of them are candidates, so b with two instances beats a with one. A
// request decides only if it names a module that exists.
const TopCase TOP_CASES[] = {
    {"Uninstantiated",
     "module leaf (a); endmodule\n"
     "module mid (a); leaf l (.a(x)); endmodule\n"
     "module top (a); mid m1 (.a(x)); mid m2 (.a(x)); leaf l (.a(x)); endmodule",
     "", "top"},
    {"MostInstancesAmongCandidates",
     "module a (p);\n X x1 ();\n X x2 ();\n X x3 ();\nendmodule\n"
     "module b (p);\n X x1 ();\n X x2 ();\n X x3 ();\n X x4 ();\n X x5 ();\nendmodule",
     "", "b"},
    {"TieGoesToEarlier",
     "module a (p);\n X x1 ();\n X x2 ();\nendmodule\n"
     "module b (p);\n X x1 ();\n X x2 ();\nendmodule",
     "", "a"},
    {"EveryModuleInstantiated",
     "module a (p); b u (); endmodule\n"
     "module b (p);\n a u1 ();\n a u2 ();\nendmodule",
     "", "b"},
    {"RequestedName", "module a (p); X x (); endmodule\nmodule b (p); endmodule", "b",
     "b"},
    {"UnknownRequestIgnored", "module a (p); X x (); endmodule\nmodule b (p); endmodule",
     "zz", "a"},
};

class TopChoiceTest : public testing::TestWithParam<TopCase> {};

TEST_P(TopChoiceTest, ChoosesTop) {
  EXPECT_EQ(parse(std::string(GetParam().text), GetParam().requested).top_name,
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(NetlistParser,
                         TopChoiceTest,
                         testing::ValuesIn(TOP_CASES),
                         [](const testing::TestParamInfo<TopCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- files, libraries and failures ----

class NetlistFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The test name in the path keeps the directories of different tests apart, so tests running
    // at the same time in separate processes do not remove each other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("tavrin_netlist_test_" +
            std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    // Binary mode writes line ends and odd bytes unchanged. The stream is a temporary, so it is
    // closed at the end of this statement and the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::filesystem::path dir_;
};

constexpr std::string_view LIB =
    "library (lib) { cell (INVX1) { pin (A) { direction : input; } "
    "pin (Y) { direction : output; function : \"!A\"; } } "
    "cell (SPARE) { pin (Z) { direction : output; } } }";

TEST_F(NetlistFileTest, LibraryCellsFollowFileModulesAndNeverOverrideThem) {
  const std::string lib = write("a.lib", std::string(LIB));
  const std::string lib2 =
      write("b.lib",
            "library (two) { cell (SPARE) { pin (Q) { direction : output; } }"
            " cell (BUF) { pin (A) { direction : input; } } }");
  const std::string v =
      write("top.v",
            "module INVX1 (A, Y);\n input A;\n output Y;\n output Extra;\nendmodule\n"
            "module top (a);\n input a;\n INVX1 u1 (.A(a), .Y(y));\nendmodule\n");
  const std::vector<std::string> libs{lib, lib2};
  const NetlistFile nf = parse_netlist_file(v, "", libs);
  // Modules of the file come first, then cells in library order, skipping names already present.
  // INVX1 therefore keeps the file's port Extra, and SPARE is the one from a.lib with pin Z, not
  // the one from b.lib with pin Q.
  EXPECT_THAT(keys_of(nf.modules), ElementsAre("INVX1", "top", "SPARE", "BUF"));
  EXPECT_THAT(keys_of(nf.modules.at("INVX1").ports), ElementsAre("A", "Y", "Extra"));
  EXPECT_THAT(keys_of(nf.modules.at("SPARE").ports), ElementsAre("Z"));
  // SPARE (a library cell with no instances) is a top candidate but has fewer instances.
  EXPECT_EQ(nf.top_name, "top");
  // The model stays valid when copied and the original is gone.
  NetlistFile copy;
  {
    const NetlistFile tmp = parse_netlist_file(v, "", libs);
    copy = tmp;
  }
  EXPECT_EQ(copy.modules.at("BUF").ports.at("A").direction, "input");
  EXPECT_EQ(copy.top().instances[0].inst_name, "u1");
}

TEST_F(NetlistFileTest, LibrariesReadOnceMergeAsLibraryPathsDo) {
  const std::string lib = write("a.lib", std::string(LIB));
  const std::string v = write(
      "top.v", "module top (a);\n input a;\n INVX1 u1 (.A(a), .Y(y));\nendmodule\n");
  const std::vector<std::string> paths{lib};
  // Gives back the libraries beside the netlist, so that a later read can be handed them instead
  // of their paths, as is done below.
  const NetlistRead read = read_netlist_with_libraries(v, "", paths);
  ASSERT_EQ(read.libraries.size(), 1u);
  EXPECT_THAT(keys_of(read.libraries[0]->cells), ElementsAre("INVX1", "SPARE"));
  EXPECT_THAT(keys_of(read.nf.modules), ElementsAre("top", "INVX1", "SPARE"));
  // The leaf modules view into the library handed back, not into a second copy.
  EXPECT_EQ(read.nf.modules.at("INVX1").module_name.data(),
            read.libraries[0]->cells.entry(0).first.data());

  // No library path is passed here; the leaf modules come from the libraries read above, and the
  // pointer check below shows that they are not copied.
  const NetlistFile given = parse_netlist_file(v, "", Syntax::subset, read.libraries);
  EXPECT_THAT(keys_of(given.modules), ElementsAre("top", "INVX1", "SPARE"));
  EXPECT_EQ(given.modules.at("INVX1").ports.at("Y").direction, "output");
  EXPECT_EQ(given.modules.at("INVX1").module_name.data(),
            read.libraries[0]->cells.entry(0).first.data());
  // `--top` may name a library cell, as with library paths.
  const NetlistFile text = parse_netlist_text("module top (a); endmodule", "t.v", "SPARE",
                                              Syntax::subset, read.libraries);
  EXPECT_EQ(text.top_name, "SPARE");
}

// A netlist failure is reported before any library failure, whichever reader is used.
TEST_F(NetlistFileTest, NetlistFailureComesBeforeLibraryFailure) {
  const std::string good = write("good.v", "module top (a);\n input a;\nendmodule\n");
  const std::string no_module = write("none.v", "// nothing\n");
  const std::string missing_v = (dir_ / "missing.v").string();
  const std::string lib = write("a.lib", std::string(LIB));
  const std::string bad_lib = write("bad.lib", "library (l) { cell (X) {");
  const std::string missing_lib = (dir_ / "missing.lib").string();
  const struct {
    const char* name;
    std::string netlist;
    std::vector<std::string> libs;
    std::string message;
  } cases[] = {
      {"MissingBoth", missing_v, {missing_lib}, missing_v + ": no such file"},
      {"NoModuleAndBadLibrary",
       no_module,
       {bad_lib},
       no_module + ": no 'module NAME (...); ... endmodule' blocks found"},
      {"MissingNetlistBadLibrary", missing_v, {bad_lib}, missing_v + ": no such file"},
      {"MissingLibrary", good, {lib, missing_lib}, missing_lib + ": no such file"},
      {"FirstBadLibraryWins",
       good,
       {bad_lib, missing_lib},
       bad_lib + ": unbalanced braces in .lib file"},
  };
  // With several jobs a bad library may well be found before the netlist has been read, yet the
  // netlist's failure must still be the one thrown. Among libraries, their order in the list
  // decides, not which failed first in time.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With two jobs or more the libraries are read ahead on a thread of their own.
    for (const unsigned jobs : {1u, 2u, 8u}) {
      for (const bool with_libraries : {false, true}) {
        try {
          if (with_libraries) {
            read_netlist_with_libraries(c.netlist, "", c.libs, Syntax::subset, jobs);
          } else {
            parse_netlist_file(c.netlist, "", c.libs, Syntax::subset, jobs);
          }
          ADD_FAILURE() << "no failure, " << jobs << " jobs";
        } catch (const ReadError& e) {
          // The expected message is a std::string, so this compares the characters and not two
          // pointers.
          EXPECT_EQ(e.what(), c.message) << jobs << " jobs";
        }
      }
    }
  }
}

TEST_F(NetlistFileTest, LibraryNotesFollowTheNetlistNotesOnce) {
  const std::string lib =
      write("n.lib",
            "library (l) { cell (ICG) { statetable (\"CK E\", \"IQ\") { } "
            "pin (GCK) { direction : output; } } }");
  const std::string v =
      write("top.v", "module top (a);\n input a;\n always @(a) begin end\nendmodule\n");
  const std::string note =
      "note: " + lib +
      ": 1 statetable group(s) skipped: unsupported (their cells are not read as "
      "flip-flops or latches)";
  // The same library is listed twice, and its note must still appear once.
  const std::vector<std::string> twice{lib, lib};
  const NetlistFile nf = parse_netlist_file(v, "", twice, Syntax::full);
  EXPECT_THAT(nf.notes,
              ElementsAre("note: 1 statement skipped in module 'top': unsupported "
                          "'always' (1)",
                          note));
  for (const unsigned jobs : {1u, 2u}) {
    const NetlistRead read =
        read_netlist_with_libraries(v, "", twice, Syntax::full, jobs);
    EXPECT_EQ(read.nf.notes, nf.notes) << jobs << " jobs";
  }
  const NetlistRead read = read_netlist_with_libraries(v, "", twice, Syntax::full);
  // Libraries read earlier bring their notes with them, so a read that is handed them reports the
  // same notes as one that opens the paths.
  EXPECT_EQ(parse_netlist_file(v, "", Syntax::full, read.libraries).notes, nf.notes);
}

struct FailCase {
  const char* name;
  std::string text;
  const char* message_part;
  [[maybe_unused]] friend void PrintTo(const FailCase& c, std::ostream* os) {
    *os << c.name;
  }
};

TEST_F(NetlistFileTest, BadInputGivesClearMessages) {
  // The length 14 is given for the junk case because its first byte is NUL, which would end a
  // plain literal at once and leave an empty text.
  const FailCase cases[] = {
      {"Empty", "", "no 'module NAME (...); ... endmodule' blocks found"},
      {"OnlyComments", "// module a (x); endmodule\n/* module b (y); endmodule */",
       "no 'module NAME (...); ... endmodule' blocks found"},
      {"BinaryJunk", std::string("\x00\xff\xfe(module\x01;)\x80", 14),
       "no 'module NAME (...); ... endmodule' blocks found"},
      {"NoEndmodule", "module a (x);\n input x;\n", "no 'module NAME"},
      {"UnterminatedHeader", "module a (x\n input x;\nendmodule", "no 'module NAME"},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write("bad.v", c.text);
    try {
      // The library path does not exist either, so a message that starts with the netlist's path
      // also shows that the netlist is judged first.
      parse_netlist_file(path, "", std::vector<std::string>{"/nonexistent.lib"});
      ADD_FAILURE() << "no failure";
    } catch (const ReadError& e) {
      // Searching backwards from position 0 can match nowhere else, so the result 0 means that the
      // message starts with the path.
      EXPECT_EQ(std::string(e.what()).rfind(path + ": ", 0), 0u) << e.what();
      EXPECT_THAT(e.what(), HasSubstr(c.message_part));
    }
  }
}

TEST_F(NetlistFileTest, UnreadablePathsNameThePath) {
  // The first path exists but is a directory, so it gets past a plain test for existence and must
  // be refused on reading.
  for (const std::string& path : {dir_.string(), (dir_ / "missing.v").string()}) {
    SCOPED_TRACE(path);
    try {
      parse_netlist_file(path);
      ADD_FAILURE() << "no failure";
    } catch (const ReadError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(path + ": ", 0), 0u) << e.what();
    }
  }
  const std::string v = write("ok.v", "module a (x); endmodule");
  EXPECT_THROW(parse_netlist_file(v, "", std::vector<std::string>{dir_.string()}),
               ReadError);
}

// Everything a model holds, one line per item.
std::string dump(const NetlistFile& nf) {
  // Ranges, the segments of assigns and the notes are not written, so a test that depends on them
  // compares them separately, as the one for large bodies does with the notes.
  std::ostringstream out;
  for (const auto& [name, m] : nf.modules) {
    out << "module " << name << " " << m.module_name << "\n";
    for (const auto& [key, port] : m.ports)
      out << " port " << key << " " << port.name << " " << port.direction << " "
          << port.width << "\n";
    for (const auto& [wire, width] : m.wires)
      out << " wire " << wire << " " << width << "\n";
    for (const Instance& inst : m.instances) {
      out << " inst " << inst.inst_type << " " << inst.inst_name << " @" << inst.line;
      for (const auto& [pin, value] : inst.connections) {
        out << " " << pin << "=";
        PrintTo(value, &out);
      }
      out << "\n";
    }
    for (const Assign& a : m.assigns)
      out << " assign " << a.lhs << " " << a.rhs << " @" << a.line << "\n";
  }
  return out.str();
}

// "" when `a` and `b` are equal, else their first differing lines.
std::string first_difference(const std::string& a, const std::string& b) {
  std::istringstream in_a(a);
  std::istringstream in_b(b);
  std::string line_a;
  std::string line_b;
  for (int n = 1;; ++n) {
    // Both streams are read before either result is looked at, which keeps them on the same line
    // number. If one text ends earlier, that counts as a difference too.
    const bool more_a = static_cast<bool>(std::getline(in_a, line_a));
    const bool more_b = static_cast<bool>(std::getline(in_b, line_b));
    if (!more_a && !more_b)
      return "";
    if (more_a != more_b || line_a != line_b)
      return "line " + std::to_string(n) + ": '" + line_a + "' vs '" + line_b + "'";
  }
}

TEST_F(NetlistFileTest, LargeFileGivesTheModelOfItsText) {
  // Large enough that the text is given back in several steps as it is read; assigns
  // far apart and comments check that lines are still counted right afterwards.
  std::string text =
      "// generated\nmodule BUF (A, Y);\n input A;\n output Y;\nendmodule\n";
  text += "module top (a, y);\n input a;\n output [3:0] y;\n assign y0 = a;\n";
  for (int i = 0; i < 200000; ++i) {
    const std::string n = std::to_string(i);
    text += " wire n" + n + "; /* w */\n BUF u" + n + " (.A(n" + n + "),\n   .Y({n" + n +
            "[1], m" + n + "}));  // " + n + "\n";
    if (i % 50000 == 49999)
      text += " assign a" + n + " = n" + n + ";\n";
  }
  text += "endmodule\nmodule after (b);\n input b;\n BUF v (.A(b));\nendmodule\n";
  // Guards the test itself: if the generated text shrank, the stepwise release of the text might
  // no longer take place and the comparison would prove little.
  ASSERT_GT(text.size(), std::size_t{12} << 20);
  const std::string path = write("large.v", text);
  const std::string expected = dump(parse_netlist_text(text, "mem.v", ""));
  NetlistFile nf = parse_netlist_file(path, "", {});
  EXPECT_EQ(first_difference(dump(nf), expected), "");
  const Instance& last = nf.top().instances.back();
  EXPECT_EQ(last.inst_name, "u199999");
  // Three lines per instance from line 10 on, and an assign after every 50000.
  EXPECT_EQ(last.line, 11 + 3 * 199999 + 3);
  EXPECT_EQ(nf.top().assigns.back().line, 11 + 3 * 199999 + 3 + 2);
  // Dropping the wires leaves the rest readable.
  nf.drop_wires();
  EXPECT_TRUE(nf.top().wires.empty());
  // Names and connections must not live in what drop_wires frees, so they are read again after the
  // call.
  EXPECT_EQ(nf.top().instances[7].connections.at("A"), ConnValue("n7"));
  EXPECT_EQ(nf.modules.at("after").instances.at(0).line, 11 + 3 * 199999 + 3 + 6);
}

TEST(NetlistParserTest, HugeAndDeeplyNestedInputsStayLinear) {
  const std::string long_name(1 << 20, 'n');
  NetlistFile nf =
      parse("module top (a);\n INV u1 (.A(" + long_name + "));\nendmodule\n");
  EXPECT_EQ(nf.top().instances[0].connections.at("A"),
            ConnValue(std::string_view(long_name)));
  EXPECT_THROW(parse("module " + long_name), ReadError);
  // Many unterminated openers of every kind, then one real module.
  std::string junk;
  // Each opener could set off a search to the end of the text, and 100000 such searches would take
  // quadratic time. No time limit is asserted, so a loss of linear behaviour shows as a test that
  // takes very long.
  for (int i = 0; i < 100000; ++i) junk += "module m (( /* {{ [ .A( \n\n";
  nf = parse(junk + "); endmodule module real (x); endmodule");
  EXPECT_TRUE(nf.modules.contains("m"));
  EXPECT_THROW(parse(std::string(200000, '(') + std::string(200000, '\n')), ReadError);
}

// ---- full syntax ----

NetlistFile parse_full(std::string text) {
  return parse_netlist_text(std::move(text), "mem.v", {}, {}, Syntax::full);
}

// One construct per case: a module `top` holding `body`, and what its single instance
// `u` (if any) connects on pin A.
struct FullConnCase {
  const char* name;
  // Placed on the second line of the module, between the header and endmodule.
  std::string_view body;
  ConnValue expected;
  friend void PrintTo(const FullConnCase& c, std::ostream* os) { *os << c.name; }
};

// An escaped name runs to the next blank, so "\\a.b[1] " is one name with brackets in it, while
// "\\b.x [2]" is bit 2 of a net. The backslash is dropped when the rest is a simple name, so
// "\\net_a " equals net_a. Constants name no net: "1'b0" gives an empty list, which is not the
// same as floating, and a concatenation simply loses its constant term.
const FullConnCase FULL_CONN_CASES[] = {
    {"PlainName", "INV u (.A(net_a));", std::string_view("net_a")},
    {"Floating", "INV u (.A( ));", std::monostate{}},
    {"EscapedNameKeepsBackslash", "INV u (.A(\\a.b[1] ));", std::string_view("\\a.b[1]")},
    {"EscapedSimpleNameIsThePlainName", "INV u (.A(\\net_a ));",
     std::string_view("net_a")},
    {"BitSelect", "INV u (.A(bus[3]));", ConnSegments{seg("bus", 3, 3)}},
    {"SpacedSelect", "INV u (.A(bus [ 5 : 2 ]));", ConnSegments{seg("bus", 5, 2)}},
    {"SelectOfEscapedName", "INV u (.A(\\b.x [2]));", ConnSegments{seg("\\b.x", 2, 2)}},
    {"EscapedNameHoldsCommentOpeners", "INV u (.A(\\a//b/*c )); // note",
     std::string_view("\\a//b/*c")},
    {"StringHoldsCommentOpener", "(* src = \"x.v://3\" *) INV u (.A(n)); /* c */",
     std::string_view("n")},
    {"Concatenation", "INV u (.A({a[5:3], 2'b01, c}));",
     ConnSegments{seg("a", 5, 3), whole("c")}},
    {"ConstantNamesNoNet", "INV u (.A(1'b0));", ConnSegments{}},
    {"HexConstantNamesNoNet", "INV u (.A('h3F));", ConnSegments{}},
    {"ExpressionGivesItsNames", "INV u (.A(a & ~b));",
     ConnSegments{whole("a"), whole("b")}},
    {"AttributesIgnored", "(* keep *) INV (* x = 1 *) u (.A((* y *) n));",
     std::string_view("n")},
    {"ParameterisedInstance", "INV #(.W(4)) u (.A(n));", std::string_view("n")},
    {"DollarInNames", "INV u (.A(n$1));", std::string_view("n$1")},
    {"PinNamedTwiceTakesLaterValue", "INV u (.A(a), .Y(y), .A(b));",
     std::string_view("b")},
};

class FullConnTest : public testing::TestWithParam<FullConnCase> {};

TEST_P(FullConnTest, Reads) {
  const NetlistFile nf =
      parse_full("module top (a);\n" + std::string(GetParam().body) + "\nendmodule\n");
  ASSERT_EQ(nf.top().instances.size(), 1u);
  EXPECT_EQ(nf.top().instances[0].connections.at("A"), GetParam().expected);
  // No notes means that attributes, parameters and expressions were read as part of the instance
  // and not skipped as unsupported statements.
  EXPECT_THAT(nf.notes, IsEmpty());
  EXPECT_EQ(nf.syntax, Syntax::full);
}

INSTANTIATE_TEST_SUITE_P(NetlistParser,
                         FullConnTest,
                         testing::ValuesIn(FULL_CONN_CASES),
                         [](const testing::TestParamInfo<FullConnCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(NetlistParserFullTest, DeclarationsWithSeveralNamesNetTypesAndRanges) {
  const NetlistFile nf = parse_full(
      "module top (a, b, c, q, d);\n"
      "  input a, b, \\c ;\n"
      "  output reg [3:0] q;\n"
      "  input wire [0:7] d;\n"
      "  wire [7:0] w1, w2;\n"
      "  logic l;\n"
      "  reg \\r[0] ;\n"
      "  INV u (.A(a));\n"
      "endmodule\n");
  const NetlistModel& top = nf.top();
  EXPECT_THAT(keys_of(top.ports), ElementsAre("a", "b", "c", "q", "d"));
  EXPECT_EQ(top.ports.at("q").direction, "output");
  EXPECT_EQ(top.ports.at("q").width, 4);
  EXPECT_EQ(top.ports.at("d").width, 8);
  // The name after the backslash in "\\r[0] " is not a simple one, so it keeps its backslash,
  // unlike the port c above.
  EXPECT_THAT(keys_of(top.wires), ElementsAre("w1", "w2", "l", "\\r[0]"));
  EXPECT_EQ(top.net_width("w2"), 8);
  ASSERT_NE(top.ranges.find("d"), nullptr);
  EXPECT_EQ(top.ranges.find("d")->msb, 0);
  EXPECT_EQ(top.ranges.find("d")->lsb, 7);
  // A range is kept only for names declared with one; a has none, though it is a port.
  EXPECT_EQ(top.ranges.find("a"), nullptr);
}

TEST(NetlistParserFullTest, AnsiHeaderDeclaresPorts) {
  const NetlistFile nf = parse_full(
      "module top (input [3:0] a, b, output wire y);\n"
      "  INV u (.A(a));\n"
      "endmodule\n");
  EXPECT_THAT(keys_of(nf.top().ports), ElementsAre("a", "b", "y"));
  // b takes over both the direction and the range written before a, while y comes after a new
  // direction and starts afresh.
  EXPECT_EQ(nf.top().ports.at("b").width, 4);
  EXPECT_EQ(nf.top().ports.at("y").direction, "output");
}

TEST(NetlistParserFullTest, AssignsKeepTheirTextAndNetTerms) {
  const NetlistFile nf = parse_full(
      "module top (y);\n"
      "  output [3:0] y;\n"
      "  assign y[0] = 1'b0, y[1] = a[2];\n"
      "  assign\n  y[3:2] = {b, 'h3};\n"
      "  wire z = c & d;\n"
      "  supply1 vdd;\n"
      "endmodule\n");
  const auto& assigns = nf.top().assigns;
  // The first statement gives two assigns, one for each pair between commas. The wire with a value
  // and the supply1 net each give one as well, which makes five.
  ASSERT_EQ(assigns.size(), 5u);
  EXPECT_EQ(assigns[0].lhs, "y[0]");
  EXPECT_EQ(assigns[0].rhs, "1'b0");
  EXPECT_EQ(assigns[0].line, 3);
  EXPECT_THAT(assigns[0].lhs_segments, ElementsAre(seg("y", 0, 0)));
  EXPECT_THAT(assigns[0].rhs_segments, IsEmpty());
  EXPECT_THAT(assigns[1].rhs_segments, ElementsAre(seg("a", 2, 2)));
  EXPECT_EQ(assigns[2].lhs, "y[3:2]");
  EXPECT_EQ(assigns[2].rhs, "{b, 'h3}");
  EXPECT_EQ(assigns[2].line, 4);
  EXPECT_THAT(assigns[2].rhs_segments, ElementsAre(whole("b")));
  EXPECT_EQ(assigns[3].lhs, "z");
  EXPECT_THAT(assigns[3].rhs_segments, ElementsAre(whole("c"), whole("d")));
  EXPECT_EQ(assigns[4].lhs, "vdd");
  EXPECT_THAT(assigns[4].rhs_segments, IsEmpty());
}

TEST(NetlistParserFullTest, InstancesModulesAndLines) {
  const NetlistFile nf = parse_full(
      "module \\$paramod\\leaf (A);\n  input A;\nendmodule\n"
      "module top$1 (a);\n"
      "  \\$paramod\\leaf  u1 (.A(a)),\n"
      "    u2 (.A(b));\n"
      "\n"
      "  NAND2 \\u3[0]  (\n    .A(a),\n    .\\B (b)\n  );\n"
      "  TAP t ();\n"
      "endmodule\n");
  EXPECT_THAT(keys_of(nf.modules), ElementsAre("\\$paramod\\leaf", "top$1"));
  // The leaf is instantiated by top$1, so it is no candidate for the top.
  EXPECT_EQ(nf.top_name, "top$1");
  const auto& insts = nf.top().instances;
  ASSERT_EQ(insts.size(), 4u);
  EXPECT_EQ(insts[0].inst_type, "\\$paramod\\leaf");
  EXPECT_EQ(insts[1].inst_name, "u2");
  EXPECT_EQ(insts[1].line, 5);
  EXPECT_EQ(insts[2].inst_name, "\\u3[0]");
  EXPECT_EQ(insts[2].line, 8);
  EXPECT_THAT(keys_of(insts[2].connections), ElementsAre("A", "B"));
  EXPECT_THAT(keys_of(insts[3].connections), IsEmpty());
}

TEST(NetlistParserFullTest, WhatIsPassedOverIsCountedOncePerModule) {
  const NetlistFile nf = parse_full(
      "`timescale 1ns/1ps\n"
      "`define W 4\n"
      "module top (a);\n"
      "  parameter P = 2;\n"
      "  always @(posedge a) begin if (a) q <= 1; else q <= 0; end\n"
      "  always @(*) q2 = a;\n"
      "  INV u1 (a, b);\n"
      "  and g (y, a, b);\n"
      "  INV u2 (.A(a));\n"
      "endmodule\n"
      "module clean (a); input a; endmodule\n");
  // The five are one parameter, two always blocks, one instance with positional connections and
  // one gate. Statements inside an always block are not counted apart, `timescale is passed over
  // without a note, and the module clean gets none.
  EXPECT_THAT(nf.notes,
              ElementsAre("note: 5 statements skipped in module 'top': unsupported "
                          "'parameter' (1), 'always' (2), instances with positional "
                          "connections (1), 'and' (1)",
                          "note: 1 statement skipped in the file outside modules: "
                          "unsupported '`define' (1)"));
  // An instance with positional connections is counted as skipped and still kept in the model,
  // without pins, so u1 stands beside u2.
  ASSERT_EQ(nf.top().instances.size(), 2u);
  EXPECT_THAT(keys_of(nf.top().instances[0].connections), IsEmpty());
  EXPECT_EQ(nf.top().instances[1].inst_name, "u2");
}

TEST(NetlistParserFullTest, FileEndingInsideAModuleIsAnError) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"module leaf (a); input a; endmodule\nmodule top (a);\n  INV u (.A(a));\n",
       "mem.v: the file ends inside module 'top' (line 2): no 'endmodule'"},
      {"module a (x);\n\nmodule b (y); endmodule\n",
       "mem.v: module 'a' (line 1) has no 'endmodule' before line 3"},
      {"// nothing\n", "mem.v: no 'module NAME (...); ... endmodule' blocks found"},
  };
  for (const Case& c : cases) {
    try {
      parse_full(c.text);
      ADD_FAILURE() << c.text;
    } catch (const ReadError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // The default reader keeps passing over a module without its end.
  EXPECT_EQ(parse(cases[0].text).top_name, "leaf");
}

TEST(NetlistParserFullTest, AnyBytesEndCleanly) {
  const std::string inputs[] = {
      "module",
      "module m",
      "module m (",
      "module m (input",
      "module m (a); INV u (.A(",
      "module m; (* never closed",
      "module m; \\",
      "module m; assign = ;",
      "module m; INV u (.A(a)) .B; endmodule",
      "module m; wire [ ; endmodule",
      std::string("module m; \0 \xff endmodule", 23),  // the NUL byte included
      "module m; begin end end endmodule",
      "module m; INV u (.A({{{{(((a)))}}})); endmodule",
  };
  for (const std::string& text : inputs) {
    try {
      // Either a model or a ReadError is accepted for these texts; an exception of another type is
      // not caught here and fails the test.
      parse_full(text);
    } catch (const ReadError&) {
    }
  }
  // Many distinct unknown statements: counted in linear time, the note names a few.
  std::string junk = "module m;\n";
  for (int i = 0; i < 100000; ++i) junk += "kw" + std::to_string(i) + " = 1;\n";
  const NetlistFile nf = parse_full(junk + "endmodule\n");
  ASSERT_EQ(nf.notes.size(), 1u);
  EXPECT_THAT(nf.notes[0],
              testing::StartsWith("note: 100000 statements skipped in module "
                                  "'m': unsupported 'kw0' (1), 'kw1' (1)"));
  // The note lists the first twelve kinds, kw0 to kw11, and counts the rest: 100000 - 12 = 99988.
  // Without such a limit the note would grow with the input.
  EXPECT_THAT(nf.notes[0], testing::EndsWith(", 'kw11' (1) and 99988 other kinds"));
  std::string deep;
  // Reading nested blocks by one call per level would need 100000 stack frames here, so the depth
  // has to be handled without recursion of that kind.
  for (int i = 0; i < 100000; ++i) deep += "begin ";
  EXPECT_NO_THROW(
      parse_full("module m; " + deep + " INV u (.A(" + deep + ")); endmodule"));
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// A bit number is read exactly up to the largest long long and refused beyond it, never
// read as another number.
TEST(NetlistParserTest, BitNumbersBeyondTheLongLongRangeAreRefused) {
  // The largest long long is 2^63 - 1 and must come through exactly, so the check for overflow may
  // not refuse one step too early.
  const ConnSegment widest = parse_conn_term("a[9223372036854775807:0]");
  EXPECT_EQ(widest.hi, 9223372036854775807);
  // The first number is 2^63, one past the limit. The last is 2^64 + 1, which would turn into 1 if
  // it wrapped in 64 bits, and so would look like a valid bit.
  for (const std::string_view term :
       {"a[9223372036854775808]", "a[99999999999999999999:0]",
        "a[3:18446744073709551617]"}) {
    SCOPED_TRACE(term);
    EXPECT_THROW(parse_conn_term(term), BitNumberOutOfRange);
  }
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// A body of more than 8 MB: plain lines, statements across lines, and statements with
// a ';' at a line end inside them (a reader that cuts the body into parts there must
// read on from where the statement ends: the next line would be an instance of its
// own).
std::string large_netlist(int cells) {
  std::string text =
      "module B (A, Y);\n input A;\n output Y;\nendmodule\n"
      "module top (p0, q);\n input p0;\n output q;\n";
  for (int i = 0; i < cells; ++i) {
    const std::string k = std::to_string(i);
    switch (i % 5) {
      case 0:
        text += " wire n" + k + ";\n B u" + k + " (.A(p0), .Y(n" + k + "));\n";
        break;
      case 1:
        text += " B u" + k + " (\n   .A(n" + std::to_string(i - 1) + "),\n   .Y(m" + k +
                ")\n );\n";
        break;
      case 2:
        // The "B f" line stands inside the connections of the instance before it: no ")" is
        // followed by ";" until the end of its own line. Read from a cut after the lone ";", it
        // would pass for an instance f2 that the model must not hold. Four such statements in a
        // row make it likelier that a cut falls on one.
        for (const char* name : {" B u", " B v", " B w", " B x"})
          text +=
              name + k + " (.A(x" + k + "\n;\nB f" + k + " (.A(q)), .Y(z" + k + "));\n";
        break;
      case 3:
        // The net named here is the one on pin Y two cells earlier: for i = 3 it is m1.
        text += " assign a" + k + " = m" + std::to_string(i - 2) + ";\n";
        break;
      default:
        text += " B u" + k + " (.A(), .Y({b" + k + "[3:0], c}), .Z(d[" + k + "]));\n";
    }
  }
  return text + "endmodule\n";
}

TEST(NetlistParserTest, ALargeBodyGivesTheSameModelWhateverTheJobs) {
  const std::string text = large_netlist(250000);
  // Keeps the text well above the 8 MB named above; a smaller body might be read in one piece with
  // each job count, and the comparison would then say nothing.
  ASSERT_GT(text.size(), std::size_t{9} << 20);
  const NetlistFile one = parse_netlist_text(text, "big.v", {}, {}, Syntax::subset, 1);
  const std::string model = dump(one);
  // The last cell is i = 249999, and 249999 % 5 = 4 makes it a plain instance, so finding it shows
  // that the body was read to its end.
  EXPECT_THAT(model, HasSubstr(" inst B u249999 "));
  for (const unsigned jobs : {2u, 8u}) {
    const NetlistFile parts =
        parse_netlist_text(text, "big.v", {}, {}, Syntax::subset, jobs);
    EXPECT_EQ(first_difference(dump(parts), model), "") << jobs << " jobs";
    EXPECT_EQ(parts.notes, one.notes) << jobs << " jobs";
  }
}

// Reading `text` as big.v, on 1, 2 and 8 jobs, fails on the bit number
// 99999999999999999999 at `line`.
void expect_bit_number_too_large_at(const std::string& text, int line) {
  for (const unsigned jobs : {1u, 2u, 8u}) {
    try {
      parse_netlist_text(text, "big.v", {}, {}, Syntax::subset, jobs);
      ADD_FAILURE() << jobs << " jobs: no error";
    } catch (const ReadError& e) {
      // The whole message is compared, so the line has to be right even when the number sits in a
      // part that was read apart from the text before it.
      EXPECT_EQ(std::string(e.what()),
                "big.v: bit number 99999999999999999999 is too large "
                "(line " +
                    std::to_string(line) + ")")
          << jobs << " jobs";
    }
  }
}

TEST(NetlistParserTest, ABitNumberOutOfRangeLateInALargeBodyNamesItsLine) {
  std::string text = large_netlist(250000);
  // An index and not an iterator, because the insertion below may move the text; the index still
  // marks the start of the inserted line.
  const std::size_t end = text.rfind("endmodule");
  text.insert(end, " B bad (.A(w[99999999999999999999]));\n");
  // Counts the line ends before the inserted statement and adds 1, since lines are numbered from
  // 1.
  const int line =
      static_cast<int>(std::count(text.begin(), text.begin() + end, '\n')) + 1;
  expect_bit_number_too_large_at(text, line);
}

// With two jobs or more the wire map of a body of many declarations is filled on a
// thread of its own; a failure while blocks are still stored there stops that thread
// before the map goes (a sanitizer build sees the map freed under it otherwise).
TEST(NetlistParserTest, AFailureAmongManyWireDeclarationsIsReportedWhateverTheJobs) {
  std::string text = "module top (a);\n input a;\n";
  for (int i = 0; i < 60000; ++i) text += " wire w" + std::to_string(i) + ";\n";
  const int line = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
  text += " wire [99999999999999999999:0] big;\n";
  // More declarations follow the bad one, so the failure falls in the middle of the work and not
  // at its end.
  for (int i = 0; i < 60000; ++i) text += " wire v" + std::to_string(i) + ";\n";
  text += "endmodule\n";
  expect_bit_number_too_large_at(text, line);
}

}  // namespace
}  // namespace tavrin
