/*
 * Runs the gate-level Tcl console on real script text and compares the returned result, the
 * printed pieces and the host's selection with exact values. Scripts go through eval or error_of
 * of the base fixture, over a NetlistHost parsed from the console_gate.v data file or from inline
 * Verilog. A host has to be loaded before netlist commands work, so tests load one first unless
 * the unloaded state is what they check. Loading prints a line of its own and the selection lives
 * in the host, so the order of loads, clears and evaluations matters. The last group leaves the
 * console aside and checks build_netlist_host with files in a temporary directory.
 */
#include "console/gate_console_logic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tcl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console_test_fixture.h"
#include "readers/netlist_parser.h"
#include "readers/read_error.h"

namespace tavrin::console {
namespace {

// Keeps a second shared pointer to the loaded host, so a test can read the selection straight from
// the host and not only through get_selection.
class GateConsoleTest : public ConsoleTestBase {
 protected:
  // The recorder belongs to the base class, which is already constructed when console_ is
  // initialised. That is why the banner, printed while the console is being built, ends up in
  // pieces_.
  GateConsoleTest() : console_(recorder()) {}

  // Gives the base class the console's own interpreter; a separate one would not know the gate
  // commands or the variables set by earlier scripts.
  Tcl_Interp* interp() override { return console_.core().interp(); }

  // Parses the file anew and makes a new host on each call, so a second call within a test swaps
  // in an identical netlist with an empty selection.
  void load_fixture() {
    host_ = std::make_shared<NetlistHost>(
        parse_netlist_file(TAVRIN_TEST_DATA "/console_gate.v", "top"));
    console_.load_host(host_);
  }

  // Null until a load function has run. Tests that pass a temporary host straight to load_host
  // leave this pointer at whatever it held before.
  std::shared_ptr<NetlistHost> host_;
  GateConsole console_;
};

// The counts in the load line come from the traced pairs: the ten instances are those listed by
// get_cells, the flop is f1 and the three relays are u1, u3 and c0. The pair ending at
// feedthrough_out_b is counted as found, but its failed trace adds no relay.
TEST_F(GateConsoleTest, BannerNotLoadedLineAndLoadLine) {
  const std::vector<Piece> start{
      {"Tcl console -- real Tcl (set/foreach/if/expr/... all work) plus the design "
       "commands "
       "below, over this tab's currently-loaded netlist. Type 'help' for the list. Tab "
       "completes; Up/Down recall history.\n",
       OutputTag::plain},
      {"[no netlist loaded yet -- run 'Find Repeater Flops' above first]\n",
       OutputTag::info},
  };
  EXPECT_EQ(pieces_, start);
  // Loading appends to the same record as the banner, so without this the comparison below would
  // also see the two start pieces.
  pieces_.clear();
  load_fixture();
  EXPECT_EQ(pieces_,
            (std::vector<Piece>{{"[netlist loaded: module 'top', 10 instance(s), 3 "
                                 "feedthrough pair(s) found (1 repeater flop(s), 3 "
                                 "combinational relay(s) across them)]\n",
                                 OutputTag::info}}));
}

// Fixes which check comes first when no netlist is loaded, as some commands test their argument
// count before they look for a host and others after.
TEST_F(GateConsoleTest, BeforeLoadOnlyHelpAndEmptyAttributeWork) {
  const std::string no_netlist =
      "Error: no netlist loaded -- click 'Find Repeater Flops' above first\n";
  // Two of these scripts, get_net -of_objects and find_repeater_flops, also lack an argument, yet
  // the missing netlist is reported before the usage.
  for (const char* script : {"get_cells", "get_ports", "get_net", "get_net -of_objects",
                             "get_selection", "change_selection", "get_attribute u1",
                             "all_fanin u1", "trace_through_feedthrough u1",
                             "find_repeater_flops", "find_repeater_flops -all x"}) {
    SCOPED_TRACE(script);
    EXPECT_EQ(error_of(script), no_netlist);
  }
  // Here the order is reversed: with no argument at all these commands answer with their usage
  // even though no netlist is loaded.
  EXPECT_EQ(error_of("get_attribute"),
            "Error: usage: get_attribute <object(s)> ?attribute_name?\n");
  EXPECT_EQ(error_of("all_fanout"),
            "Error: usage: all_fanin/all_fanout/all_connected <cell-or-net>\n");
  EXPECT_EQ(error_of("trace_through_feedthrough"),
            "Error: usage: trace_through_feedthrough <feedthrough_port_or_id>\n");
  // An empty object list leaves nothing to look up, so the command succeeds without a host and
  // prints nothing.
  EXPECT_EQ(eval("get_attribute {}"), "");
  EXPECT_EQ(output(), "");
  // Help is returned as a value too, so a script can store it. The index ties this check to the
  // order of the help table: get_net has to stay its third entry.
  EXPECT_EQ(eval("set x [help get_net]"), std::string(gate_command_help()[2].text));
}

// One script and the exact string form of its Tcl result. Since that string is a list, {} stands
// for one empty element while an empty string means no elements.
struct QueryCase {
  const char* name;
  const char* script;
  const char* result;
  // GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
  // raw bytes of the struct.
  friend void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }
};

// Fans are the other nets of the cells on a net, whatever their pin direction: f1 loads n_a0 and
// also touches clk and n_a1, hence "clk n_a1". For all_connected u_d2 the nets are d_mid and
// d_out; d_mid gives d_in on the driving side, then d_out and bus on the loading side, and d_out
// gives d_mid, each name kept once at its first place. Roles exist only on traced pairs, so u_d1
// and u_d2 are BUF cells but not combos. Attribute lists skip unknown objects but keep an empty
// element for a missing key.
const QueryCase QUERY_CASES[] = {
    {"AllCellsSorted", "get_cells", "b0 b1 b2 c0 f1 m1 u1 u3 u_d1 u_d2"},
    {"FlopsByTraceRole", "get_cells -flop", "f1"},
    {"CombosByTraceRole", "get_cells -flop -combo", "c0 u1 u3"},
    {"TypeAndName", "get_cells -type BUF u*", "u1 u3 u_d1 u_d2"},
    {"TrailingTypeIsNamePattern", "get_cells -type", ""},
    {"AllPortsSorted", "get_ports",
     "bus clk d_in d_out feedthrough_in_a feedthrough_in_b feedthrough_in_c "
     "feedthrough_out_a feedthrough_out_b feedthrough_out_c io"},
    {"HelpDirectionWordSelectsNothing", "get_ports -direction in", ""},
    {"InputPorts", "get_ports -direction input",
     "bus clk d_in feedthrough_in_a feedthrough_in_b feedthrough_in_c"},
    {"InoutPorts", "get_ports -direction inout", "io"},
    {"NetsByPattern", "get_net n_*", "n_a0 n_a1 n_b0 n_b2"},
    {"NetsIncludePortsOfIndexes", "get_net d_*", "d_in d_mid d_out"},
    {"UndrivenUnloadedWireListed", "get_net unused*", "unused_w"},
    {"NetsOfCell", "get_net -of_objects m1", "bus d_mid d_in"},
    {"NetOfPort", "get_net -of_objects feedthrough_in_a", "feedthrough_in_a"},
    {"SelectNoDuplicates", "change_selection u1 u1", "u1"},
    {"SelectNamesOfEveryKind", "change_selection {u1 d_in n_b2}", "u1 d_in n_b2"},
    {"SelectNothing", "change_selection {}", ""},
    {"FanoutOfFlopDataNet", "all_fanout n_a0", "clk n_a1"},
    {"FaninOfChainEnd", "all_fanin d_out", "d_mid"},
    {"FaninOfPortAlsoDriven", "all_fanin d_in", "bus d_mid"},
    {"FanoutOfOutput", "all_fanout d_out", ""},
    {"ConnectedOfCell", "all_connected u_d2", "d_in d_out bus d_mid"},
    {"FanoutOfWholeBusPort", "all_fanout bus", "n_b0 n_b2 d_mid d_in"},
    {"FanOnlyFirstArgument", "all_fanin d_out d_mid", "d_mid"},
    {"AttributeOfCell", "get_attribute u1 type", "BUF"},
    {"MissingKeyIsEmptyElement", "get_attribute u1 width", "{}"},
    {"AttributeSkipsUnfound", "get_attribute {nosuch bus u1} width", "4 {}"},
    {"RoleLogicOffChain", "get_attribute {b0 f1} role", "logic repeater_flop"},
    {"AllPairs", "find_repeater_flops -all",
     "feedthrough_in_a->feedthrough_out_a feedthrough_in_b->feedthrough_out_b "
     "feedthrough_in_c->feedthrough_out_c"},
    {"FlopsOfTarget", "find_repeater_flops u3", "f1"},
    {"FlopsOfTargetNone", "find_repeater_flops feedthrough_out_c extra", ""},
};

// Joins the console fixture with one table row per test, so each row runs on its own console and
// host.
class GateQueryTest : public GateConsoleTest,
                      public testing::WithParamInterface<QueryCase> {};

// The fresh load means that rows which change the selection cannot influence other rows, and the
// table may be reordered freely.
TEST_P(GateQueryTest, ReturnsList) {
  load_fixture();
  EXPECT_EQ(eval(GetParam().script), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(GateConsole,
                         GateQueryTest,
                         testing::ValuesIn(QUERY_CASES),
                         [](const testing::TestParamInfo<QueryCase>& info) {
                           // This becomes part of the test name, so names have to be unique within
                           // the table and made of ASCII letters, digits or underscores.
                           return std::string(info.param.name);
                         });

// The message is stored without the "Error: " prefix and the final newline, which the test adds
// before comparing.
struct ErrorCase {
  const char* name;
  const char* script;
  const char* message;
  friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
};

// Suggestions are drawn from names of every kind, so a net refused by -of_objects can appear in
// its own hint, as n_a0 does. A failed pair is still known by its ports, so feedthrough_in_b and
// feedthrough_out_b report why the trace failed. Its instance b0 belongs to no stored path and
// gets the "not on any discovered feedthrough" text instead. For -of_objects the argument is one
// name, not a list: {u1 u3} is looked up as a whole, space included.
const ErrorCase ERROR_CASES[] = {
    {"OfObjectsWithoutName", "get_net -of_objects",
     "usage: get_net -of_objects <cell-or-port>"},
    {"OfObjectsEmptyName", "get_net -of_objects {}",
     "usage: get_net -of_objects <cell-or-port>"},
    {"OfObjectsNet", "get_net -of_objects n_a0",
     "'n_a0' does not match any cell or port. Did you mean: n_a0, n_b0, n_a1?"},
    {"OfObjectsNameTakenWhole", "get_net -of_objects {u1 u3}",
     "'u1 u3' does not match any cell or port."},
    {"SelectUnknownName", "change_selection {u1 nosuch u3}",
     "'nosuch' does not match any cell, port, or net."},
    {"FanUnknownName", "all_connected {u1 u_d}",
     "'u_d' does not match any cell, port, or net. Did you mean: u_d2, u_d1?"},
    {"TraceInstanceOfFailedPair", "trace_through_feedthrough b0",
     "'b0' is not on any discovered feedthrough. Did you mean: b0, n_b0?"},
    {"TraceOffPathInstance", "find_repeater_flops d_mid",
     "'d_mid' is not on any discovered feedthrough. Did you mean: d_mid, d_in?"},
    {"TraceUnpairedName", "trace_through_feedthrough feedthrough_in_d",
     "'feedthrough_in_d' is not on any discovered feedthrough. Did you mean: "
     "feedthrough_in_c, feedthrough_in_b, feedthrough_in_a?"},
    {"TraceFailedPair", "trace_through_feedthrough feedthrough_out_b",
     "feedthrough_in_b -> feedthrough_out_b: trace failed -- net 'n_b0' fans out to 2 "
     "pins "
     "(b1.A, b2.A) -- not a simple point-to-point chain, so the repeater-flop count "
     "along a "
     "single path is ambiguous."},
    {"FlopsOfFailedPair", "find_repeater_flops feedthrough_in_b",
     "feedthrough_in_b -> feedthrough_out_b: trace failed -- net 'n_b0' fans out to 2 "
     "pins "
     "(b1.A, b2.A) -- not a simple point-to-point chain, so the repeater-flop count "
     "along a "
     "single path is ambiguous."},
    {"AllWithTarget", "find_repeater_flops -all u1",
     "usage: find_repeater_flops -all  (no target -- reports every feedthrough)"},
    {"NoTarget", "find_repeater_flops",
     "usage: find_repeater_flops ?-all? <feedthrough_port_or_id>"},
};

class GateErrorTest : public GateConsoleTest,
                      public testing::WithParamInterface<ErrorCase> {};

// Commands must be all or nothing: change_selection {u1 nosuch u3} may not leave a partly built
// selection behind when it meets the unknown second name.
TEST_P(GateErrorTest, FailsAndKeepsSelection) {
  load_fixture();
  // A known, non-empty selection is needed first; with an empty one, an error that wiped the
  // selection would go unnoticed.
  eval("change_selection u1");
  EXPECT_EQ(error_of(GetParam().script),
            "Error: " + std::string(GetParam().message) + "\n");
  // The error text must be the last thing printed and carry the err tag, as error_of compares only
  // the text.
  EXPECT_EQ(pieces_.back().second, OutputTag::err);
  EXPECT_EQ(host_->selection, std::vector<std::string>{"u1"});
}

INSTANTIATE_TEST_SUITE_P(GateConsole,
                         GateErrorTest,
                         testing::ValuesIn(ERROR_CASES),
                         [](const testing::TestParamInfo<ErrorCase>& info) {
                           return std::string(info.param.name);
                         });

// Covers the multi-line form printed without an attribute name, which differs for cells, ports and
// nets, and the text form of pin connections.
TEST_F(GateConsoleTest, AttributeDumps) {
  load_fixture();
  EXPECT_EQ(eval("get_attribute u1"),
            "u1:\n    type = BUF\n    role = comb_relay\n    line = 42\n"
            "    connections = A=feedthrough_in_a, Y=n_a0");
  // A concatenation is shown as (net, msb, lsb) tuples: bits 3 to 2 of bus, then d_mid as a whole,
  // whose bounds are None. The unconnected pin B is a bare None, and a plain connection like Y is
  // just the net name.
  EXPECT_EQ(eval("get_attribute m1 connections"),
            "{A=[('bus', 3, 2), ('d_mid', None, None)], B=None, Y=d_in}");
  // A port is dumped as a port, never with drivers or loads.
  EXPECT_EQ(eval("get_attribute d_in"), "d_in:\n    direction = input\n    width = 1");
  // Several objects give one dump after another, joined by newlines. An unknown name becomes a
  // "<not found>" entry and is no error, and an undriven or unloaded net says "(none)".
  EXPECT_EQ(eval("get_attribute {n_b0 unused_w nosuch}"),
            "n_b0:\n    drivers = b0.Y\n    loads = b1.A, b2.A\n"
            "unused_w:\n    drivers = (none)\n    loads = (none)\n"
            "nosuch: <not found>");
  EXPECT_EQ(eval("get_attribute bus"), "bus:\n    direction = input\n    width = 4");
  // An empty attribute name acts like a missing one and gives the full dump.
  EXPECT_EQ(eval("get_attribute n_b2 {}"),
            "n_b2:\n    drivers = b2.Y\n    loads = (none)");
}

// A full-syntax block: the commands take the bits of its bus ports by name.
TEST_F(GateConsoleTest, BusPortBitsAreNamedOneByOne) {
  // The two bits take paths of different length: bit 0 passes u0 alone, bit 1 passes u1 and,
  // through n1, v1. A mix-up of bits would therefore show in the chain.
  host_ = std::make_shared<NetlistHost>(
      parse_netlist_text("module BUF (A, Y); input A; output Y; endmodule\n"
                         "module top (feedthrough_in_x, feedthrough_out_x);\n"
                         "  input [1:0] feedthrough_in_x;\n"
                         "  output [1:0] feedthrough_out_x;\n"
                         "  BUF u0 (.A(feedthrough_in_x[0]), .Y(feedthrough_out_x[0]));\n"
                         "  BUF u1 (.A(feedthrough_in_x[1]), .Y(n1));\n"
                         "  BUF v1 (.A(n1), .Y(feedthrough_out_x[1]));\n"
                         "endmodule\n",
                         "bus.v", "top", {}, Syntax::full));
  console_.load_host(host_);
  // The braces stop Tcl from running [1] as a command. The result braces the port bits for the
  // same reason, so it can be used again as a list.
  EXPECT_EQ(eval("trace_through_feedthrough {feedthrough_out_x[1]}"),
            "{feedthrough_in_x[1]} u1 v1 {feedthrough_out_x[1]}");
  EXPECT_EQ(eval("trace_through_feedthrough {feedthrough_in_x[0]}"),
            "{feedthrough_in_x[0]} u0 {feedthrough_out_x[0]}");
  EXPECT_EQ(eval("get_attribute {feedthrough_in_x[1]}"),
            "feedthrough_in_x[1]:\n    direction = input\n    width = 1");
  // The whole bus stays a valid object for get_attribute with its full width of 2, while each of
  // its bits is reported as a port of width 1.
  EXPECT_EQ(eval("get_attribute feedthrough_in_x"),
            "feedthrough_in_x:\n    direction = input\n    width = 2");
}

// A full-syntax block whose buses run through cells bit by bit (u0, u1, v0, v1) and
// whole (m, a cell with two-bit pins): every bit is a net of its own, for the drivers as
// for the loads.
class GateBusBitsTest : public GateConsoleTest {
 protected:
  // Takes the place of load_fixture in these tests and has to run before any query. Syntax::full
  // is what splits the buses into bits; the default syntax would keep w as a single net.
  void load_bus_fixture() {
    host_ = std::make_shared<NetlistHost>(parse_netlist_text(
        "module BUF (A, Y); input A; output Y; endmodule\n"
        "module BUF2 (A, Y); input [1:0] A; output [1:0] Y; endmodule\n"
        "module top (i, o, p, q);\n"
        "  input [1:0] i; output [1:0] o;\n"
        "  input [1:0] p; output [1:0] q;\n"
        "  wire [1:0] w;\n"
        "  BUF u0 (.A(i[0]), .Y(w[0]));\n"
        "  BUF u1 (.A(i[1]), .Y(w[1]));\n"
        "  BUF v0 (.A(w[0]), .Y(o[0]));\n"
        "  BUF v1 (.A(w[1]), .Y(o[1]));\n"
        "  BUF2 m (.A(p), .Y(q));\n"
        "endmodule\n",
        "bits.v", "top", {}, Syntax::full));
    console_.load_host(host_);
  }
};

// With bit nets, all_fanout {p[1]} finds m as the load and returns the other three nets of m:
// p[0], then q[1] and q[0], the higher bit first. In all_connected u0, i[0] gives w[0], and w[0]
// gives i[0] behind it and o[0] ahead of it, which explains the order. A pattern such as w*
// matches the bus name as well as its bits.
const QueryCase BUS_BIT_QUERY_CASES[] = {
    {"FanoutOfBitWire", "all_fanout {w[0]}", "{o[0]}"},
    {"FaninOfBitWire", "all_fanin {w[0]}", "{i[0]}"},
    {"FanoutOfInputPortBit", "all_fanout {i[1]}", "{w[1]}"},
    {"FaninOfInputPortBit", "all_fanin {i[1]}", ""},
    {"FaninOfOutputPortBit", "all_fanin {o[1]}", "{w[1]}"},
    {"ConnectedOfCell", "all_connected u0", "{w[0]} {i[0]} {o[0]}"},
    {"FanoutThroughBusPin", "all_fanout {p[1]}", "{p[0]} {q[1]} {q[0]}"},
    {"FaninThroughBusPin", "all_fanin {q[0]}", "{p[1]} {p[0]} {q[1]}"},
    {"NetsOfBusCell", "get_net -of_objects m", "{p[1]} {p[0]} {q[1]} {q[0]}"},
    {"NetsOfBitCell", "get_net -of_objects v1", "{w[1]} {o[1]}"},
    {"NetsByPattern", "get_net w*", "w {w[0]} {w[1]}"},
    {"AttributeOfBitWire", "get_attribute {w[0]}",
     "w[0]:\n    drivers = u0.Y\n    loads = v0.A"},
    {"DriversOfBitWires", "get_attribute {w[1] w[0]} drivers", "u1.Y u0.Y"},
    {"SelectBits", "change_selection {{w[1]} {i[0]}}", "{w[1]} {i[0]}"},
};

TEST_F(GateBusBitsTest, FansAndNetsFollowBits) {
  load_bus_fixture();
  // The rows share one host and one console, so a new row must not depend on a selection left by
  // an earlier one. The trace adds the row name to a failure, which the loop would otherwise hide.
  for (const QueryCase& c : BUS_BIT_QUERY_CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(eval(c.script), c.result);
  }
}

// A split bus has no drivers or loads under its whole name, so fan queries refuse it and offer a
// bit to use. One such name fails the entire command: in {u0 q} the valid cell u0 yields no
// partial result. The wording tells ports ("bus port") from wires ("bus").
const ErrorCase BUS_BIT_ERROR_CASES[] = {
    {"FanoutOfWholeBusWire", "all_fanout w",
     "'w' is a bus of 2 bits -- name one bit, e.g. 'w[0]'"},
    {"FaninOfWholeBusPort", "all_fanin i",
     "'i' is a bus port of 2 bits -- name one bit, e.g. 'i[0]'"},
    {"ConnectedOfCellAndWholeBus", "all_connected {u0 q}",
     "'q' is a bus port of 2 bits -- name one bit, e.g. 'q[0]'"},
};

// Unlike "all_fanout bus" in the default syntax, which works because the bus is one net there, the
// same kind of query must fail here.
TEST_F(GateBusBitsTest, WholeBusNameIsRefusedWithOneBitNamed) {
  load_bus_fixture();
  for (const ErrorCase& c : BUS_BIT_ERROR_CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(c.script), "Error: " + std::string(c.message) + "\n");
  }
}

// The names are chosen to hold characters that Tcl treats specially: an unbalanced brace, a dollar
// sign, an opening bracket, a quote, a semicolon, a leading hash and a trailing backslash.
TEST_F(GateConsoleTest, ListResultsAreTclListsWhateverTheNames) {
  // Escaped Verilog names keep their backslash and may hold any character but white
  // space; each list result must read back, through Tcl's own llength and lindex, as
  // exactly the names it was built from.
  host_ = std::make_shared<NetlistHost>(
      parse_netlist_text("module BUF (A, Y); input A; output Y; endmodule\n"
                         "module top (feedthrough_in_a, feedthrough_out_a);\n"
                         "  input feedthrough_in_a; output feedthrough_out_a;\n"
                         "  BUF \\a{b  (.A(feedthrough_in_a), .Y(\\n}1 ));\n"
                         "  BUF \\c\\d  (.A(\\n}1 ), .Y(\\$n2 ));\n"
                         "  BUF \\e\\  (.A(\\$n2 ), .Y(\\[n3 ));\n"
                         "  BUF \\#f  (.A(\\[n3 ), .Y(\\g\"; ));\n"
                         "  BUF u1 (.A(\\g\"; ), .Y(feedthrough_out_a));\n"
                         "endmodule\n",
                         "awkward.v", "top", {}, Syntax::full));
  console_.load_host(host_);
  using Names = std::vector<std::string>;
  // Sorting is by character code: the backslash comes before lowercase letters, so the escaped
  // names precede u1, and \#f comes first among them.
  const Names cells{"\\#f", "\\a{b", "\\c\\d", "\\e\\", "u1"};
  EXPECT_EQ(list_elements("get_cells"), cells);
  EXPECT_EQ(list_elements("get_net"), (Names{"\\$n2", "\\[n3", "\\g\";", "\\n}1",
                                             "feedthrough_in_a", "feedthrough_out_a"}));
  // The list command builds a proper one-element list. Passing {\c\d} directly would let list
  // parsing consume the backslashes and look up "cd".
  EXPECT_EQ(list_elements("all_connected [list {\\c\\d}]"),
            (Names{"feedthrough_in_a", "\\$n2", "\\n}1", "\\[n3"}));
  EXPECT_EQ(list_elements("all_fanout [list {\\$n2}]"), (Names{"\\[n3"}));
  // Feeds one command's result straight into another. Five types come back only if each awkward
  // name survives the trip as a single element.
  EXPECT_EQ(list_elements("get_attribute [get_cells] type"),
            (Names{"BUF", "BUF", "BUF", "BUF", "BUF"}));
  EXPECT_EQ(list_elements("trace_through_feedthrough feedthrough_out_a"),
            (Names{"feedthrough_in_a", "\\a{b", "\\c\\d", "\\e\\", "\\#f", "u1",
                   "feedthrough_out_a"}));
  // The trace stored its path as the selection, so reading it back has to give the same names,
  // quoted afresh.
  EXPECT_EQ(list_elements("get_selection"),
            (Names{"feedthrough_in_a", "\\a{b", "\\c\\d", "\\e\\", "\\#f", "u1",
                   "feedthrough_out_a"}));
  // The leading backslash is part of an escaped name, so the pattern u* meets only the plain one.
  EXPECT_EQ(eval("get_cells u*"), "u1");
}

// Any instance on the path serves as the starting point: f1 lies in the middle, yet the chain runs
// from input port to output port.
TEST_F(GateConsoleTest, TraceSelectsPathAndPrintsChain) {
  load_fixture();
  EXPECT_EQ(eval("trace_through_feedthrough f1"),
            "feedthrough_in_a u1 f1 u3 feedthrough_out_a");
  // The count of three covers every instance on the path, so the flop f1 is included with u1 and
  // u3. Polarity is unknown because the fixture host is built without a library.
  const std::vector<Piece> expected{
      {"feedthrough_in_a -> feedthrough_out_a (3 relay instances, path polarity: "
       "unknown)\n",
       OutputTag::info},
      {"  feedthrough_in_a -> u1(BUF) -> f1(DFF) [FLOP] -> u3(BUF) -> "
       "feedthrough_out_a\n",
       OutputTag::plain},
  };
  // The load line is absent although load_fixture ran just before, because eval starts each script
  // with an empty record.
  EXPECT_EQ(pieces_, expected);
  EXPECT_EQ(host_->selection, (std::vector<std::string>{"feedthrough_in_a", "u1", "f1",
                                                        "u3", "feedthrough_out_a"}));
  EXPECT_EQ(eval("get_selection"), "feedthrough_in_a u1 f1 u3 feedthrough_out_a");
  // The surplus argument x is ignored. This pair has a single buffer, which also exercises the
  // singular "1 relay instance".
  EXPECT_EQ(eval("trace_through_feedthrough feedthrough_in_c x"),
            "feedthrough_in_c c0 feedthrough_out_c");
  EXPECT_THAT(output(),
              testing::StartsWith("feedthrough_in_c -> feedthrough_out_c (1 relay "
                                  "instance, path polarity: unknown)\n"));
}

// The -all report covers every pair in one plain piece, with a failed trace shown as its own line
// rather than ending the command. A single target adds the chain itself below the summary.
TEST_F(GateConsoleTest, RepeaterFlopReports) {
  load_fixture();
  eval("find_repeater_flops -all");
  const std::vector<Piece> all{
      {"3 feedthrough(s):\n", OutputTag::info},
      {"feedthrough_in_a -> feedthrough_out_a: 1 repeater flop (2 combinational relays)\n"
       "feedthrough_in_b -> feedthrough_out_b: TRACE FAILED -- net 'n_b0' fans out to 2 "
       "pins (b1.A, b2.A) -- not a simple point-to-point chain, so the repeater-flop "
       "count "
       "along a single path is ambiguous.\n"
       "feedthrough_in_c -> feedthrough_out_c: 0 repeater flops (1 combinational "
       "relay)\n",
       OutputTag::plain},
  };
  EXPECT_EQ(pieces_, all);
  eval("find_repeater_flops feedthrough_in_a");
  EXPECT_EQ(
      pieces_,
      (std::vector<Piece>{
          {"feedthrough_in_a -> feedthrough_out_a: 1 repeater flop (2 combinational "
           "relays)\n  feedthrough_in_a -> u1(BUF) -> f1(DFF) [FLOP] -> u3(BUF) -> "
           "feedthrough_out_a\n",
           OutputTag::plain}}));
  // Reporting flops leaves the selection alone, in contrast to trace_through_feedthrough, which
  // replaces it with the path.
  EXPECT_TRUE(host_->selection.empty());
}

// Ports a and y do not follow the feedthrough naming, so no pair exists. That is a normal, empty
// result with an info line, not an error.
TEST_F(GateConsoleTest, HostWithoutPairs) {
  console_.load_host(std::make_shared<NetlistHost>(parse_netlist_text(
      "module top (a, y);\n  input a;\n  output y;\nendmodule\n", "mem.v", "top")));
  EXPECT_EQ(eval("find_repeater_flops -all"), "");
  EXPECT_EQ(pieces_,
            (std::vector<Piece>{{"0 feedthrough(s) found.\n", OutputTag::info}}));
}

// Separates what belongs to the host (the selection) from what belongs to the console (variables
// and history): only the former changes with a new netlist.
TEST_F(GateConsoleTest, NewHostReplacesSelectionKeepsVariablesAndHistory) {
  load_fixture();
  // run_command records the line in the history, whereas scripts run by eval do not appear there,
  // which is why the history below has one entry.
  console_.run_command("set keep [get_cells -flop]");
  eval("change_selection u1");
  // Holds the first host past the reload, so that its own selection can be shown to be untouched
  // rather than cleared.
  const auto old_host = host_;
  load_fixture();
  EXPECT_TRUE(host_->selection.empty());
  EXPECT_EQ(old_host->selection, std::vector<std::string>{"u1"});
  EXPECT_EQ(eval("get_selection"), "");
  // The variable holds the name as text and lives in the interpreter, so it outlasts the netlist
  // it was read from.
  EXPECT_EQ(eval("set keep"), "f1");
  EXPECT_EQ(console_.core().history(),
            std::vector<std::string>{"set keep [get_cells -flop]"});
  // A null host leaves the loaded one in place.
  console_.load_host(nullptr);
  // host_ is still the second fixture host, so this comparison shows that the null call neither
  // cleared nor replaced it.
  EXPECT_EQ(console_.host(), host_.get());
}

// run_command appends to pieces_ without clearing it, hence the explicit clears between steps.
TEST_F(GateConsoleTest, HelpEchoAndTab) {
  pieces_.clear();
  console_.run_command("help find_repeater_flops");
  // The size must be asserted before indexing. This help text gets a separate item count of 64 as
  // its second piece; the next help text is printed without one.
  ASSERT_EQ(pieces_.size(), 3u);
  EXPECT_EQ(pieces_[1], (Piece{"(64 items)\n", OutputTag::info}));
  pieces_.clear();
  console_.run_command("help trace_through_feedthrough");
  ASSERT_EQ(pieces_.size(), 2u);
  EXPECT_THAT(pieces_[1].first, testing::EndsWith("OUT port)\n"));
  load_fixture();
  pieces_.clear();
  // The number passed is the cursor position, here the end of the 23-character line. Three ports
  // share "feedthrough_out_", so the word grows to that prefix and the cursor moves to 26.
  EXPECT_EQ(console_.core().complete("all_fanin feedthrough_o", 23),
            (EntryEdit{"all_fanin feedthrough_out_", 26}));
  EXPECT_EQ(console_.core().complete("get_cells u_", 12),
            (EntryEdit{"get_cells u_d", 13}));
  // n_a0 and n_a1 have nothing in common beyond what is typed, so there is no edit and the
  // candidates are printed instead.
  EXPECT_EQ(console_.core().complete("get_net n_a", 11), std::nullopt);
  EXPECT_EQ(pieces_, (std::vector<Piece>{{"n_a0  n_a1\n", OutputTag::info}}));
}

// Completion has to follow the current host, including the state before any load, when it offers
// no netlist names and prints nothing.
TEST_F(GateConsoleTest, TabSeesTheNamesOfEachNewHost) {
  pieces_.clear();
  EXPECT_EQ(console_.core().complete("get_cells u_", 12), std::nullopt);
  EXPECT_TRUE(pieces_.empty());
  load_fixture();
  EXPECT_EQ(console_.core().complete("get_cells u_", 12),
            (EntryEdit{"get_cells u_d", 13}));
  console_.load_host(std::make_shared<NetlistHost>(parse_netlist_text(
      "module top (a, y);\n  input a;\n  output y;\nendmodule\n", "mem.v", "top")));
  // The new module has two ports and no cells; names kept from the first host would still complete
  // this to u_d.
  EXPECT_EQ(console_.core().complete("get_cells u_", 12), std::nullopt);
  // A sole candidate that is already typed in full gives an edit with unchanged text, not nullopt.
  // The match is the port y, so completion is not limited to cells even after get_cells.
  EXPECT_EQ(console_.core().complete("get_cells y", 11), (EntryEdit{"get_cells y", 11}));
}

// Suggestions and completion are both used on the first host before it is replaced, so any names
// gathered for them would be out of date by the second query.
TEST_F(GateConsoleTest, DidYouMeanSeesTheNamesOfEachNewHost) {
  load_fixture();
  // Dereferences the result without a check, relying on the fixture's u_d1 and u_d2 for a common
  // prefix. The text is copied so that it can be compared after the host has changed.
  const std::string hint_before = console_.core().complete("get_cells u_", 12)->text;
  EXPECT_THAT(error_of("all_connected u_d"),
              testing::HasSubstr("Did you mean: u_d2, u_d1?"));
  console_.load_host(std::make_shared<NetlistHost>(parse_netlist_text(
      "module top (u_d7, y);\n  input u_d7;\n  output y;\nendmodule\n", "mem.v", "top")));
  // Only u_d7 exists in the new netlist; u_d2 or u_d1 here would mean the hint came from the old
  // host.
  EXPECT_THAT(error_of("all_connected u_d"), testing::HasSubstr("Did you mean: u_d7?"));
  EXPECT_EQ(hint_before, "get_cells u_d");
}

}  // namespace
}  // namespace tavrin::console

namespace tavrin::console {
namespace {

// Gives each test a directory holding only the netlist, since build_netlist_host also looks for
// libraries beside it. A test adds the .lib files it needs.
class BuildNetlistHostTest : public testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run in parallel out of each other's
    // directories.
    dir_ = std::filesystem::temp_directory_path() /
           ("tavrin_console_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    // copy_file throws if the target exists, so a directory left over from an earlier run with the
    // same name would fail the test here instead of being reused.
    std::filesystem::copy_file(TAVRIN_TEST_DATA "/console_gate.v", dir_ / "block.v");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
};

// The directory has no library of its own, so the polarity can only come from the file passed in
// the list.
TEST_F(BuildNetlistHostTest, ExplicitLibrariesClassifyCells) {
  const auto host = build_netlist_host((dir_ / "block.v").string(), "top",
                                       {TAVRIN_TEST_DATA "/console_gate_cells.lib"});
  // An assertion rather than an expectation, because the next line dereferences the pointer.
  ASSERT_NE(host->lib(), nullptr);
  EXPECT_EQ(host->lib()->name, TAVRIN_TEST_DATA "/console_gate_cells.lib");
  EXPECT_EQ(host->chains()[0].polarity, "non-inverting");
}

// Builds twice around the arrival of stdcells.lib. The file is picked up by the second call; the
// host from the first call had no library and an unknown polarity.
TEST_F(BuildNetlistHostTest, LibraryBesideNetlistWhenNoneGiven) {
  auto host = build_netlist_host((dir_ / "block.v").string(), "", {});
  EXPECT_EQ(host->lib(), nullptr);
  EXPECT_EQ(host->chains()[0].polarity, "unknown");
  std::filesystem::copy_file(TAVRIN_TEST_DATA "/console_gate_cells.lib",
                             dir_ / "stdcells.lib");
  host = build_netlist_host((dir_ / "block.v").string(), "top", {});
  ASSERT_NE(host->lib(), nullptr);
  EXPECT_EQ(host->chains()[0].polarity, "non-inverting");
}

// The caller sees a ReadError for a malformed library found beside the netlist just as for a
// missing netlist.
TEST_F(BuildNetlistHostTest, ReaderFailureReachesCaller) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the reader opens it.
  std::ofstream(dir_ / "stdcells.lib") << "cell (X) { }\n";
  EXPECT_THROW(build_netlist_host((dir_ / "block.v").string(), "top", {}), ReadError);
  EXPECT_THROW(build_netlist_host((dir_ / "missing.v").string(), "top", {}), ReadError);
}

// The same message as the command-line tool when the netlist and a library are bad.
TEST_F(BuildNetlistHostTest, NetlistFailureComesBeforeLibraryFailure) {
  std::ofstream(dir_ / "bad.lib") << "library (l) { cell (X) {";
  const std::string bad_lib = (dir_ / "bad.lib").string();
  const std::string missing_v = (dir_ / "missing.v").string();
  // In the first row both inputs are bad and the netlist's message must win; in the second only
  // the library is bad, so its message comes through.
  const struct {
    std::string netlist;
    std::string message;
  } cases[] = {
      {missing_v, missing_v + ": no such file"},
      {(dir_ / "block.v").string(), bad_lib + ": unbalanced braces in .lib file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.netlist);
    // A plain try block is used because the text of the exception matters here and EXPECT_THROW
    // checks only its type.
    try {
      build_netlist_host(c.netlist, "top", {bad_lib});
      // Reached only if nothing was thrown; it records the failure and lets the loop go on to the
      // next row.
      ADD_FAILURE() << "no failure";
    } catch (const ReadError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace tavrin::console
