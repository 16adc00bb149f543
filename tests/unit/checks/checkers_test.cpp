/*
 * Feeds small Verilog netlists, written as strings, through the parser and the connectivity
 * checks, and compares the findings with exact lists and messages. A test usually adds a top
 * module to a shared set of stub modules, parses the text in memory, runs the checks and narrows
 * the result to one check or to short strings. The earlier tests read the default syntax, where a
 * bus is one net; the later ones read full syntax, where each bit is a net of its own. The tests
 * share constants and helpers but no changing state, so they can run in any order. Several
 * expected line numbers depend on the number of lines in the shared stubs.
 */
#include "checks/checkers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "readers/netlist_parser.h"

namespace tavrin {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Reads in the parser's default syntax, in which a bit or part select still names the whole bus as
// its net. The bit-level tests further down use parse_full instead.
NetlistFile parse(std::string text) {
  return parse_netlist_text(std::move(text), "mem.v");
}

// "check net-or-instance" of each finding, in order.
std::vector<std::string> brief(const std::vector<Finding>& findings) {
  // The net wins when a finding has both names, the reverse of finding_text, which prints the
  // instance first. A floating pin has no net here, so it shows as "floating_input_ports u".
  std::vector<std::string> out;
  for (const Finding& f : findings) {
    out.push_back(f.check + " " + (f.net.empty() ? f.instance : f.net));
  }
  return out;
}

// Keeps the order of the input, so a test can still check sorting within one check. The findings
// are copied, so the result outlives a temporary list passed in.
std::vector<Finding> of_check(const std::vector<Finding>& findings,
                              std::string_view check) {
  std::vector<Finding> out;
  for (const Finding& f : findings) {
    if (f.check == check)
      out.push_back(f);
  }
  return out;
}

constexpr std::string_view STUBS =
    "module cpu_core (clk, rst_n, q);\n"
    "  input clk;\n"
    "  input rst_n;\n"
    "  output q;\n"
    "endmodule\n"
    "module relay (rtl_feedthrough_clk_in, rtl_feedthrough_clk_out);\n"
    "  input [7:0] rtl_feedthrough_clk_in;\n"
    "  output [7:0] rtl_feedthrough_clk_out;\n"
    "endmodule\n";

TEST(FindingTest, TextForm) {
  Finding f{.severity = "ERROR",
            .check = "floating_input_ports",
            .instance = "u_cpu",
            .port = "rst_n",
            .line = 40,
            .message =
                "port 'rst_n' on instance 'u_cpu' (cpu_core) is connected with empty "
                "parens -- nothing drives it.",
            .module = "soc_top"};
  EXPECT_EQ(
      finding_text(f),
      "[ERROR] floating_input_ports [soc_top]: u_cpu.rst_n (line 40) -- port 'rst_n' on "
      "instance 'u_cpu' (cpu_core) is connected with empty parens -- nothing drives it.");
  // With both a net and an instance set, the text names the instance; the net appears only once
  // the instance is empty. The module brackets, the port and the line are left out when they are
  // not set.
  f = {.severity = "WARNING", .check = "x", .net = "n", .instance = "i", .message = "m"};
  EXPECT_EQ(finding_text(f), "[WARNING] x: i -- m");
  f.instance = "";
  EXPECT_EQ(finding_text(f), "[WARNING] x: n -- m");
  EXPECT_EQ(severity_rank("ERROR"), 0);
  EXPECT_EQ(severity_rank("WARNING"), 1);
  EXPECT_EQ(severity_rank("INFO"), 2);
  // The severity is matched by exact case. An unknown word gets rank 9, which places it behind the
  // three known severities.
  EXPECT_EQ(severity_rank("error"), 9);
  EXPECT_EQ(bit_range_str(std::nullopt, std::nullopt), "");
  // Equal bounds collapse to a single index, and absent bounds give an empty string, so the result
  // can be appended to a net name as it is.
  EXPECT_EQ(bit_range_str(3, 3), "[3]");
  EXPECT_EQ(bit_range_str(5, 0), "[5:0]");
}

TEST(CheckersTest, ConnSegmentsNormalisesAllShapes) {
  EXPECT_THAT(conn_segments(std::monostate{}), IsEmpty());
  EXPECT_THAT(conn_segments(std::string_view("a")), ElementsAre(ConnSegment{.net = "a"}));
  // The two segments are out of alphabetical order, so the comparison also shows that a list
  // passes through unsorted and with its bit bounds kept.
  const ConnSegments list{{.net = "b", .hi = 3, .lo = 2}, {.net = "a"}};
  EXPECT_EQ(conn_segments(list), list);
}

TEST(CheckersTest, FloatingPinLineAndModule) {
  std::string text(STUBS);
  text += "module soc_top (clk);\n input clk;\n";
  for (int i = 0; i < 28; ++i) text += "\n";  // the instance lands on line 40
  text += " cpu_core u_cpu (.clk(clk), .rst_n(), .q());\nendmodule\n";
  const auto findings = run_all_checks(parse(text));
  const auto floating = of_check(findings, "floating_input_ports");
  // Both empty pins count, although q is an output of cpu_core: the check goes by the empty
  // parentheses and not by the port's direction.
  ASSERT_EQ(floating.size(), 2u);
  EXPECT_EQ(
      finding_text(floating[0]),
      "[ERROR] floating_input_ports [soc_top]: u_cpu.rst_n (line 40) -- port 'rst_n' on "
      "instance 'u_cpu' (cpu_core) is connected with empty parens -- nothing drives it.");
  EXPECT_EQ(floating[1].port, "q");  // connection order kept after sorting
}

TEST(CheckersTest, UndrivenTopOutputHasNoLineAndListsFiveSinks) {
  std::string text(STUBS);
  text += "module top (dbg, clk);\n output dbg;\n input clk;\n";
  // Each instance drives its own net q0 to q6 but reads the shared net r, so r ends up with seven
  // sinks and no driver.
  for (int i = 0; i < 7; ++i) {
    text += " cpu_core u" + std::to_string(i) + " (.clk(clk), .rst_n(r), .q(q" +
            std::to_string(i) + "));\n";
  }
  text += "endmodule\n";
  // The fanout limit of 100 is far above the seven loads of clk and r.
  const auto undriven =
      of_check(run_all_checks(parse(text), "rtl_feedthrough", 100), "undriven_nets");
  ASSERT_EQ(undriven.size(), 2u);
  EXPECT_EQ(
      finding_text(undriven[0]),
      "[ERROR] undriven_nets [top]: dbg -- net 'dbg' is used by [TOP.dbg] but has no "
      "driver (no instance output, assign, or top-level input connects to it).");
  EXPECT_EQ(undriven[1].net, "r");
  EXPECT_EQ(undriven[1].line, 13);
  // Five sinks are written out and the rest are counted: seven sinks give five names and "(+2
  // more)".
  EXPECT_THAT(undriven[1].message,
              HasSubstr("[u0.rst_n, u1.rst_n, u2.rst_n, u3.rst_n, u4.rst_n (+2 more)]"));
}

TEST(CheckersTest, AssignsSpareInputsInoutsAndFanoutLimit) {
  std::string text(STUBS);
  text +=
      "module top (a, y, spare, pad, clk);\n"
      "  input a;\n  output y;\n  input spare;\n  inout pad;\n  input clk;\n"
      "  assign y = a;\n"
      "  cpu_core u1 (.clk(pad), .rst_n(clk), .q(n1));\n"
      "  cpu_core u2 (.clk(n1), .rst_n(clk), .q(n2));\n"
      "  cpu_core u3 (.clk(n2), .rst_n(clk), .q(n3));\n"
      "  cpu_core u4 (.clk(n3), .rst_n(n4), .q(n4));\n"
      "endmodule\n";
  const NetlistFile nf = parse(text);
  // The default limit lets a net have one load: n1 to n4 pass with one each, while clk with three
  // and pad with two are reported.
  auto findings = run_all_checks(nf);
  EXPECT_THAT(brief(findings),
              ElementsAre("fanout_violations clk", "fanout_violations pad",
                          "dangling_nets spare", "unconnected_top_ports spare"));
  EXPECT_THAT(
      findings[0].message,
      HasSubstr("net 'clk' (driven by top-level input port clk) fans out to 3 pins: "
                "[u1.rst_n, u2.rst_n, u3.rst_n]"));
  // An inout port is both a driver and a load of its net. TOP.pad is therefore counted beside
  // u1.clk, which makes two loads from a single instance pin.
  EXPECT_THAT(findings[1].message,
              HasSubstr("(driven by top-level inout port pad) fans out to 2 pins: "
                        "[TOP.pad, u1.clk]"));
  EXPECT_EQ(
      findings[2].message,
      "net 'spare' is driven by [top-level input port spare] but is never read/loaded "
      "anywhere -- likely dead wiring.");
  EXPECT_EQ(
      findings[3].message,
      "top-level input port 'spare' is never connected to any instance or assign -- "
      "dead pin.");
  // A net is reported only when its loads exceed the limit. At 2 the three loads of clk are still
  // too many and the two of pad are not; at 3 neither is reported.
  EXPECT_THAT(brief(run_all_checks(nf, "rtl_feedthrough", 2)),
              ElementsAre("fanout_violations clk", "dangling_nets spare",
                          "unconnected_top_ports spare"));
  EXPECT_THAT(brief(run_all_checks(nf, "rtl_feedthrough", 3)),
              ElementsAre("dangling_nets spare", "unconnected_top_ports spare"));

  // The graph is also read directly, because the assign from a to y gives no finding that would
  // show how it is stored: as a load on a and as a driver on y.
  const NetGraphResult built = build_net_graph(nf, nf.top());
  const NetGraph& g = built.graph;
  const auto a = g.find_net("a");
  ASSERT_TRUE(a.has_value());
  ASSERT_EQ(g.loads(*a).size(), 1u);
  EXPECT_EQ(g.sink_text(g.loads(*a)[0]), "assign.y");
  const auto y = g.find_net("y");
  ASSERT_EQ(g.drivers(*y).size(), 1u);
  EXPECT_EQ(g.source_text(g.drivers(*y)[0]), "assign y = a");
  EXPECT_EQ(g.line_of(g.drivers(*y)[0]), 16);
  EXPECT_FALSE(g.find_net("nothing").has_value());
}

// A graph entry keeps a pin position in 24 bits: an instance with more connections is
// refused with a clear message instead of having its pins taken for others. The size
// is checked before any pin is read, so a view that only claims that many will do.
TEST(CheckersTest, InstanceWithMoreConnectionsThanAnEntryHoldsIsRefused) {
  // The view made below points into this vector. It is declared before the netlist, so it is
  // destroyed after it.
  const std::vector<PinConnections::value_type> pins = {{"A", std::string_view("n1")}};
  NetlistFile nf;
  NetlistModel& top =
      nf.modules.insert_or_assign("top", NetlistModel{.module_name = "top"});
  nf.top_name = "top";
  top.instances.push_back({.inst_type = "INV",
                           .inst_name = "u_huge",
                           .connections = PinConnections::view(
                               pins.data(), std::size_t{MAX_GRAPH_PINS} + 1)});
  // The message has to be compared as well as the type, so the exception is caught by hand. FAIL()
  // returns from the test if nothing is thrown.
  try {
    build_net_graph(nf, nf.top());
    FAIL() << "no error";
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(), "instance 'u_huge' has more than 16777216 connections");
  }
}

// A wide bus connected by name many times over would name far more bit nets than the
// text holds: such a netlist is refused at once, while one within its budget is checked.
TEST(CheckersTest, BitNetsAreBoundedByTheSizeOfTheText) {
  // Each instance connects the whole 65535-bit bus in a line of about 20 bytes. The number of
  // named bits thus grows by thousands for every byte of text.
  const auto netlist = [](int instances) {
    std::string text =
        "module leaf (A);\n  input [65534:0] A;\nendmodule\n"
        "module top (i);\n  input i;\n  wire [65534:0] b;\n";
    for (int i = 0; i < instances; ++i)
      text += "  leaf u" + std::to_string(i) + " (.A(b));\n";
    return parse_netlist_text(text + "endmodule\n", "mem.v", {}, {}, Syntax::full);
  };
  // Three instances name 3 * 65535 bits, fewer than 200000, which is well below the floor of
  // 1048576.
  const NetlistFile few = netlist(3);
  EXPECT_NO_THROW(collect_findings(few, "", 1));
  // 400 * 65535 + 1 is 26214001 bit nets. The text is under 9000 bytes, and 64 a byte gives less
  // than 1048576, so the floor is the limit that applies and the one the message quotes.
  const NetlistFile many = netlist(400);
  EXPECT_THAT([&] { collect_findings(many, "", 1); },
              testing::ThrowsMessage<std::length_error>(
                  "full syntax: the buses of this netlist expand to " +
                  std::to_string(400 * 65535 + 1) + " bit nets, more than the 1048576 " +
                  "allowed for its " + std::to_string(many.text_bytes) +
                  " bytes (64 a byte, at least 1048576) -- not checked"));
}

TEST(CheckersTest, MultiplyDrivenUsesLastDriverLine) {
  std::string text(STUBS);
  text +=
      "module top (clk);\n  input clk;\n"
      "  cpu_core u1 (.clk(clk), .rst_n(x), .q(x));\n"
      "  assign x = clk;\n"
      "endmodule\n";
  const auto multi = of_check(run_all_checks(parse(text), "", 5), "multiply_driven_nets");
  ASSERT_EQ(multi.size(), 1u);
  EXPECT_EQ(multi[0].line, 13);
  EXPECT_EQ(
      multi[0].message,
      "net 'x' has 2 drivers: [u1.q, assign x = clk] -- a net should have exactly one "
      "driver.");
}

TEST(CheckersTest, BusPinCountsNetOnceAndUnknownPinsAreInfo) {
  std::string text(STUBS);
  text +=
      "module top (clk);\n  input clk;\n"
      "  cpu_core u1 (.clk({a[5:3], a[2:0]}), .rst_n({}), .q(q), .extra({b, b[1]}));\n"
      "  analog u2 (.vin(clk), .vout());\n"
      "endmodule\n";
  const NetlistFile nf = parse(text);
  const NetGraphResult built = build_net_graph(nf, nf.top());
  // The pin u1.clk names the net a in two segments, [5:3] and [2:0], but one pin is one load.
  // Counting segments would report a fanout of two where there is a single connection.
  EXPECT_EQ(built.graph.loads(*built.graph.find_net("a")).size(), 1u);
  // Two pins have no declaration to give a direction: u1.extra, because cpu_core lists no such
  // port, and u2.vin, because analog is not declared at all. The empty u2.vout adds no entry here.
  ASSERT_EQ(built.unknown_leaf_ports.size(), 2u);
  // Both segments are named, even though they are the same net; unlike the loads above, this text
  // is not reduced to distinct nets.
  EXPECT_EQ(built.unknown_leaf_ports[0].net, "b, b");
  EXPECT_EQ(built.unknown_leaf_ports[0].line, 12);
  EXPECT_EQ(
      built.unknown_leaf_ports[1].message,
      "leaf module 'analog' (or its port 'vin') has no port declaration in this file -- "
      "connectivity for this pin was not checked.");
  // {} is not floating and adds nothing; .vout() is floating even with no direction.
  const auto floating = of_check(run_all_checks(nf), "floating_input_ports");
  ASSERT_EQ(floating.size(), 1u);
  EXPECT_EQ(floating[0].instance, "u2");
  // clk feeds only an undeclared pin: it is dangling but referenced.
  EXPECT_THAT(brief(of_check(run_all_checks(nf), "dangling_nets")),
              ElementsAre("dangling_nets clk", "dangling_nets q"));
  EXPECT_THAT(of_check(run_all_checks(nf), "unconnected_top_ports"), IsEmpty());
}

TEST(CheckersTest, EveryContainerModuleIsCheckedInItsOwnScope) {
  std::string text(STUBS);
  text +=
      "module cpu_top (clk);\n  input clk;\n  cpu_core c (.clk(clk), .rst_n(), .q(q));\n"
      "endmodule\n"
      "module soc_top (clk);\n  input clk;\n  cpu_core s (.clk(clk), .rst_n(), .q(q));\n"
      "  cpu_top t (.clk(clk));\nendmodule\n"
      "module unused_leaf (p);\n  input p;\nendmodule\n";
  // Neither module is passed in by name: run_all_checks finds the modules to check itself. Each
  // has its own net q and its own instance, and the module in brackets tells the findings apart,
  // including for cpu_top, which is also used inside soc_top.
  const auto floating = of_check(run_all_checks(parse(text)), "floating_input_ports");
  ASSERT_EQ(floating.size(), 2u);
  EXPECT_THAT(finding_text(floating[0]),
              HasSubstr("floating_input_ports [cpu_top]: c.rst_n"));
  EXPECT_THAT(finding_text(floating[1]),
              HasSubstr("floating_input_ports [soc_top]: s.rst_n"));
}

TEST(CheckersTest, FeedthroughPinPairs) {
  const NetlistFile nf = parse(
      "module r (rtl_feedthrough_a_in, rtl_feedthrough_a_out);\n"
      "  input rtl_feedthrough_b_in;\n"
      "  output rtl_feedthrough_a_out;\n"
      "  input rtl_feedthrough_a_in;\n"
      "  output rtl_feedthrough_b_out;\n"
      "  inout rtl_feedthrough_c_in;\n"
      "  output rtl_feedthrough_c_out;\n"
      "  input x_in;\n  output x_out;\n"
      "endmodule\n"
      "module lonely (p);\n  input rtl_feedthrough_d_in;\nendmodule\n");
  // A pair needs an input and an output whose names differ only in the _in and _out ending. The c
  // ports fail because one is an inout, the x ports lack the prefix, and d has no output. A module
  // without a pair, such as lonely, gets no entry.
  const auto pairs = feedthrough_pin_pairs(nf, DEFAULT_FEEDTHROUGH_PATTERN);
  ASSERT_EQ(pairs.size(), 1u);
  using Pair = std::pair<std::string_view, std::string_view>;
  // The order is that of the input declarations in the body: b before a, although the header lists
  // only the a ports and a's output is declared before b's.
  EXPECT_THAT(pairs.at("r"),
              ElementsAre(Pair{"rtl_feedthrough_b_in", "rtl_feedthrough_b_out"},
                          Pair{"rtl_feedthrough_a_in", "rtl_feedthrough_a_out"}));
  EXPECT_TRUE(feedthrough_pin_pairs(nf, "").empty());
}

// Builds a ring of three relays, with the given bit selects put on the input nets and on the
// output nets. Empty selects connect the whole nets.
std::string relay_loop(std::string_view in_sel, std::string_view out_sel) {
  std::string text(STUBS);
  text += "module top (clk);\n  input clk;\n";
  const char* nets[] = {"net_a", "net_b", "net_c"};
  const char* names[] = {"C", "A", "B"};
  // Entry i is the index of the input net, and the output is the next net, wrapping at three. C
  // has 2, so it goes from net_c to net_a; A then goes from net_a to net_b, and B from net_b back
  // to net_c.
  const int from[] = {2, 0, 1};
  for (int i = 0; i < 3; ++i) {
    const int f = from[i];
    text += "  relay " + std::string(names[i]) + " (.rtl_feedthrough_clk_in(" + nets[f] +
            std::string(in_sel) + "), .rtl_feedthrough_clk_out(" + nets[(f + 1) % 3] +
            std::string(out_sel) + "));\n";
  }
  text += "endmodule\n";
  return text;
}

TEST(CheckersTest, FeedthroughLoopAcrossThreeBlocks) {
  const NetlistFile nf = parse(relay_loop("", ""));
  const auto loops = check_feedthrough_loops(nf, nf.top(), DEFAULT_FEEDTHROUGH_PATTERN);
  ASSERT_EQ(loops.size(), 1u);
  // The instance field is sorted by name, whereas the message keeps the order of the walk, which
  // starts at C. The field therefore reads the same wherever the walk begins.
  EXPECT_EQ(loops[0].instance, "A, B, C");
  EXPECT_EQ(loops[0].net, "net_c");  // the walk starts at the first net seen
  EXPECT_EQ(
      loops[0].message,
      "feedthrough loop across 3 block(s): "
      "net 'net_c' -> C.rtl_feedthrough_clk_in -> C.rtl_feedthrough_clk_out -> net "
      "'net_a'; "
      "net 'net_a' -> A.rtl_feedthrough_clk_in -> A.rtl_feedthrough_clk_out -> net "
      "'net_b'; "
      "net 'net_b' -> B.rtl_feedthrough_clk_in -> B.rtl_feedthrough_clk_out -> net "
      "'net_c' -- this pass-through signal relays through the chain and loops back onto "
      "a net it already passed through instead of continuing onward; check the physical "
      "abutment order/wiring for this chain.");
  EXPECT_THAT(check_feedthrough_loops(nf, nf.top(), ""), IsEmpty());
  EXPECT_THAT(of_check(run_all_checks(nf, ""), "feedthrough_loops"), IsEmpty());
  EXPECT_EQ(of_check(run_all_checks(nf), "feedthrough_loops").size(), 1u);
}

TEST(CheckersTest, FeedthroughLoopBitNotes) {
  // With the same select on both sides, the bits are shown after each net and pin in the chain,
  // and a closing note says that only part of the bus is in the loop.
  NetlistFile nf = parse(relay_loop("[5:3]", "[5:3]"));
  auto loops = check_feedthrough_loops(nf, nf.top(), DEFAULT_FEEDTHROUGH_PATTERN);
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_THAT(loops[0].message,
              HasSubstr("net 'net_c'[5:3] -> C.rtl_feedthrough_clk_in[5:3] -> "
                        "C.rtl_feedthrough_clk_out[5:3] -> net 'net_a'[5:3]"));
  EXPECT_THAT(
      loops[0].message,
      HasSubstr("instead of continuing onward (only bits [5:3] of the bus are involved "
                "in this loop -- the rest of the bus relays through cleanly); check"));
  // Here only the input side has a select and the output nets are whole. One side is enough for
  // the note, which uses "bit" in place of "bits" for a single index.
  nf = parse(relay_loop("[3]", ""));
  loops = check_feedthrough_loops(nf, nf.top(), DEFAULT_FEEDTHROUGH_PATTERN);
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_THAT(loops[0].message,
              HasSubstr("(only bit [3] of the bus is involved in this loop"));
}

TEST(CheckersTest, SelfLoopAndChainWithoutLoop) {
  std::string text(STUBS);
  text +=
      "module top (clk);\n  input clk;\n"
      "  relay S (.rtl_feedthrough_clk_in(n), .rtl_feedthrough_clk_out(n));\n"
      "  relay T (.rtl_feedthrough_clk_in(p), .rtl_feedthrough_clk_out(q));\n"
      "  relay U (.rtl_feedthrough_clk_in(q), .rtl_feedthrough_clk_out());\n"
      "endmodule\n";
  const NetlistFile nf = parse(text);
  const auto loops = check_feedthrough_loops(nf, nf.top(), DEFAULT_FEEDTHROUGH_PATTERN);
  // S has the same net on both sides and is a loop of one block. T passes p to q and U reads q,
  // but U's output is empty, so that chain ends without returning and must not be reported.
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_THAT(loops[0].message,
              HasSubstr("feedthrough loop across 1 block(s): net 'n' -> "));
}

TEST(CheckersTest, LongRelayChainsNeedNoRecursion) {
  // A walk that called itself once per relay would be 200000 calls deep here and could exhaust the
  // stack.
  constexpr int HOPS = 200000;
  std::string text(STUBS);
  text += "module top (clk);\n  input clk;\n";
  for (int i = 0; i < HOPS; ++i) {
    text += "  relay r" + std::to_string(i) + " (.rtl_feedthrough_clk_in(n" +
            std::to_string(i) + "), .rtl_feedthrough_clk_out(n" +
            std::to_string((i + 1) % HOPS) + "));\n";
  }
  text += "endmodule\n";
  const NetlistFile nf = parse(text);
  const auto loops = check_feedthrough_loops(nf, nf.top(), DEFAULT_FEEDTHROUGH_PATTERN);
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_THAT(loops[0].message, HasSubstr("feedthrough loop across 200000 block(s)"));
}

TEST(CheckersTest, SortOrderBySeverityCheckModuleAndName) {
  std::string text(STUBS);
  text +=
      "module b_top (clk);\n  input clk;\n  cpu_core u (.clk(zz), .rst_n(aa), .q());\n"
      "endmodule\n"
      "module a_mid (clk);\n  input clk;\n  cpu_core u (.clk(clk), .rst_n(clk), .q(q));\n"
      "endmodule\n";
  // Errors come before warnings, and within a severity the check name decides. The two dangling
  // nets show that the module ranks above the net: q in a_mid comes before clk in b_top, though
  // b_top is written first in the text. The stub modules have ports but no instances, and nothing
  // is reported for them.
  EXPECT_THAT(brief(run_all_checks(parse(text))),
              ElementsAre("fanout_violations clk", "floating_input_ports u",
                          "undriven_nets aa", "undriven_nets zz", "dangling_nets q",
                          "dangling_nets clk", "unconnected_top_ports clk"));
}

// Net names sharing prefixes of every length up to past eight bytes, shorter and
// longer than eight bytes, with digits, capitals, '_' and escaped names with bytes
// above 0x7f: the findings follow the byte order of the names, however many there are.
TEST(CheckersTest, NetFindingsAreInByteOrderOfTheirNames) {
  const std::vector<std::string> stems = {
      "a",  "ab",  "abcdefg", "abcdefgh", "abcdefghi", "abcdefgh_", "B",
      "n1", "n10", "n100000", "n1000000", "n10000000", "_x",        "z"};
  // Five names use only the first plain stems; the larger counts bring in the suffixes and escaped
  // forms, up to 700 names that must be ordered in one list.
  for (const std::size_t count : {std::size_t{5}, std::size_t{60}, std::size_t{700}}) {
    std::vector<std::string> names;
    for (std::size_t i = 0; names.size() < count; ++i) {
      std::string name = stems[i % stems.size()];
      // The first 14 names are the bare stems. After that a number is added to vary them: for i =
      // 14 it is 14 * 7919 % 1000 = 866, which gives "a866".
      if (i >= stems.size())
        name += std::to_string(i * 7919 % 1000);
      if (i % 11 == 5)
        name = "\\" + name + "\xc3\xa9";
      if (i % 13 == 6)
        name = "\\\xc3\xa9" + name;
      // A repeated name would put two loads on one net and add a fanout finding that is not
      // expected. The counter i still advances when a name is dropped, so the loop goes on until
      // enough distinct names exist.
      if (std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
    }
    std::string text =
        "module LEAF (A); input A; endmodule\nmodule top (clk);\n  input clk;\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
      // An escaped Verilog name runs up to the next white space. Without the added space the
      // closing parentheses would become part of the name.
      text += "  LEAF u" + std::to_string(i) + " (.A(" + names[i] +
              (names[i][0] == '\\' ? " " : "") + "));\n";
    }
    text += "endmodule\n";
    std::vector<std::string> expected;
    for (const std::string& name : names) expected.push_back("undriven_nets " + name);
    // std::string compares bytes as unsigned, so 0xc3 sorts after every ASCII character. The
    // shared "undriven_nets " prefix does not affect the order.
    std::sort(expected.begin(), expected.end());
    // These two are added after the sort because warnings follow all errors. The port clk of top
    // is never used, so it gives both.
    expected.push_back("dangling_nets clk");
    expected.push_back("unconnected_top_ports clk");
    EXPECT_EQ(brief(run_all_checks(parse(text))), expected) << count << " nets";
  }
}

// The module-only checks run beside the graph building with two jobs or more, and the
// nets of a large module are listed and sorted in parts: the same findings in the same
// order whatever the job count.
TEST(CheckersTest, FindingsAreTheSameWhateverTheJobs) {
  std::string text(STUBS);
  // Two modules of the same shape make the merging of results visible too: the findings of a_mid
  // and b_top must not change places with the job count.
  for (const std::string top : {"a_mid", "b_top"}) {
    text += "module " + top +
            " (clk, spare, q);\n  input clk;\n  input spare;\n  output q;\n";
    // The remainders leave gaps that cause different findings. u0 has an empty .q, so w1 is read
    // by u1 but never driven; u2 drives w3, but u3 takes clk instead, so w3 dangles. r1 is read by
    // both u2 and u3, and has no driver.
    for (int i = 0; i < 40000; ++i) {
      const std::string n = std::to_string(i);
      text += "  cpu_core u" + n + " (.clk(" + (i % 3 == 0 ? "clk" : "w" + n) +
              "), .rst_n(" + (i % 7 == 0 ? "" : "r" + std::to_string(i / 2)) + "), .q(" +
              (i % 5 == 0 ? "" : "w" + std::to_string(i + 1)) + "));\n";
    }
    text += "endmodule\n";
  }
  const NetlistFile nf = parse(text);
  auto texts = [&](unsigned jobs) {
    const FindingSet set = collect_findings(nf, DEFAULT_FEEDTHROUGH_PATTERN, 1, jobs);
    std::vector<std::string> out;
    // One scratch object serves all the render calls, so each finding is written into a string of
    // its own before the next one is rendered.
    FindingSet::Scratch scratch;
    for (std::size_t i = 0; i < set.size(); ++i) {
      std::string line;
      append_finding_text(line, set.render(i, scratch));
      out.push_back(line);
    }
    return out;
  };
  const std::vector<std::string> one = texts(1);
  // Without this, equal but empty or one-sided lists would pass the comparisons below. It makes
  // sure that the reference run holds findings of five different checks.
  for (const std::string_view check :
       {"floating_input_ports", "unconnected_top_ports", "undriven_nets",
        "fanout_violations", "dangling_nets"}) {
    EXPECT_TRUE(std::any_of(one.begin(), one.end(), [&](const std::string& line) {
      return line.find(check) != std::string::npos;
    })) << check;
  }
  EXPECT_EQ(texts(2), one);
  EXPECT_EQ(texts(8), one);
}

// ---- full-syntax models: each bit of a bus is a net ----

NetlistFile parse_full(std::string text) {
  return parse_netlist_text(std::move(text), "mem.v", {}, {}, Syntax::full);
}

constexpr std::string_view GATES =
    "module INV (A, ZN); input A; output ZN; endmodule\n"
    "module DFF (D, CK, Q); input D, CK; output Q; endmodule\n";

TEST(CheckersBitLevelTest, BitLevelGateNetlistHasNoFalseFindings) {
  // Each bit of the buses is driven once and loaded once, as a synthesised netlist
  // connects them; read as whole nets they would be driven and loaded four times.
  std::string text(GATES);
  text +=
      "module top (clk, d, q, \\esc.out[0] );\n"
      "  input clk;\n  input [3:0] d;\n  output [3:0] q;\n  output \\esc.out[0] ;\n"
      "  wire [3:0] m;\n  wire \\m[1] ;\n";
  // Each inverter takes one bit of d to the same bit of m, so no bit of m has a second driver.
  for (int i = 0; i < 4; ++i) {
    const std::string b = std::to_string(i);
    text += "  INV i" + b + " (.A(d[" + b + "]), .ZN(m[" + b + "]));\n";
  }
  // The escaped name \m[1] is a separate scalar net, not bit 1 of m. i1 drives m[1] into f1, f1
  // drives \m[1] into i4, and i4 drives q[1]. Taking the two names for one net would give it two
  // drivers and two loads.
  text +=
      "  DFF f0 (.D(m[0]), .CK(clk), .Q(q[0]));\n"
      "  DFF f1 (.D(m[1]), .CK(clk), .Q(\\m[1] ));\n"
      "  INV i4 (.A(\\m[1] ), .ZN(q[1]));\n"
      "  INV i5 (.A(m[2]), .ZN(q[2]));\n"
      "  assign q[3] = m[3];\n"
      "  assign \\esc.out[0]  = 1'b0;\n"
      "endmodule\n";
  // The limit is 2 because clk feeds both flip-flops; with the default of 1 it would be reported.
  EXPECT_THAT(brief(run_all_checks(parse_full(text), DEFAULT_FEEDTHROUGH_PATTERN, 2)),
              IsEmpty());
}

TEST(CheckersBitLevelTest, BitsAreNamedAndReportedOneByOne) {
  std::string text(GATES);
  text +=
      "module top (d, q);\n  input [1:0] d;\n  output [2:0] q;\n  wire [1:0] w;\n"
      "  INV a (.A(d[0]), .ZN(q[0]));\n"
      "  INV b (.A(d[0]), .ZN(q[0]));\n"
      "  INV c (.A(w), .ZN(q[1]));\n"
      "  assign q[2] = {w[1], 1'b1};\n"
      "endmodule\n";
  const auto findings = run_all_checks(parse_full(text));
  // Connecting all of w to the single pin c.A loads both of its bits, and the assign loads w[1]
  // again, so w[1] has two loads while w[0] has one. Bit d[1] is dangling, yet d is not an
  // unconnected port, because d[0] is used.
  EXPECT_THAT(brief(findings),
              ElementsAre("fanout_violations d[0]", "fanout_violations w[1]",
                          "multiply_driven_nets q[0]", "undriven_nets w[0]",
                          "undriven_nets w[1]", "dangling_nets d[1]"));
  EXPECT_EQ(findings[1].message,
            "net 'w[1]' (driven by (no driver)) fans out to 2 pins: [c.A, assign.q[2]] "
            "-- design convention requires single pin-to-pin connections; this net "
            "should have exactly one load.");
  EXPECT_EQ(of_check(findings, "multiply_driven_nets")[0].message,
            "net 'q[0]' has 2 drivers: [a.ZN, b.ZN] -- a net should have exactly one "
            "driver.");
}

TEST(CheckersBitLevelTest, HugeDeclaredRangesStayOneNet) {
  std::string text(GATES);
  text +=
      "module top (d);\n  input [999999999:0] d;\n  INV a (.A(d), .ZN(y));\n"
      "endmodule\n";
  // Splitting this bus would take a billion nets. It stays whole, so the pin a.A loads all of d
  // and no bit of it is reported as dangling; only the unread output y remains.
  EXPECT_THAT(brief(run_all_checks(parse_full(text))), ElementsAre("dangling_nets y"));
}

// Bit ranges read as written: each bit its own net, whatever the direction or sign of
// the bounds; a net read twice by one assign is one load.
struct BitRangeCase {
  // Also used as the name of the generated test, so it must be unique within the suite and hold
  // only characters that GoogleTest accepts there.
  const char* name;
  // Placed between the port declarations and endmodule, so it can use a, d and q without declaring
  // them.
  const char* body;
  // The complete list in report order, not a selection: a finding too many fails the case as well.
  std::vector<std::string> findings;
};

class CheckersBitRangeTest : public ::testing::TestWithParam<BitRangeCase> {};

TEST_P(CheckersBitRangeTest, FindsExactlyTheseNets) {
  std::string text(GATES);
  // Every case shares these ports, so inputs that its body does not read show up as dangling in
  // its list.
  text += "module top (a, d, q);\n  input a;\n  input [3:0] d;\n  output [1:0] q;\n";
  text += GetParam().body;
  text += "endmodule\n";
  EXPECT_THAT(brief(run_all_checks(parse_full(text), DEFAULT_FEEDTHROUGH_PATTERN, 1)),
              ::testing::ElementsAreArray(GetParam().findings));
}

// In NegativePartSelect, [0:-1] covers y[0] and y[-1], and each has one driver and one load. No
// bit of d is read there, which gives four dangling bits but a single unconnected port. In
// ReversedRangeBitByBit, r[0:0] is the same net as r[0], so i0 and i4 both drive it. The assign
// cases differ in the load count: "a ? a : 1'b0" loads a once, while reading a in two assigns
// loads it twice and exceeds the limit of 1.
INSTANTIATE_TEST_SUITE_P(
    Bits,
    CheckersBitRangeTest,
    ::testing::Values(
        BitRangeCase{"NegativeIndexIsItsOwnBit",
                     "  wire [3:-1] y;\n"
                     "  INV i0 (.A(d[0]), .ZN(y[-1]));\n  INV i1 (.A(d[1]), .ZN(y[0]));\n"
                     "  INV i2 (.A(y[-1]), .ZN(q[0]));\n  INV i3 (.A(y[0]), .ZN(q[1]));\n"
                     "  INV i4 (.A(a), .ZN(y[3:1]));\n"
                     "  INV i5 (.A(y[3:1]), .ZN(z));\n",
                     {"dangling_nets d[2]", "dangling_nets d[3]", "dangling_nets z"}},
        BitRangeCase{
            "NegativePartSelect",
            "  wire [3:-1] y;\n"
            "  INV i0 (.A(a), .ZN(y[0:-1]));\n"
            "  INV i1 (.A(y[-1]), .ZN(q[0]));\n  INV i2 (.A(y[0]), .ZN(q[1]));\n",
            {"dangling_nets d[0]", "dangling_nets d[1]", "dangling_nets d[2]",
             "dangling_nets d[3]", "unconnected_top_ports d"}},
        BitRangeCase{"ReversedRangeBitByBit",
                     "  wire [0:1] r;\n"
                     "  INV i0 (.A(d[0]), .ZN(r[0]));\n  INV i1 (.A(d[1]), .ZN(r[1]));\n"
                     "  INV i2 (.A(r[0]), .ZN(q[0]));\n  INV i3 (.A(r[1]), .ZN(q[1]));\n"
                     "  INV i4 (.A(d[2]), .ZN(r[0:0]));\n",
                     {"multiply_driven_nets r[0]", "dangling_nets a",
                      "dangling_nets d[3]", "unconnected_top_ports a"}},
        BitRangeCase{
            "AssignReadingANetTwiceIsOneLoad",
            "  assign q[0] = a ? a : 1'b0;\n  assign q[1] = d[0] & d[0] | d[1];\n"
            "  INV k (.A(d[2]), .ZN(k_out));\n",
            {"dangling_nets d[3]", "dangling_nets k_out"}},
        BitRangeCase{
            "AssignReadingTwoNetsIsTwoLoads",
            "  assign q[0] = a ? d[0] : d[1];\n  assign q[1] = a;\n"
            "  INV k (.A(d[2]), .ZN(k_out));\n",
            {"fanout_violations a", "dangling_nets d[3]", "dangling_nets k_out"}}),
    [](const ::testing::TestParamInfo<BitRangeCase>& info) { return info.param.name; });

// One note per cell type that nothing declares, with its instances and connected pins.
struct MissingTypeCase {
  const char* name;
  const char* text;
  // The expected notes in order of first use in the text; empty when every cell type is declared.
  std::vector<std::string> notes;
};

class MissingCellTypeNotesTest : public ::testing::TestWithParam<MissingTypeCase> {};

TEST_P(MissingCellTypeNotesTest, CountsInstancesAndPins) {
  // The file name in the notes comes from this argument, "m.v", and not from the "mem.v" that
  // parse_full gives the parser.
  EXPECT_THAT(missing_cell_type_notes(parse_full(GetParam().text), "m.v"),
              ::testing::ElementsAreArray(GetParam().notes));
}

// DFF has two connected pins in sub, where .Q() is empty, and three in top: five over two
// instances. BUF has 2 + 2 + 1, since the {} on b2 connects nothing. DFF comes first because sub
// is read before top. The extra pin .EN on INV gives no note, because the type itself is declared.
INSTANTIATE_TEST_SUITE_P(
    MissingTypes,
    MissingCellTypeNotesTest,
    ::testing::Values(
        MissingTypeCase{"EveryTypeDeclared",
                        "module INV (A, ZN); input A; output ZN; endmodule\n"
                        "module top (a, y); input a; output y; INV i (.A(a), .ZN(y));\n"
                        "endmodule\n",
                        {}},
        MissingTypeCase{
            "RunsAndModulesAddUp",
            "module INV (A, ZN); input A; output ZN; endmodule\n"
            "module sub (a); input a; DFF f (.D(a), .CK(a), .Q());\n"
            "endmodule\n"
            "module top (a, y); input a; output y;\n"
            "  BUF b0 (.A(a), .Z(n0));\n  BUF b1 (.A(n0), .Z(n1));\n"
            "  INV i (.A(n1), .ZN(n2), .EN(a));\n  DFF f (.D(n2), .CK(a), "
            ".Q(y));\n  BUF b2 (.A({}), .Z(n3));\n  sub s (.a(a));\n"
            "endmodule\n",
            {"note: m.v: cell type 'DFF' is declared neither in the netlist "
             "nor in a library: 2 instance(s), 5 connected pin(s) not checked",
             "note: m.v: cell type 'BUF' is declared neither in the netlist "
             "nor in a library: 3 instance(s), 5 connected pin(s) not "
             "checked"}}),
    [](const ::testing::TestParamInfo<MissingTypeCase>& info) {
      return info.param.name;
    });

}  // namespace
}  // namespace tavrin
