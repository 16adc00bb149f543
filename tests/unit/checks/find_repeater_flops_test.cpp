/*
 * Checks the feedthrough tracer from its parts upwards: cell classification, text helpers, the
 * index of loads per net, whole traces, then chain text, pair discovery and library merging. A
 * typical trace test parses a small netlist from text, follows an input port cell by cell to an
 * output port, and compares the hops or the exact TraceError message. Without a library a cell is
 * judged by the names and directions of its ports; with one, its function and ff data decide.
 * Netlist models hold views of their port names, so the text behind those names has to outlive the
 * model.
 */
#include "checks/find_repeater_flops.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "checks/generate_gate_netlist.h"
#include "readers/liberty_parser.h"
#include "readers/netlist_parser.h"

namespace tavrin {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// ---------------------------------------------------------------------------------------
// Hand-built leaf modules and library cells.

NetlistModel leaf(std::string_view name,
                  std::vector<std::pair<std::string_view, std::string_view>> ports) {
  // The port names stay views of the caller's text, which must outlive the model; the callers here
  // pass string literals. A pin listed twice would keep its last direction.
  NetlistModel m{.module_name = name};
  for (const auto& [pin, dir] : ports) {
    m.ports.insert_or_assign(pin, Port{.name = pin, .direction = dir});
  }
  return m;
}

// Leaving out the function stands for a pin without that attribute, which is not the same as an
// empty function string; LibNoFunction and LibEmptyFunction cover the two separately.
LibPin lib_pin(std::string name,
               std::string direction,
               std::optional<std::string> function = std::nullopt) {
  return LibPin{.name = std::move(name),
                .direction = std::move(direction),
                .function = std::move(function)};
}

// Without an ff record the cell is combinational and its output function decides what it is. With
// one, next_state and clocked_on decide.
LibCell lib_cell(std::string name,
                 std::vector<LibPin> pins,
                 std::optional<FfRecord> ff = {}) {
  LibCell cell{.name = std::move(name), .ff = std::move(ff)};
  for (LibPin& pin : pins) {
    // The key is copied out first because the pin, its name included, is then moved into the map.
    std::string key = pin.name;
    cell.pins.insert_or_assign(std::move(key), std::move(pin));
  }
  return cell;
}

FfRecord ff_record(std::optional<std::string> next_state,
                   std::optional<std::string> clocked_on) {
  // The state names are fixed, so in the cells built with this record an output function of IQ
  // means the stored state and IQN its complement. Passing nullopt leaves an attribute out, while
  // an empty string keeps it present but blank.
  return FfRecord{.state_names = {"IQ", "IQN"},
                  .next_state = std::move(next_state),
                  .clocked_on = std::move(clocked_on)};
}

using PortList = std::vector<std::pair<std::string_view, std::string_view>>;
const PortList BUF_PORTS{{"A", "input"}, {"Y", "output"}};
const PortList DFF_PORTS{{"D", "input"}, {"CK", "input"}, {"Q", "output"}};

// One row of the classification table. An empty cell means that no library entry is given and the
// port shape decides; an empty expected means that the cell must be refused as a relay.
struct ClassifyCase {
  std::string name;
  PortList ports;
  std::optional<LibCell> cell;
  std::optional<CellVerdict> expected;
  // GoogleTest finds this function by argument type when it prints a parameter, so a failure shows
  // the case name instead of the bytes of the struct.
  friend void PrintTo(const ClassifyCase& c, std::ostream* os) { *os << c.name; }
};

// Inverting stays unset for cells judged by shape and for the flops in this table; only
// combinational cells with a library function give it a value.
CellVerdict verdict(std::string_view kind,
                    std::string in,
                    std::string out,
                    std::optional<bool> inverting = std::nullopt) {
  return CellVerdict{.kind = std::string(kind),
                     .data_in = std::move(in),
                     .data_out = std::move(out),
                     .inverting = inverting};
}

std::vector<ClassifyCase> classify_cases() {
  // Shared by three cases with different port lists. It shows that the port list matters even with
  // a library: an extra reset input is accepted, but a second output port makes classify_cell give
  // no verdict.
  const LibCell dff = lib_cell(
      "DFF",
      {lib_pin("D", "input"), lib_pin("CK", "input"), lib_pin("Q", "output", "IQ")},
      ff_record("D", "CK"));
  // By shape, a cell needs one output and either one input or two inputs of which exactly one has
  // a clock name: D with CLK is a flop, D with EN is nothing. By library, the function must name
  // exactly one input: (B VDD) relays B because VDD is no input, while (A S')+(B S) names three.
  // For a flop the next_state text is returned as it stands, even D&E, and the output is the pin
  // whose function is a bare state name, or else the leaf's own output.
  return {
      {"ShapeOneInput", BUF_PORTS, {}, verdict(COMB_RELAY, "A", "Y")},
      {"ShapeInoutIgnored",
       {{"A", "input"}, {"IO", "inout"}, {"Y", "output"}},
       {},
       verdict(COMB_RELAY, "A", "Y")},
      {"ShapeClockLast",
       {{"D", "input"}, {"CLK", "input"}, {"Q", "output"}},
       {},
       verdict(REPEATER_FLOP, "D", "Q")},
      {"ShapeClockFirst",
       {{"cp", "input"}, {"d", "input"}, {"q", "output"}},
       {},
       verdict(REPEATER_FLOP, "d", "q")},
      {"ShapeGclkUpperCase",
       {{"GCLK", "input"}, {"D", "input"}, {"Q", "output"}},
       {},
       verdict(REPEATER_FLOP, "D", "Q")},
      {"ShapeEnableIsNoClock",
       {{"D", "input"}, {"EN", "input"}, {"Q", "output"}},
       {},
       {}},
      {"ShapeTwoClocks", {{"CK", "input"}, {"CLK", "input"}, {"Q", "output"}}, {}, {}},
      {"ShapeThreeInputs",
       {{"A", "input"}, {"B", "input"}, {"S", "input"}, {"Y", "output"}},
       {},
       {}},
      {"ShapeNoInput", {{"Y", "output"}}, {}, {}},
      {"TwoOutputs",
       {{"D", "input"}, {"CK", "input"}, {"Q", "output"}, {"QN", "output"}},
       {},
       {}},
      {"NoOutput", {{"A", "input"}, {"Y", "inout"}}, {}, {}},
      {"LibInverter", BUF_PORTS,
       lib_cell("INV", {lib_pin("A", "input"), lib_pin("Y", "output", "!A")}),
       verdict(COMB_RELAY, "A", "Y", true)},
      {"LibBuffer", BUF_PORTS,
       lib_cell("BUF", {lib_pin("A", "input"), lib_pin("Y", "output", "A")}),
       verdict(COMB_RELAY, "A", "Y", false)},
      {"LibPrimedInverter", BUF_PORTS,
       lib_cell("INV", {lib_pin("A", "input"), lib_pin("Y", "output", "(A')")}),
       verdict(COMB_RELAY, "A", "Y", true)},
      {"LibInputNamedTwice", BUF_PORTS,
       lib_cell("BUF", {lib_pin("A", "input"), lib_pin("Y", "output", "(A A)")}),
       verdict(COMB_RELAY, "A", "Y", false)},
      {"LibNonInputNamesIgnored",
       {{"A", "input"}, {"B", "input"}, {"Y", "output"}},
       lib_cell("G", {lib_pin("A", "input"), lib_pin("B", "input"),
                      lib_pin("Y", "output", "(B VDD)")}),
       verdict(COMB_RELAY, "B", "Y", false)},
      {"LibMux",
       {{"A", "input"}, {"B", "input"}, {"S", "input"}, {"Y", "output"}},
       lib_cell("MUX", {lib_pin("A", "input"), lib_pin("B", "input"),
                        lib_pin("S", "input"), lib_pin("Y", "output", "(A S')+(B S)")}),
       {}},
      {"LibConstantOutput",
       BUF_PORTS,
       lib_cell("TIE", {lib_pin("A", "input"), lib_pin("Y", "output", "1")}),
       {}},
      {"LibNoFunction",
       BUF_PORTS,
       lib_cell("BUF", {lib_pin("A", "input"), lib_pin("Y", "output")}),
       {}},
      {"LibEmptyFunction",
       BUF_PORTS,
       lib_cell("BUF", {lib_pin("A", "input"), lib_pin("Y", "output", "")}),
       {}},
      {"LibNoOutputPin", BUF_PORTS, lib_cell("BUF", {lib_pin("A", "input")}), {}},
      {"LibBeatsShape",
       {{"D", "input"}, {"EN", "input"}, {"Q", "output"}},
       lib_cell("AND", {lib_pin("D", "input"), lib_pin("EN", "input"),
                        lib_pin("Q", "output", "(D EN)")}),
       {}},
      {"LibFlop", DFF_PORTS, dff, verdict(REPEATER_FLOP, "D", "Q")},
      {"LibFlopWithReset",
       {{"D", "input"}, {"CK", "input"}, {"RN", "input"}, {"Q", "output"}},
       dff,
       verdict(REPEATER_FLOP, "D", "Q")},
      {"LibFlopOutputFromStateFunction",
       {{"D", "input"}, {"CK", "input"}, {"Z", "output"}},
       lib_cell("DFF",
                {lib_pin("D", "input"), lib_pin("Z", "output", "D"),
                 lib_pin("QB", "output", "IQN")},
                ff_record("D", "CK")),
       verdict(REPEATER_FLOP, "D", "QB")},
      {"LibFlopOutputFallsBackToLeaf", DFF_PORTS,
       lib_cell("DFF", {lib_pin("D", "input"), lib_pin("Q", "output", "!IQ")},
                ff_record("D", "CK")),
       verdict(REPEATER_FLOP, "D", "Q")},
      {"LibFlopNextStateIsTaken", DFF_PORTS,
       lib_cell("DFF", {lib_pin("Q", "output", "IQ")}, ff_record("D&E", "CK")),
       verdict(REPEATER_FLOP, "D&E", "Q")},
      {"LibFlopEmptyClock",
       DFF_PORTS,
       lib_cell("DFF", {lib_pin("Q", "output", "IQ")}, ff_record("D", "")),
       {}},
      {"LibFlopNoNextState",
       DFF_PORTS,
       lib_cell("DFF", {lib_pin("Q", "output", "IQ")}, ff_record(std::nullopt, "CK")),
       {}},
      {"LibFlopTwoOutputs",
       {{"D", "input"}, {"CK", "input"}, {"Q", "output"}, {"QN", "output"}},
       dff,
       {}},
  };
}

class ClassifyCellTest : public testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyCellTest, Classifies) {
  const ClassifyCase& c = GetParam();
  const NetlistModel m = leaf("CELL", c.ports);
  // The pointer refers to the cell inside the test parameter, which outlives the call; null
  // selects the rules for port shape.
  const std::optional<CellVerdict> got = classify_cell(m, c.cell ? &*c.cell : nullptr);
  // This must be an ASSERT: the lines below dereference both optionals and are valid only if both
  // hold a value.
  ASSERT_EQ(got.has_value(), c.expected.has_value());
  // Both sides are empty here, so a refused cell has no fields left to compare.
  if (!got)
    return;
  EXPECT_EQ(got->kind, c.expected->kind);
  EXPECT_EQ(got->data_in, c.expected->data_in);
  EXPECT_EQ(got->data_out, c.expected->data_out);
  EXPECT_EQ(got->inverting, c.expected->inverting);
}

INSTANTIATE_TEST_SUITE_P(FindRepeaterFlops,
                         ClassifyCellTest,
                         testing::ValuesIn(classify_cases()),
                         [](const testing::TestParamInfo<ClassifyCase>& info) {
                           // GoogleTest builds the test name from this text, so case names must be
                           // unique and made of letters, digits and underscores only.
                           return info.param.name;
                         });

TEST(IsInvertingTest, RecognisesPlainInversions) {
  // Blanks and enclosing parentheses do not change the answer, and the inversion may stand before
  // the operand as ! or after it as '. In (A)' the mark follows the closing parenthesis and still
  // counts. The empty string, a lone parenthesis and an empty pair must give false rather than
  // read past the end of the text.
  const std::vector<std::pair<std::string_view, bool>> cases{
      {"!A", true},   {"A'", true}, {"(!A)", true}, {" ( A' ) ", true},
      {"!(A)", true}, {"A", false}, {"(A)", false}, {" A ", false},
      {"", false},    {"(", false}, {"()", false},  {"(A)'", true},
  };
  for (const auto& [function, inverting] : cases) {
    SCOPED_TRACE(std::string(function));
    EXPECT_EQ(is_inverting(function), inverting);
  }
}

TEST(PinsReferencedTest, FindsDistinctIdentifiersInOrder) {
  // S occurs twice but is listed once, at the place where it first appears; the order is that of
  // the text, not of the alphabet.
  EXPECT_THAT(pins_referenced("(A S')+(B S)"), ElementsAre("A", "S", "B"));
  EXPECT_THAT(pins_referenced("!A_1 ^ _x2"), ElementsAre("A_1", "_x2"));
  // A name starts at a letter or underscore, so the leading digit of 9A is dropped. A sized
  // constant such as 1'b0 leaves b0 behind as if it were a name, which matters to a caller that
  // does not compare the result with real pins.
  EXPECT_THAT(pins_referenced("9A 1'b0"), ElementsAre("A", "b0"));
  EXPECT_THAT(pins_referenced("1 | 0"), IsEmpty());
}

TEST(ConnNetsTest, GivesDistinctSortedNets) {
  EXPECT_THAT(conn_nets(ConnValue{}), IsEmpty());
  EXPECT_THAT(conn_nets(ConnValue{std::string_view("n1")}), ElementsAre("n1"));
  // Two segments select different bits of b. The bit positions are dropped, so b comes out once,
  // and sorting puts a before it although b is written first.
  const ConnSegments segs{
      {.net = "b", .hi = 1, .lo = 1}, {.net = "a"}, {.net = "b", .hi = 0, .lo = 0}};
  EXPECT_THAT(conn_nets(ConnValue{segs}), ElementsAre("a", "b"));
  // An empty list of segments counts as unconnected, like the default value above.
  EXPECT_THAT(conn_nets(ConnValue{ConnSegments{}}), IsEmpty());
}

// ---------------------------------------------------------------------------------------
// Designs read from text.

NetlistFile netlist(std::string text) {
  // This reads the text in the default syntax, where a bit select such as n2[0] stands for the
  // whole net n2. Tests that need nets bit by bit call parse_netlist_text with Syntax::full
  // themselves.
  return parse_netlist_text(std::move(text), "test.v");
}

// Port-only stubs for the small designs below.
constexpr std::string_view STUBS = R"(
module BUF (A, Y);
  input A;
  output Y;
endmodule
module DFF (D, CK, Q);
  input D;
  input CK;
  output Q;
endmodule
module DFFEN (D, EN, Q);
  input D;
  input EN;
  output Q;
endmodule
module DFFQQN (D, CK, Q, QN);
  input D;
  input CK;
  output Q;
  output QN;
endmodule
module MUX (A, B, S, Y);
  input A;
  input B;
  input S;
  output Y;
endmodule
module LAT (D, G, Q, QN);
  input D;
  input G;
  output Q;
  output QN;
endmodule
module TBUF (A, EN, Z);
  input A;
  input EN;
  output Z;
endmodule
module TINV (A, ZN);
  input A;
  output ZN;
endmodule
)";

// A top module `t` with ports clk, i (input), o (output), io (inout) and the given body.
NetlistFile design(std::string_view body) {
  // The stubs give the cell types their port directions, without which a pin can't be told to be a
  // load. Bodies use nets such as n1 without declaring them. The text holds many modules, so the
  // tests look up t by name.
  return netlist(std::string(STUBS) +
                 "module t (clk, i, o, io);\n  input clk;\n  input i;\n  output o;\n"
                 "  inout io;\n" +
                 std::string(body) + "endmodule\n");
}

TEST(LoadIndexTest, ListsInputPinsPerNetInInstanceOrder) {
  // The body mixes pins that must be listed with pins that must not: u2 has an undeclared type, so
  // its pin directions are unknown, and u3 both reads and drives clk. On u4, two bits of n1 share
  // one pin and must give a single load.
  const NetlistFile nf = design(
      "  DFF u1 (.CK(clk), .D(i), .Q(n1));\n"
      "  UNKNOWN u2 (.A(clk), .Y(n2));\n"
      "  BUF u3 (.A(clk), .Y(clk));\n"
      "  MUX u4 (.A({n1[1], n1[0]}), .B(n1), .S(), .Y(o));\n"
      "  MUX u5 (.A({n2, i, o}), .B(i), .S(n2), .Y(o2));\n");
  const LoadIndex index = build_load_index(nf, nf.modules.at("t"));
  EXPECT_TRUE(index.any_known_type());
  // Renders each load as instance.pin, in the order the index stores them, so that the
  // expectations check order as well as membership.
  const auto pins = [&](std::string_view net) {
    std::vector<std::string> out;
    for (const LoadPin& load : index.loads_of(net)) {
      out.push_back(std::string(nf.modules.at("t").instances[load.instance].inst_name) +
                    "." + std::string(index.pin(load)));
    }
    return out;
  };
  // Four pins touch clk, but u2.A has no known direction and u3.Y is an output, which leaves two
  // loads.
  EXPECT_THAT(pins("clk"), ElementsAre("u1.CK", "u3.A"));
  EXPECT_THAT(pins("i"), ElementsAre("u1.D", "u5.A", "u5.B"));
  EXPECT_THAT(pins("n1"), ElementsAre("u4.A", "u4.B"));
  // Each net of a connection with several reaches the pin.
  EXPECT_THAT(pins("n2"), ElementsAre("u5.A", "u5.S"));
  // The driver u4.Y is not listed; o counts as loaded only because it is one of the three nets
  // joined on u5.A.
  EXPECT_THAT(pins("o"), ElementsAre("u5.A"));
  EXPECT_THAT(pins("o2"), IsEmpty());
  // An unknown net name gives an empty list, just like o2, which is driven but never read. A
  // caller can't tell the two apart from the loads alone.
  EXPECT_THAT(pins("nowhere"), IsEmpty());
}

// A trace steps from a cell to the net on its output pin by the connection's number,
// which must be the number of that net's name; connections without one net get none.
TEST(LoadIndexTest, KnowsTheOneNetOfEachInputAndOutputConnection) {
  const NetlistFile nf = design(
      "  DFF u1 (.CK(clk), .D(i), .Q(n1));\n"
      "  UNKNOWN u2 (.A(clk), .Y(n2));\n"
      "  BUF u3 (.A(n1), .Y(n3), .X(n1));\n"
      "  MUX u4 (.A({n1, n3}), .B(n1), .S(), .Y(o));\n");
  const LoadIndex index = build_load_index(nf, nf.modules.at("t"));
  const auto net_of = [&](std::uint32_t instance, std::uint32_t connection) {
    const std::uint32_t id = index.connection_net(instance, connection);
    // The dash stands for a connection without a number: an undeclared cell type, a pin that the
    // type lacks, several nets, or no net at all.
    if (id == NameIds::NOT_FOUND)
      return std::string("-");
    // Going from number to name and back must return the same number; two numbers for one name
    // would let a trace miss the loads of the net it steps to.
    EXPECT_EQ(index.net_id(index.net_name(id)), id);
    return std::string(index.net_name(id));
  };
  // Instances and connections are counted from zero in the order they are written, not in the
  // order of the module's ports. For example, {0, 2} is the third connection of u1, .Q(n1), and
  // {3, 2} is the empty .S() of u4.
  const struct {
    std::uint32_t instance;
    std::uint32_t connection;
    std::string net;
  } cases[] = {
      {0, 0, "clk"}, {0, 1, "i"},  {0, 2, "n1"},               // DFF: inputs and output
      {1, 0, "-"},   {1, 1, "-"},                              // a type the file lacks
      {2, 0, "n1"},  {2, 1, "n3"}, {2, 2, "-"},                // X: no port of BUF
      {3, 0, "-"},   {3, 1, "n1"}, {3, 2, "-"},  {3, 3, "o"},  // two nets; none
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.instance) + "." + std::to_string(c.connection));
    EXPECT_EQ(net_of(c.instance, c.connection), c.net);
  }
  // A net that only drives has a number but no loads, and is not counted.
  EXPECT_NE(index.net_id("o"), NameIds::NOT_FOUND);
  EXPECT_THAT(index.loads_of("o"), IsEmpty());
  // Only the undeclared u2 touches n2, and its connections are not indexed, so the name never gets
  // a number.
  EXPECT_EQ(index.net_id("n2"), NameIds::NOT_FOUND);
  EXPECT_EQ(index.net_count(), 4U);  // clk, i, n1, n3
}

TEST(LoadIndexTest, BusConnectionOfSeveralBitsHasNoOneNetInFullSyntax) {
  // In full syntax the index works on single bits. The two-bit wire b on pin A of u2 stands for
  // b[1] and b[0], so that connection has no one net, while b[1] on pin B has.
  const NetlistFile nf = parse_netlist_text(
      std::string(STUBS) +
          "module t (i, o);\n  input [1:0] i;\n  output o;\n  wire [1:0] b;\n"
          "  BUF u1 (.A(i[0]), .Y(b[1]));\n  MUX u2 (.A(b), .B(b[1]), .S(i[1]), .Y(o));\n"
          "endmodule\n",
      "test.v", "t", {}, Syntax::full);
  const LoadIndex index = build_load_index(nf, nf.modules.at("t"));
  // The checks below expect names with bit positions, which exist only when the index works bit by
  // bit, so the test stops here otherwise.
  ASSERT_TRUE(index.bit_level());
  EXPECT_EQ(index.net_name(index.connection_net(0, 0)), "i[0]");
  EXPECT_EQ(index.net_name(index.connection_net(0, 1)), "b[1]");
  EXPECT_EQ(index.connection_net(1, 0), NameIds::NOT_FOUND);  // b[1] and b[0]
  EXPECT_EQ(index.connection_net(1, 1), index.net_id("b[1]"));
  EXPECT_EQ(index.net_name(index.connection_net(1, 2)), "i[1]");
}

// Enough loads to span several numbering blocks: every net keeps its loads in instance
// order, whichever block numbered it.
TEST(LoadIndexTest, ManyLoadsStayGroupedInInstanceOrder) {
  constexpr std::size_t INSTANCES = 9000;
  constexpr std::size_t NETS = 7;
  std::string body;
  for (std::size_t i = 0; i < INSTANCES; ++i) {
    // Instance i reads net n(i % 7), so the loads of one net are spread evenly over the whole
    // module instead of lying side by side. Every instance also reads clk, which gives one net
    // with 9000 loads.
    body += "  DFF u" + std::to_string(i) + " (.D(n" + std::to_string(i % NETS) +
            "), .CK(clk), .Q(q" + std::to_string(i) + "));\n";
  }
  const NetlistFile nf = design(body);
  const NetlistModel& t = nf.modules.at("t");
  const LoadIndex index = build_load_index(nf, t);
  // Counts the seven data nets and clk. The 9000 q nets are driven but never read, so they are
  // left out.
  EXPECT_EQ(index.net_count(), NETS + 1);
  for (std::size_t n = 0; n < NETS; ++n) {
    SCOPED_TRACE(n);
    const std::span<const LoadPin> loads = index.loads_of("n" + std::to_string(n));
    // This is the number of instances i below 9000 with i % 7 equal to n, rounded up. For n = 0 it
    // is 9006 / 7 = 1286, and for n = 5 it is 9001 / 7 = 1285, since 9000 leaves a remainder of 5.
    ASSERT_EQ(loads.size(), (INSTANCES - n + NETS - 1) / NETS);
    for (std::size_t k = 0; k < loads.size(); ++k) {
      // Load k of net n must be instance n + 7k, for example instance 17 for n = 3 and k = 2. A
      // block of work put in the wrong place would break this sequence even if the count were
      // right.
      ASSERT_EQ(loads[k].instance, n + k * NETS);
      ASSERT_EQ(index.pin(loads[k]), "D");
    }
  }
  const std::span<const LoadPin> clock = index.loads_of("clk");
  ASSERT_EQ(clock.size(), INSTANCES);
  // The last load must be the last instance, so the order also holds for a net whose loads come
  // from every block.
  EXPECT_EQ(clock.back().instance, INSTANCES - 1);
  EXPECT_EQ(index.pin(clock.back()), "CK");
}

TEST(LoadIndexTest, KnowsWhenNoInstanceTypeIsDeclared) {
  const NetlistFile nf =
      netlist("module t (a);\n  input a;\n  X u (.A(a));\nendmodule\n");
  // X has no module in the text, so no pin direction is known and the index can't hold loads. This
  // flag separates that situation from a real dead end.
  EXPECT_FALSE(build_load_index(nf, nf.top()).any_known_type());
}

// One chain that must fail. The message is the full exception text, since the wording, with its
// net, pin and counts, is part of what is checked.
struct TraceFailureCase {
  const char* name;
  std::string_view body;
  std::string_view in_port;
  std::string_view out_port;
  std::string_view message;
  friend void PrintTo(const TraceFailureCase& c, std::ostream* os) { *os << c.name; }
};

// FanOut shows that a clock pin counts as a load like any other. In ClockCrossing n1 has a single
// load, so it passes the fan-out check and is refused only because CK is not the data pin. In
// OutputToTwoNets the nets are reported sorted and without repeats, so {nb, na[0], nb} becomes
// ['na', 'nb']. In Cycle both u1 and u3 drive n1; the trace goes n1, n2 and back to n1, where the
// visit is noticed instead of looping for ever.
constexpr TraceFailureCase TRACE_FAILURES[] = {
    {"InPortMissing", "  BUF u1 (.A(i), .Y(o));\n", "x", "o",
     "'x' is not a port of module 't'"},
    {"InPortIsOutput", "  BUF u1 (.A(i), .Y(o));\n", "o", "o",
     "'o' is an output port, expected an input (the feedthrough-in side)"},
    {"InPortIsInout", "  BUF u1 (.A(i), .Y(o));\n", "io", "o",
     "'io' is an inout port, expected an input (the feedthrough-in side)"},
    {"OutPortMissing", "  BUF u1 (.A(i), .Y(o));\n", "i", "y",
     "'y' is not a port of module 't'"},
    {"OutPortIsInput", "  BUF u1 (.A(i), .Y(o));\n", "i", "clk",
     "'clk' is an input port, expected an output (the feedthrough-out side)"},
    {"DeadEnd", "  BUF u1 (.A(i), .Y(n1));\n", "i", "o",
     "dead end at net 'n1' -- nothing loads it, and it never reaches output port 'o'. "
     "This "
     "may not be a connected feedthrough chain, or the chain fans out through an assign "
     "statement this tracer doesn't follow."},
    {"AssignNotFollowed", "  BUF u1 (.A(i), .Y(n1));\n  assign o = n1;\n", "i", "o",
     "dead end at net 'n1' -- nothing loads it, and it never reaches output port 'o'. "
     "This "
     "may not be a connected feedthrough chain, or the chain fans out through an assign "
     "statement this tracer doesn't follow."},
    {"FanOut",
     "  BUF u1 (.A(i), .Y(n1));\n  BUF u2 (.A(n1), .Y(o));\n  DFF u3 (.D(n2), .CK(n1), "
     ".Q(n3));\n",
     "i", "o",
     "net 'n1' fans out to 2 pins (u2.A, u3.CK) -- not a simple point-to-point chain, so "
     "the "
     "repeater-flop count along a single path is ambiguous."},
    {"EnableIsNoClock", "  DFFEN u1 (.D(i), .EN(clk), .Q(o));\n", "i", "o",
     "instance 'u1' (DFFEN) is not a simple buffer/inverter/flip-flop relay cell (no "
     "library "
     "entry for this cell -- classified from port-count shape only) -- only inverters, "
     "buffers, and flip-flops (repeater flops) are allowed on a feedthrough path. This "
     "cell "
     "has 2 input pin(s) and 1 output pin(s)."},
    {"FlopWithTwoOutputs", "  DFFQQN u1 (.D(i), .CK(clk), .Q(o), .QN(n1));\n", "i", "o",
     "instance 'u1' (DFFQQN) is not a simple buffer/inverter/flip-flop relay cell (no "
     "library "
     "entry for this cell -- classified from port-count shape only) -- only inverters, "
     "buffers, and flip-flops (repeater flops) are allowed on a feedthrough path. This "
     "cell "
     "has 2 input pin(s) and 2 output pin(s)."},
    {"ClockCrossing", "  BUF u1 (.A(i), .Y(n1));\n  DFF u2 (.D(clk), .CK(n1), .Q(o));\n",
     "i", "o",
     "net 'n1' connects to 'u2.CK', which is not that cell's data-input pin ('D') -- "
     "likely a "
     "clock/control net crossing the feedthrough path, not a data relay hop."},
    {"OutputFloating", "  BUF u1 (.A(i), .Y());\n", "i", "o",
     "instance 'u1' output pin 'Y' doesn't resolve to exactly one net ([]) -- can't "
     "continue "
     "the trace."},
    {"OutputNotConnected", "  BUF u1 (.A(i));\n", "i", "o",
     "instance 'u1' output pin 'Y' doesn't resolve to exactly one net ([]) -- can't "
     "continue "
     "the trace."},
    {"OutputToTwoNets", "  BUF u1 (.A(i), .Y({nb, na[0], nb}));\n", "i", "o",
     "instance 'u1' output pin 'Y' doesn't resolve to exactly one net (['na', 'nb']) -- "
     "can't "
     "continue the trace."},
    {"Cycle",
     "  BUF u1 (.A(i), .Y(n1));\n  BUF u2 (.A(n1), .Y(n2));\n  BUF u3 (.A(n2), "
     ".Y(n1));\n",
     "i", "o", "cycle detected: net 'n1' revisited without ever reaching 'o'"},
};

class TraceFailureTest : public testing::TestWithParam<TraceFailureCase> {};

TEST_P(TraceFailureTest, ReportsTheBreak) {
  const TraceFailureCase& c = GetParam();
  const NetlistFile nf = design(c.body);
  try {
    // The result is dropped because returning at all is the error: FAIL then leaves the test body.
    // An exception of another type is not caught below and also fails the test.
    trace_feedthrough(nf, nf.modules.at("t"), c.in_port, c.out_port, nullptr);
    FAIL() << "expected a TraceError";
  } catch (const TraceError& e) {
    EXPECT_EQ(std::string_view(e.what()), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(FindRepeaterFlops,
                         TraceFailureTest,
                         testing::ValuesIn(TRACE_FAILURES),
                         [](const testing::TestParamInfo<TraceFailureCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(TraceFeedthroughTest, StubChainWithoutLibraryHasUnknownPolarity) {
  // The flop drives {n2} and the last buffer reads n2[0]. In the default syntax both mean the net
  // n2, so the chain holds together.
  const NetlistFile nf = design(
      "  BUF u1 (.A(i), .Y(n1));\n"
      "  DFF u2 (.D(n1), .CK(clk), .Q({n2}));\n"
      "  BUF u3 (.A(n2[0]), .Y(o));\n");
  const TraceResult r = trace_feedthrough(nf, nf.modules.at("t"), "i", "o", nullptr);
  EXPECT_EQ(r.flop_count, 1);
  // The port shape tells that a cell relays its input but not whether it inverts, so without a
  // library the polarity stays unknown even though the chain is complete.
  EXPECT_EQ(r.polarity, "unknown");
  // Stops the test before the indexing below if the chain has another length.
  ASSERT_EQ(r.hops.size(), 3u);
  const HopRecord& flop = r.hops[1];
  EXPECT_EQ(flop.instance, "u2");
  EXPECT_EQ(flop.type, "DFF");
  EXPECT_TRUE(flop.is_flop);
  EXPECT_EQ(flop.inverting, std::nullopt);
  EXPECT_EQ(flop.in_pin, "D");
  EXPECT_EQ(flop.out_pin, "Q");
  EXPECT_EQ(flop.in_net, "n1");
  EXPECT_EQ(flop.out_net, "n2");
  EXPECT_EQ(r.hops[0].inverting, std::nullopt);
  EXPECT_FALSE(r.hops[0].is_flop);
  // The net that enters a hop is the one that left the hop before it, here n2 with its bit select
  // dropped.
  EXPECT_EQ(r.hops[2].in_net, "n2");
  EXPECT_EQ(r.hops[2].out_net, "o");
}

TEST(TraceFeedthroughTest, FlopOnlyChainIsUnknownWithoutLibraryAndKnownWithOne) {
  const NetlistFile nf = design(
      "  DFF u1 (.D(i), .CK(clk), .Q(n1));\n"
      "  DFF u2 (.D(n1), .CK(clk), .Q(o));\n");
  const NetlistModel& t = nf.modules.at("t");
  // Even a chain of flops alone is unknown here, since nothing but port names says that they pass
  // their data unchanged.
  EXPECT_EQ(trace_feedthrough(nf, t, "i", "o", nullptr).polarity, "unknown");

  Library lib{.name = "l"};
  lib.cells.insert_or_assign("DFF",
                             lib_cell("DFF",
                                      {lib_pin("D", "input"), lib_pin("CK", "input"),
                                       lib_pin("Q", "output", "IQ")},
                                      ff_record("D", "CK")));
  // classify_cell sets no inverting value for such a flop, as the LibFlop case shows, yet the
  // chain counts as non-inverting. A flop found in the library is taken to keep its polarity,
  // while a missing value without a library means unknown.
  const TraceResult r = trace_feedthrough(nf, t, "i", "o", &lib);
  EXPECT_EQ(r.flop_count, 2);
  EXPECT_EQ(r.polarity, "non-inverting");
}

TEST(TraceFeedthroughTest, CellMissingFromLibraryMakesPolarityUnknown) {
  const NetlistFile nf =
      design("  BUF u1 (.A(i), .Y(n1));\n  DFF u2 (.D(n1), .CK(clk), .Q(o));\n");
  Library lib{.name = "l"};
  // The library knows DFF but not BUF. The buffer is still accepted by its port shape, so the
  // trace succeeds, but one cell of unknown polarity makes that of the whole chain unknown.
  lib.cells.insert_or_assign(
      "DFF", lib_cell("DFF", {lib_pin("Q", "output", "IQ")}, ff_record("D", "CK")));
  EXPECT_EQ(trace_feedthrough(nf, nf.modules.at("t"), "i", "o", &lib).polarity,
            "unknown");
}

TEST(TraceFeedthroughTest, LibraryRejectsALogicGate) {
  const NetlistFile nf = design("  MUX u1 (.A(i), .B(clk), .S(clk), .Y(o));\n");
  Library lib{.name = "l"};
  // The function names A, S and B, three inputs, so the output does not follow a single one and
  // the cell is no relay.
  lib.cells.insert_or_assign("MUX",
                             lib_cell("MUX", {lib_pin("Y", "output", "(A S')+(B S)")}));
  try {
    trace_feedthrough(nf, nf.modules.at("t"), "i", "o", &lib);
    FAIL() << "expected a TraceError";
  } catch (const TraceError& e) {
    // The wording says that the library was consulted rather than the port shape. The pin counts
    // come from the netlist stub: the library cell above declares only Y, yet three inputs are
    // reported.
    EXPECT_EQ(
        std::string(e.what()),
        "instance 'u1' (MUX) is not a simple buffer/inverter/flip-flop relay cell "
        "(checked against the library's function/ff data) -- only inverters, buffers, "
        "and flip-flops (repeater flops) are allowed on a feedthrough path. This cell "
        "has 3 input pin(s) and 1 output pin(s).");
  }
}

// ---------------------------------------------------------------------------------------
// Flip-flops and latches read in full syntax.

constexpr std::string_view FULL_LIB = R"lib(
library (full) {
  cell (BUF) { pin (A) { direction : input; } pin (Y) { direction : output; function : "A"; } }
  cell ("DFFQQN") {
    ff ("IQ", "IQN") { next_state : "D"; clocked_on : "CK"; }
    pin ("D") { direction : input; } pin (CK) { direction : input; clock : true; }
    pin (Q) { direction : output; function : "IQ"; }
    pin (QN) { direction : output; function : "IQN"; }
  }
  cell (DFF) {
    ff (IQN, IQNN) { next_state : "!D"; clocked_on : "CK"; }
    pin (D, CK) { direction : input; }
    pin (Q) { direction : output; function : "IQN"; }
  }
  cell (DFFEN) {
    ff (IQ, IQN) { next_state : "(D&EN)|(IQ&!EN)"; clocked_on : "CK"; }
    pin (D) { direction : input; } pin (EN) { direction : input; }
    pin (Q) { direction : output; function : "IQ"; }
  }
  cell (LAT) {
    latch (IQ, IQN) { data_in : "D"; enable : "G"; }
    pin (D) { direction : input; } pin (G) { direction : input; }
    pin (Q) { direction : output; function : "IQ"; }
    pin (QN) { direction : output; function : "IQN"; }
  }
  cell (TBUF) {
    pin (A) { direction : input; } pin (EN) { direction : input; }
    pin (Z) { direction : output; function : "A"; three_state : "!EN"; }
  }
  cell (TINV) {
    pin (A) { direction : input; }
    pin (ZN) { direction : output; function : "!A"; three_state : "EN"; }
  }
}
)lib";

// The body is placed in module t and traced from i to o. A single text holds either result, so
// working and failing chains share one table.
struct FullTraceCase {
  const char* name;
  std::string body;
  std::string outcome;  // the chain text and polarity, or the failure message
};

// With full library data a flop or latch may have two outputs, and the trace must pick one. An
// output on a net that nothing reads is ignored as long as the other one leads on, as in
// QnOnANetNothingReads. If both are connected and neither or both lead on, the choice is ambiguous
// and the trace fails; if neither is connected, the error names Q and an empty net list.
TEST(TraceFeedthroughTest, FullSyntaxFlopsRelayWithTheirPolarity) {
  // Only the library is read in full syntax. The netlists still come from design(), which uses the
  // default syntax.
  const Library lib = parse_liberty_text(FULL_LIB, "full.lib", Syntax::full);
  // Polarity combines the next state with the output used. DFF stores !D and its Q returns the
  // stored state, which is named IQN there, so it inverts; DFFQQN read through QN inverts too.
  // Chained, the two inversions cancel and the result is non-inverting. A latch passes data and
  // takes part in the polarity but is counted apart from the flops, and a three-state output is
  // refused even if its function is a plain A.
  const FullTraceCase cases[] = {
      {"QOfAFlopWithQn",
       "  DFFQQN u1 (.D(i), .CK(clk), .Q(n1), .QN());\n  BUF u2 (.A(n1), .Y(o));\n",
       "i -> u1(DFFQQN) [FLOP] -> u2(BUF) -> o; 1 flop(s), non-inverting"},
      {"QnOfAFlopWithQ", "  DFFQQN u1 (.D(i), .CK(clk), .QN(o));\n",
       "i -> u1(DFFQQN) [FLOP, INV] -> o; 1 flop(s), inverting"},
      {"InvertedNextStateCancelsAgainstQn",
       "  DFF u1 (.D(i), .CK(clk), .Q(n1));\n  DFFQQN u2 (.D(n1), .CK(clk), .QN(o));\n",
       "i -> u1(DFF) [FLOP, INV] -> u2(DFFQQN) [FLOP, INV] -> o; 2 flop(s), "
       "non-inverting"},
      {"BothOutputsUsed",
       "  DFFQQN u1 (.D(i), .CK(clk), .Q(o), .QN(n2));\n  BUF u2 (.A(n2), .Y(n3));\n",
       "instance 'u1' drives nets from more than one data output ('Q', 'QN') -- not a "
       "simple point-to-point chain, so the repeater-flop count along a single path is "
       "ambiguous."},
      {"QnOnANetNothingReads",
       "  DFFQQN u1 (.D(i), .CK(clk), .Q(n1), .QN(n2));\n"
       "  BUF u2 (.A(n1), .Y(o));\n",
       "i -> u1(DFFQQN) [FLOP] -> u2(BUF) -> o; 1 flop(s), non-inverting"},
      {"QOnANetNothingReads", "  DFFQQN u1 (.D(i), .CK(clk), .Q({n1, n4}), .QN(o));\n",
       "i -> u1(DFFQQN) [FLOP, INV] -> o; 1 flop(s), inverting"},
      {"BothOnNetsNothingReads", "  DFFQQN u1 (.D(i), .CK(clk), .Q(n1), .QN(n2));\n",
       "instance 'u1' drives nets from more than one data output ('Q', 'QN') -- not a "
       "simple point-to-point chain, so the repeater-flop count along a single path is "
       "ambiguous."},
      {"LatchIsMarkedAndNotCounted",
       "  LAT u1 (.D(i), .G(clk), .Q(n1));\n  DFFQQN u2 (.D(n1), .CK(clk), .Q(o));\n",
       "i -> u1(LAT) [LATCH] -> u2(DFFQQN) [FLOP] -> o; 1 flop(s), 1 latch(es), "
       "non-inverting"},
      {"LatchOnItsInvertedOutput", "  LAT u1 (.D(i), .G(clk), .QN(o));\n",
       "i -> u1(LAT) [LATCH, INV] -> o; 0 flop(s), 1 latch(es), inverting"},
      {"ThreeStateBufferIsNoRelay", "  TBUF u1 (.A(i), .EN(clk), .Z(o));\n",
       "instance 'u1' (TBUF) drives its output 'Z' through a three-state driver "
       "(three_state: \"!EN\") -- a tristate cell is not a relay on a feedthrough path."},
      {"ThreeStateInverterIsNoRelay", "  TINV u1 (.A(i), .ZN(o));\n",
       "instance 'u1' (TINV) drives its output 'ZN' through a three-state driver "
       "(three_state: \"EN\") -- a tristate cell is not a relay on a feedthrough path."},
      {"NoOutputUsed", "  DFFQQN u1 (.D(i), .CK(clk));\n",
       "instance 'u1' output pin 'Q' doesn't resolve to exactly one net ([]) -- can't "
       "continue the trace."},
      {"EnableFlopIsNoRelay", "  DFFEN u1 (.D(i), .EN(clk), .Q(o));\n",
       "instance 'u1' (DFFEN) is not a simple buffer/inverter/flip-flop relay cell "
       "(checked against the library's function/ff data) -- only inverters, buffers, "
       "and flip-flops (repeater flops) are allowed on a feedthrough path. This cell has "
       "2 input pin(s) and 1 output pin(s)."},
      {"ClockOnTheChain", "  DFFQQN u1 (.D(clk), .CK(i), .Q(o));\n",
       "net 'i' connects to 'u1.CK', which is not that cell's data-input pin ('D') -- "
       "likely a clock/control net crossing the feedthrough path, not a data relay "
       "hop."},
  };
  for (const FullTraceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const NetlistFile nf = design(c.body);
    std::string outcome;
    try {
      const TraceResult r = trace_feedthrough(nf, nf.modules.at("t"), "i", "o", &lib);
      // The latch count is added only when it is above zero, so the expected text of a chain
      // without latches doesn't mention them.
      outcome = format_chain("i", "o", r.hops) + "; " + std::to_string(r.flop_count) +
                " flop(s), " +
                (r.latch_count > 0 ? std::to_string(r.latch_count) + " latch(es), "
                                   : std::string()) +
                r.polarity;
    } catch (const TraceError& e) {
      outcome = e.what();
    }
    EXPECT_EQ(outcome, c.outcome);
  }
}

// Bus ports read in full syntax: each bit is a chain of its own.
constexpr std::string_view BUS_BLOCK = R"(
module BUF (A, Y); input A; output Y; endmodule
module DFF (D, CK, Q); input D; input CK; output Q; endmodule
module t (clk, i, o, j, k);
  input clk;
  input [1:0] i;
  output [1:0] o;
  input [0:-1] j;
  output [0:-1] k;
  wire [1:0] n;
  BUF u0 (.A(i[0]), .Y(n[0]));
  DFF f0 (.D(n[0]), .CK(clk), .Q(o[0]));
  BUF u1 (.A(i[1]), .Y(n[1]));
  BUF v1 (.A(n[1]), .Y(o[1]));
  BUF w1 (.A(n[1]), .Y(m));
  BUF uj (.A(j[-1]), .Y(k[-1]));
  DFF fj (.D(j[0]), .CK(clk), .Q(k));
endmodule
)";

TEST(TraceFeedthroughTest, BusPortsAreTracedBitByBit) {
  // Full syntax keeps bits apart, which the chains depend on: n[0] has one load while n[1] has
  // two, and the -1 in the range [0:-1] is a valid bit position.
  const NetlistFile nf =
      parse_netlist_text(std::string(BUS_BLOCK), "bus.v", {}, {}, Syntax::full);
  const NetlistModel& t = nf.modules.at("t");
  // The first four entries name single bits, the last three check port names: a whole bus, then
  // bits outside the declared range on the input and on the output side.
  const std::pair<const char*, const char*> ends[] = {
      {"i[0]", "o[0]"}, {"i[1]", "o[1]"}, {"j[-1]", "k[-1]"}, {"j[0]", "k[0]"},
      {"i", "o"},       {"i[2]", "o[0]"}, {"i[0]", "o[-1]"},
  };
  // Matched to ends by position, and the loop below takes its length from ends alone, so a pair
  // added there needs its outcome at the same place here. For j[0] the flop output Q is tied to
  // the whole bus k, two nets, so the trace can't go on.
  const char* const outcomes[] = {
      "i[0] -> u0(BUF) -> f0(DFF) [FLOP] -> o[0]; 1 flop(s)",
      "net 'n[1]' fans out to 2 pins (v1.A, w1.A) -- not a simple point-to-point chain, "
      "so the repeater-flop count along a single path is ambiguous.",
      "j[-1] -> uj(BUF) -> k[-1]; 0 flop(s)",
      "instance 'fj' output pin 'Q' doesn't resolve to exactly one net (['k[-1]', "
      "'k[0]']) -- can't continue the trace.",
      "'i' is a bus port of 2 bits -- name one bit, e.g. 'i[0]'",
      "'i[2]' is not a port of module 't'",
      "'o[-1]' is not a port of module 't'",
  };
  for (std::size_t c = 0; c < std::size(ends); ++c) {
    SCOPED_TRACE(ends[c].first);
    std::string outcome;
    try {
      const TraceResult r =
          trace_feedthrough(nf, t, ends[c].first, ends[c].second, nullptr);
      outcome = format_chain(ends[c].first, ends[c].second, r.hops) + "; " +
                std::to_string(r.flop_count) + " flop(s)";
    } catch (const TraceError& e) {
      outcome = e.what();
    }
    EXPECT_EQ(outcome, outcomes[c]);
  }
  // The last argument asks for one pair per bit. With the prefixes i and o, the rest of the name
  // is just the bit, [0] or [1], and that is what pairs the ports; clk, j and k match neither
  // prefix.
  const PortPairs found = discover_pairs(t, "i", "o", true);
  EXPECT_THAT(found.pairs,
              ElementsAre(std::pair<std::string, std::string>("i[0]", "o[0]"),
                          std::pair<std::string, std::string>("i[1]", "o[1]")));
  // Without bits the buses pair whole, as the default syntax reads them.
  EXPECT_THAT(discover_pairs(t, "i", "o").pairs,
              ElementsAre(std::pair<std::string, std::string>("i", "o")));
}

// Sub-modules read in full syntax: the trace descends into their instances.
TEST(TraceFeedthroughTest, DescendsIntoSubModules) {
  // The module sub holds a buffer and a flop in series, so descending into it adds two hops. The
  // module self contains an instance of itself and could be descended into without end.
  const std::string cells =
      "module BUF (A, Y); input A; output Y; endmodule\n"
      "module DFF (D, CK, Q); input D; input CK; output Q; endmodule\n"
      "module sub (d, clk, q); input d; input clk; output q;\n"
      "  BUF b (.A(d), .Y(n)); DFF f (.D(n), .CK(clk), .Q(q)); endmodule\n"
      "module self (d, q); input d; output q; self s (.d(d), .q(q)); endmodule\n";
  std::string deep;  // 40 levels, each holding the next
  // Each module lv0 to lv38 only wraps the next one and lv39 holds a buffer, so the chain is
  // complete and the depth limit is the only reason for a trace to fail.
  for (int level = 0; level < 40; ++level) {
    deep += "module lv" + std::to_string(level) + " (d, q); input d; output q;\n  " +
            (level == 39 ? std::string("BUF b (.A(d), .Y(q));")
                         : "lv" + std::to_string(level + 1) + " u (.d(d), .q(q));") +
            "\nendmodule\n";
  }
  struct Case {
    const char* name;
    std::string body;
    std::string outcome;
  };
  // Hops and nets inside a sub-module carry the instance path, as in u_sub/b and u_sub/clk. For
  // self, the outer u_s is entered and the repeated instance u_s/s is refused. For the deep chain,
  // lv0 is at path u and each level adds one part, so lv32 has 33 parts and is the first past the
  // limit of 32.
  const Case cases[] = {
      {"FlopInsideASubModule",
       "  sub u_sub (.d(i), .clk(clk), .q(n1));\n  BUF u2 (.A(n1), .Y(o));\n",
       "i -> u_sub/b(BUF) -> u_sub/f(DFF) [FLOP] -> u2(BUF) -> o; 1 flop(s)"},
      {"ModuleContainingItself", "  self u_s (.d(i), .q(o));\n",
       "instance 'u_s/s' (self) is an instance of a module that contains itself -- can't "
       "descend into it."},
      {"TooDeep", "  lv0 u (.d(i), .q(o));\n",
       "instance 'u/u/u/u/u/u/u/u/u/u/u/u/u/u/u/u/u/u/u/u/u/u/u/u/u/u/u/u/u/u/u/u/u' "
       "(lv32) lies more than 32 sub-module levels deep -- the trace does not descend "
       "further."},
      {"ClockIntoTheSubModule", "  sub u_sub (.d(clk), .clk(i), .q(o));\n",
       "net 'u_sub/clk' connects to 'u_sub/f.CK', which is not that cell's data-input "
       "pin ('D') -- "
       "likely a clock/control net crossing the feedthrough path, not a data relay "
       "hop."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The top module is given by name, since lv0 is instantiated by nothing in three of the four
    // cases and t is not the only candidate.
    const NetlistFile nf = parse_netlist_text(
        cells + deep + "module t (clk, i, o);\n  input clk;\n  input i;\n  output o;\n" +
            c.body + "endmodule\n",
        "hier.v", "t", {}, Syntax::full);
    std::string outcome;
    try {
      const TraceResult r = trace_feedthrough(nf, nf.modules.at("t"), "i", "o", nullptr);
      outcome = format_chain("i", "o", r.hops) + "; " + std::to_string(r.flop_count) +
                " flop(s)";
    } catch (const TraceError& e) {
      outcome = e.what();
    }
    EXPECT_EQ(outcome, c.outcome);
  }
}

TEST(TraceFeedthroughTest, SharedLoadIndexGivesTheSameResults) {
  const NetlistFile nf = design("  BUF u1 (.A(i), .Y(n1));\n  BUF u2 (.A(n1), .Y(o));\n");
  const NetlistModel& t = nf.modules.at("t");
  const LoadIndex index = build_load_index(nf, t);
  // One index is meant to serve many traces, so a second run must find the same two hops; a trace
  // must leave no marks in the index.
  for (int round = 0; round < 2; ++round) {
    const TraceResult r = trace_feedthrough(nf, t, index, "i", "o", nullptr);
    EXPECT_EQ(r.hops.size(), 2u);
  }
  // The ports are swapped, so the trace is refused for their directions, with a shared index just
  // as without one.
  EXPECT_THROW(trace_feedthrough(nf, t, index, "o", "i", nullptr), TraceError);
}

// ---------------------------------------------------------------------------------------
// The reference netlist and library.

class ReferenceDesignTest : public testing::Test {
 protected:
  // Both members are built from generated text, so these tests need no files on disk.
  ReferenceDesignTest()
      : nf_(netlist(build_gate_netlist())),
        lib_(parse_liberty_text(liberty_lib_text(), "stdcells.lib")) {}

  // The reference netlist with the library cells merged in as leaf modules.
  NetlistFile with_cells() const {
    // Parses the text again instead of adding to nf_, which has to stay without cell declarations
    // for the test of that failure.
    NetlistFile nf = netlist(build_gate_netlist());
    // The library cells become modules with ports, which tells the load index the pin directions.
    // A module of the same name already in the netlist would be replaced.
    for (auto& [name, m] : liberty_cells_to_modules(lib_))
      nf.modules.insert_or_assign(name, m);
    return nf;
  }

  // Holds instances but no declarations of their cell types. Pair discovery needs only the ports
  // of the top module and works on it; a trace does not.
  NetlistFile nf_;
  Library lib_;
};

TEST_F(ReferenceDesignTest, TracesEveryChain) {
  struct Expected {
    std::string_view chain;
    int flops;
    std::size_t hops;
    std::string_view polarity;
  };
  // The hops include the flops: ft3 has five cells, two of them flops, so three others. Two chains
  // with equally many flops may differ in length, as ft2 and ft3 do.
  const Expected expected[] = {
      {"ft0", 0, 3, "inverting"},     {"ft1", 1, 3, "inverting"},
      {"ft2", 2, 3, "non-inverting"}, {"ft3", 2, 5, "non-inverting"},
      {"ft4", 0, 4, "non-inverting"},
  };
  const NetlistFile nf = with_cells();
  // Built once and shared by all traces below; it belongs to this module of this netlist and must
  // not be used with another.
  const LoadIndex index = build_load_index(nf, nf.top());
  for (const Expected& e : expected) {
    SCOPED_TRACE(std::string(e.chain));
    const std::string in = "feedthrough_in_" + std::string(e.chain);
    const std::string out = "feedthrough_out_" + std::string(e.chain);
    const TraceResult r = trace_feedthrough(nf, nf.top(), index, in, out, &lib_);
    EXPECT_EQ(r.flop_count, e.flops);
    EXPECT_EQ(r.hops.size(), e.hops);
    EXPECT_EQ(r.polarity, e.polarity);
  }
  const TraceResult ft0 = trace_feedthrough(nf, nf.top(), index, "feedthrough_in_ft0",
                                            "feedthrough_out_ft0", &lib_);
  EXPECT_EQ(format_chain("feedthrough_in_ft0", "feedthrough_out_ft0", ft0.hops),
            "feedthrough_in_ft0 -> u_ft0_0_bufx2(BUFX2) -> u_ft0_1_invx1(INVX1) [INV] -> "
            "u_ft0_2_bufx1(BUFX1) -> feedthrough_out_ft0");
  // Only the second of the three cells inverts, and a single inversion makes the whole chain
  // inverting, as the table says for ft0.
  EXPECT_EQ(ft0.hops[0].inverting, false);
  EXPECT_EQ(ft0.hops[1].inverting, true);
}

TEST_F(ReferenceDesignTest, WithoutCellDeclarationsEveryTraceFails) {
  // Takes the chains from the generator's own list, so a chain added there is covered here without
  // a change.
  for (const FeedthroughChainSpec& chain : FEEDTHROUGH_CHAINS) {
    SCOPED_TRACE(std::string(chain.name));
    try {
      trace_feedthrough(nf_, nf_.top(), "feedthrough_in_" + std::string(chain.name),
                        "feedthrough_out_" + std::string(chain.name), nullptr);
      FAIL() << "expected a TraceError";
    } catch (const TraceError& e) {
      // The problem is reported for the whole module rather than as a dead end at the first net,
      // which would hide the cause. The 26 is the number of instances in the generated netlist, so
      // changing the generator changes this text.
      EXPECT_EQ(
          std::string(e.what()),
          "none of module 'gate_top's 26 instance(s) have a known cell declaration -- "
          "no matching module stub in the netlist file, and no (or no matching) --lib "
          "given. Pass --lib pointing at the standard cell library this netlist was "
          "generated against (e.g. --lib stdcells.lib).");
    }
  }
}

TEST_F(ReferenceDesignTest, DiscoversTheFivePairs) {
  const PortPairs found =
      discover_pairs(nf_.top(), "feedthrough_in_", "feedthrough_out_");
  ASSERT_EQ(found.pairs.size(), 5u);
  // Pairs are ordered by the part after the prefix, so ft0 to ft4 stand at positions 0 to 4 and
  // position 3 is ft3.
  EXPECT_EQ(found.pairs[3], std::make_pair(std::string("feedthrough_in_ft3"),
                                           std::string("feedthrough_out_ft3")));
  EXPECT_THAT(found.in_only, IsEmpty());
  EXPECT_THAT(found.out_only, IsEmpty());
}

TEST(ShippedExampleTest, BrokenBlockFailsOnlyItsBrokenChain) {
  const std::string examples = std::string(TAVRIN_SOURCE_DIR) + "/examples/";
  const std::vector<std::string> libs{examples + "stdcells.lib"};
  // The library is used twice: its path goes to the netlist reader, and its parsed form goes to
  // each trace as the source of function and ff data.
  const NetlistFile nf = parse_netlist_file(examples + "block_broken.v", "", libs);
  const Library lib = parse_liberty_file(libs.front());
  const LoadIndex index = build_load_index(nf, nf.top());
  const PortPairs found = discover_pairs(nf.top(), "feedthrough_in_", "feedthrough_out_");
  // The checks below index the pairs by position, so the test must stop here if their number
  // differs.
  ASSERT_EQ(found.pairs.size(), 3u);
  EXPECT_EQ(trace_feedthrough(nf, nf.top(), index, found.pairs[0].first,
                              found.pairs[0].second, &lib)
                .flop_count,
            1);
  EXPECT_EQ(trace_feedthrough(nf, nf.top(), index, found.pairs[1].first,
                              found.pairs[1].second, &lib)
                .polarity,
            "non-inverting");
  // Only the third pair may fail. The two traces before it show that a broken chain in a block
  // does not spoil the others, even though they share one index.
  EXPECT_THROW(trace_feedthrough(nf, nf.top(), index, found.pairs[2].first,
                                 found.pairs[2].second, &lib),
               TraceError);
}

// ---------------------------------------------------------------------------------------
// Chain text, pair discovery, library merge.

TEST(FormatChainTest, TagsFlopsAndInverters) {
  // The net and pin names are left unset because the chain text uses only the instance, the type
  // and the two flags. The flop has no inverting value, which must add no INV tag.
  const std::vector<HopRecord> hops{
      {.instance = "u_ft1_0_bufx2", .type = "BUFX2", .inverting = false},
      {.instance = "u_ft1_1_dffx1", .type = "DFFX1", .is_flop = true},
      {.instance = "u_ft1_2_invx1", .type = "INVX1", .inverting = true},
  };
  EXPECT_EQ(
      format_chain("feedthrough_in_ft1", "feedthrough_out_ft1", hops),
      "feedthrough_in_ft1 -> u_ft1_0_bufx2(BUFX2) -> u_ft1_1_dffx1(DFFX1) [FLOP] -> "
      "u_ft1_2_invx1(INVX1) [INV] -> feedthrough_out_ft1");
  // Without hops the two port names are joined directly.
  EXPECT_EQ(format_chain("a", "b", {}), "a -> b");
  // When both flags are set they share one pair of brackets, with FLOP first.
  EXPECT_EQ(
      format_chain("a", "b",
                   {{.instance = "u", .type = "T", .is_flop = true, .inverting = true}}),
      "a -> u(T) [FLOP, INV] -> b");
}

TEST(DiscoverPairsTest, PairsBySuffixAndListsTheRest) {
  // Suffix b has both ends, a lacks its output and c its input. The x ports have the wrong
  // directions for their prefixes and io is an inout, so they appear neither as pairs nor among
  // the leftovers.
  const NetlistModel m = leaf("m", {{"feedthrough_out_c", "output"},
                                    {"feedthrough_in_b", "input"},
                                    {"feedthrough_in_a", "input"},
                                    {"feedthrough_out_b", "output"},
                                    {"feedthrough_in_x", "output"},
                                    {"feedthrough_out_x", "input"},
                                    {"feedthrough_in_io", "inout"}});
  const PortPairs found = discover_pairs(m, "feedthrough_in_", "feedthrough_out_");
  EXPECT_THAT(found.pairs, ElementsAre(std::make_pair(std::string("feedthrough_in_b"),
                                                      std::string("feedthrough_out_b"))));
  EXPECT_THAT(found.in_only, ElementsAre("a"));
  EXPECT_THAT(found.out_only, ElementsAre("c"));
  // The views are the same names, pointing into the module's ports.
  const PortPairViews views =
      discover_pair_views(m, "feedthrough_in_", "feedthrough_out_");
  ASSERT_EQ(views.pairs.size(), 1u);
  // Compares addresses, not characters, to prove that no copy was made. The views are therefore
  // valid only as long as the module m is.
  EXPECT_EQ(views.pairs[0].first.data(), m.ports.at("feedthrough_in_b").name.data());
  EXPECT_EQ(views.pairs[0].second, "feedthrough_out_b");
  EXPECT_THAT(views.in_only, ElementsAre("a"));
  EXPECT_THAT(views.out_only, ElementsAre("c"));
}

TEST(DiscoverPairsTest, SortsBySuffixAndAcceptsEmptySuffix) {
  const NetlistModel m = leaf("m", {{"ft_in_b", "input"},
                                    {"ft_out_b", "output"},
                                    {"ft_in_", "input"},
                                    {"ft_out_", "output"},
                                    {"ft_in_B", "input"},
                                    {"ft_out_B", "output"}});
  const PortPairs found = discover_pairs(m, "ft_in_", "ft_out_");
  std::vector<std::string> ins;
  for (const auto& pair : found.pairs) ins.push_back(pair.first);
  // The ports with an empty suffix pair up and come first. Capital B sorts before small b because
  // its byte value is lower, whatever order the ports were declared in.
  EXPECT_THAT(ins, ElementsAre("ft_in_", "ft_in_B", "ft_in_b"));
}

// Suffixes that agree in their first eight bytes, differ in length only, hold a NUL
// or bytes above 0x7f: the order is plain byte order, as std::string compares.
TEST(DiscoverPairsTest, SortsSuffixesInByteOrder) {
  // The order is not numeric: 10 and 100 come before 9, and abcdefgh_10 before abcdefgh_2. The
  // strings holding a NUL are given with their length, since otherwise they would end at that byte
  // and lose what follows.
  const std::vector<std::string> suffixes{"10",
                                          "9",
                                          "100",
                                          "",
                                          "abcdefgh_2",
                                          "abcdefgh_10",
                                          "abcdefgh",
                                          "abcdefg",
                                          std::string("a\0b", 3),
                                          "a",
                                          std::string("a\0", 2),
                                          "\xc3\xa9",
                                          "z",
                                          "abcdefghijklmnopq",
                                          "abcdefghijklmnopp"};
  std::vector<std::string> names;  // the model views its port names
  for (const std::string& suffix : suffixes) {
    names.push_back("i" + suffix);
    names.push_back("o" + suffix);
  }
  NetlistModel m{.module_name = "m"};
  // The ports are made only after names is complete, because a growing vector moves its strings
  // and would leave the views dangling. Names were added in twos, so even positions are inputs and
  // odd ones outputs.
  for (std::size_t k = 0; k < names.size(); ++k) {
    m.ports.insert_or_assign(
        names[k], Port{.name = names[k], .direction = k % 2 == 0 ? "input" : "output"});
  }
  std::vector<std::string> expected = suffixes;
  // std::string compares bytes as unsigned values, so the suffix starting with 0xc3 goes last,
  // after z. A comparison of signed bytes would put it before the digits.
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> found;
  for (const auto& [in, out] : discover_pairs(m, "i", "o").pairs) {
    // Both names of a pair must carry the same suffix, so a sort that moved only one side would be
    // noticed.
    EXPECT_EQ(in.substr(1), out.substr(1));
    found.push_back(in.substr(1));
  }
  EXPECT_EQ(found, expected);
}

TEST(MergeLibrariesTest, LaterCellWinsAtFirstPosition) {
  Library a{.name = "a"};
  a.cells.insert_or_assign("X", lib_cell("X", {lib_pin("A", "input")}));
  a.cells.insert_or_assign("Y", lib_cell("Y", {}));
  Library b{.name = "b"};
  b.cells.insert_or_assign("Z", lib_cell("Z", {}));
  // X is in both libraries with different pins, and here it comes after Z, so position and content
  // can be checked separately.
  b.cells.insert_or_assign("X", lib_cell("X", {lib_pin("B", "input")}));
  const std::vector<std::shared_ptr<const Library>> libs = {
      std::make_shared<const Library>(a), std::make_shared<const Library>(b)};
  const Library merged = merge_libraries(libs, "a.lib+b.lib");
  EXPECT_EQ(merged.name, "a.lib+b.lib");
  std::vector<std::string> names;
  for (const auto& [name, cell] : merged.cells) names.push_back(name);
  // X keeps the place it had in the first library although its content comes from the second. Z
  // follows Y because it first appears in the second library.
  EXPECT_THAT(names, ElementsAre("X", "Y", "Z"));
  // The later cell replaces the earlier one as a whole. Pins are not merged, so A from the first
  // library is gone.
  EXPECT_TRUE(merged.cells.at("X").pins.contains("B"));
  EXPECT_FALSE(merged.cells.at("X").pins.contains("A"));
}

}  // namespace
}  // namespace tavrin
