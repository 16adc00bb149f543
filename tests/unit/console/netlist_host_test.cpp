/*
 * Checks NetlistHost without a console: what it derives from a parsed module and an optional
 * library, namely traced feedthrough pairs, instance roles, name kinds, drivers and neighbouring
 * nets. The fixture class parses one shared netlist file, while tests that need a special shape
 * build a host from inline Verilog. chains() runs parallel to pairs(), so one index serves both,
 * and the pair look-ups return that index. Name lists are compared as string views, so a host has
 * to stay alive while its results are read.
 */
#include "console/netlist_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/liberty_parser.h"
#include "readers/netlist_parser.h"

namespace tavrin::console {
namespace {

using Names = std::vector<std::string_view>;

// The fixture netlist with stub cells, three feedthrough pairs (a: buffer, flop, buffer;
// b: fans out; c: one buffer) and a plain chain d_in -> u_d1 -> d_mid -> u_d2 -> d_out.
const std::string GATE_NETLIST = TAVRIN_TEST_DATA "/console_gate.v";

// The text has to define a module called top, and it is read in the default syntax, where a bus is
// one net. Without a second argument the host gets no library and cannot determine polarity.
NetlistHost make_host_from(std::string_view text, std::optional<Library> lib = {}) {
  return NetlistHost(parse_netlist_text(std::string(text), "mem.v", "top"),
                     std::move(lib));
}

class NetlistHostTest : public testing::Test {
 protected:
  // No library is given, so every polarity on this host is "unknown".
  NetlistHostTest() : host_(parse_netlist_file(GATE_NETLIST, "top")) {}
  NetlistHost host_;
};

// Covers one successful and one failed trace, and that only instances on a successful trace
// receive a role.
TEST_F(NetlistHostTest, PairsAreTracedOnceWithRoles) {
  // Asserted first because the following lines index pairs() and chains(), which have one entry
  // per pair.
  ASSERT_EQ(host_.pairs().size(), 3u);
  EXPECT_EQ(host_.pairs()[0], (PortPair{"feedthrough_in_a", "feedthrough_out_a"}));
  EXPECT_EQ(host_.pairs()[2], (PortPair{"feedthrough_in_c", "feedthrough_out_c"}));
  const PairTrace& a = host_.chains()[0];
  EXPECT_FALSE(a.error);
  EXPECT_EQ(a.flop_count, 1);
  EXPECT_EQ(a.polarity, "unknown");
  // The hops are instances only, without the end ports: u1, f1 and u3, which puts the flop at
  // index 1.
  ASSERT_EQ(a.hops.size(), 3u);
  EXPECT_EQ(a.hops[1].instance, "f1");
  // A failed trace keeps its place in the list, so later indexes do not shift, but carries an
  // error and no partial hops or counts.
  const PairTrace& b = host_.chains()[1];
  ASSERT_TRUE(b.error);
  EXPECT_EQ(*b.error,
            "net 'n_b0' fans out to 2 pins (b1.A, b2.A) -- not a simple point-to-point "
            "chain, so the repeater-flop count along a single path is ambiguous.");
  EXPECT_TRUE(b.hops.empty());
  EXPECT_EQ(b.flop_count, 0);
  EXPECT_EQ(b.polarity, "unknown");
  // u_d1 and u_d2 are missing because their chain joins no feedthrough pair, and b0 because its
  // trace failed.
  EXPECT_EQ(host_.inst_role(), (InstRoleMap{{"u1", COMB_RELAY},
                                            {"f1", REPEATER_FLOP},
                                            {"u3", COMB_RELAY},
                                            {"c0", COMB_RELAY}}));
  EXPECT_TRUE(host_.selection.empty());
}

TEST_F(NetlistHostTest, PairLookUps) {
  // The result is a position in pairs(), found from either end of the pair; nullopt means that the
  // port is in none.
  EXPECT_EQ(host_.find_pair_for_port("feedthrough_out_c"), 2u);
  EXPECT_EQ(host_.find_pair_for_port("feedthrough_in_a"), 0u);
  EXPECT_EQ(host_.find_pair_for_port("d_in"), std::nullopt);
  EXPECT_EQ(host_.find_pair_for_instance("u3"), 0u);
  EXPECT_EQ(host_.find_pair_for_instance("c0"), 2u);
  // A failed trace has no hops, so its instances are on no pair.
  EXPECT_EQ(host_.find_pair_for_instance("b0"), std::nullopt);
}

// A name can be several things at once. Port and cell win over net, and a module type such as BUF
// is not a name in the design at all.
TEST_F(NetlistHostTest, NameKinds) {
  EXPECT_EQ(host_.kind_of("d_in"), "port");  // port and declared wire
  EXPECT_EQ(host_.kind_of("c0"), "cell");    // instance and declared wire
  EXPECT_EQ(host_.kind_of("n_b2"), "net");   // only in a connection
  EXPECT_EQ(host_.kind_of("unused_w"), "net");
  EXPECT_EQ(host_.kind_of("io"), "port");
  EXPECT_EQ(host_.kind_of("nosuch"), std::nullopt);
  EXPECT_EQ(host_.kind_of("BUF"), std::nullopt);
  ASSERT_NE(host_.instance("m1"), nullptr);
  EXPECT_EQ(host_.instance("m1")->inst_type, "NAND");
  EXPECT_EQ(host_.instance("n_a0"), nullptr);
}

// An index entry lists all drivers of a net, so d_in, an input port that m1 also drives, has two.
// Nets without a driver have no entry rather than an empty one, so at() would throw for them.
TEST_F(NetlistHostTest, DriverIndexListsPortFirstAndAllDrivers) {
  const DriverIndex& drivers = host_.driver_index();
  EXPECT_EQ(drivers.at("d_in"),
            (std::vector<NetDriver>{{.is_port = true, .name = "d_in"},
                                    {.is_port = false, .name = "m1", .pin = "Y"}}));
  EXPECT_EQ(drivers.at("n_b2"), (std::vector<NetDriver>{{.name = "b2", .pin = "Y"}}));
  // Top-level outputs and inouts drive nothing.
  EXPECT_EQ(drivers.at("d_out"), (std::vector<NetDriver>{{.name = "u_d2", .pin = "Y"}}));
  EXPECT_FALSE(drivers.contains("io"));
  EXPECT_FALSE(drivers.contains("unused_w"));
}

// Read in full syntax, each bit of a bus is a net of its own on both sides: an input
// bus port drives each of its bits, connected or not, and an output pin each bit of its
// connection.
TEST(NetlistHostBitsTest, DriversAndNetsOfInstancesAreBits) {
  // Bit i[2] is left unconnected and w[1] undriven on purpose, and pin A of m mixes a bus bit with
  // the scalar n.
  const NetlistHost host(parse_netlist_text(R"(
module BUF (A, Y); input A; output Y; endmodule
module BUF2 (A, Y); input [1:0] A; output [1:0] Y; endmodule
module top (i, o, n);
  input [2:0] i; output [1:0] o; input n;
  wire [1:0] w;
  BUF u0 (.A(i[0]), .Y(w[0]));
  BUF2 m (.A({i[1], n}), .Y(o));
endmodule
)",
                                            "bits.v", "top", {}, Syntax::full));
  const DriverIndex& drivers = host.driver_index();
  for (const std::string_view bit : {"i[2]", "i[1]", "i[0]"}) {
    SCOPED_TRACE(bit);
    EXPECT_EQ(drivers.at(bit), (std::vector<NetDriver>{{.is_port = true, .name = bit}}));
  }
  EXPECT_EQ(drivers.at("n"), (std::vector<NetDriver>{{.is_port = true, .name = "n"}}));
  EXPECT_EQ(drivers.at("w[0]"), (std::vector<NetDriver>{{.name = "u0", .pin = "Y"}}));
  EXPECT_EQ(drivers.at("o[1]"), (std::vector<NetDriver>{{.name = "m", .pin = "Y"}}));
  // Neither whole-bus name is a key once the bits are nets, and w[1] has no entry because nothing
  // drives it.
  EXPECT_FALSE(drivers.contains("i"));
  EXPECT_FALSE(drivers.contains("w"));
  EXPECT_FALSE(drivers.contains("w[1]"));
  // Nets follow the pins, and within a pin the order of the connection: i[1] and n for A, then o
  // from the higher bit down.
  EXPECT_EQ(host.nets_of_instance("m"), (Names{"i[1]", "n", "o[1]", "o[0]"}));
  // Fan-in is every other net of the driving instance, so the sibling output bit o[1] is included
  // along with the inputs.
  EXPECT_EQ(host.fanin_nets("o[0]"), (Names{"i[1]", "n", "o[1]"}));
  EXPECT_EQ(host.fanout_nets("i[0]"), (Names{"w[0]"}));
  EXPECT_EQ(host.kind_of("w[0]"), "net");
  // The range is dereferenced directly, so the name must be a bus. Scalars and single bits have no
  // range, as the last two checks show.
  EXPECT_EQ(host.bus_range("w")->msb, 1);
  EXPECT_EQ(host.bus_range("i")->lsb, 0);
  EXPECT_FALSE(host.bus_range("n"));
  EXPECT_FALSE(host.bus_range("w[0]"));
}

// In the default syntax a bus stays one net.
TEST_F(NetlistHostTest, BusIsOneNetInDefaultSyntax) {
  EXPECT_FALSE(host_.bus_range("bus"));
  EXPECT_EQ(host_.driver_index().at("bus"),
            (std::vector<NetDriver>{{.is_port = true, .name = "bus"}}));
}

TEST_F(NetlistHostTest, NetsAndFans) {
  EXPECT_EQ(host_.nets_of_instance("u_d2"), (Names{"d_mid", "d_out"}));
  // The output net comes first for c0, so a position in this list says nothing about direction.
  EXPECT_EQ(host_.nets_of_instance("c0"),
            (Names{"feedthrough_out_c", "feedthrough_in_c"}));
  // Concatenation nets come sorted; a floating pin gives none.
  EXPECT_EQ(host_.nets_of_instance("m1"), (Names{"bus", "d_mid", "d_in"}));
  // An unknown instance gives an empty list, not an error.
  EXPECT_EQ(host_.nets_of_instance("nosuch"), Names{});
  EXPECT_EQ(host_.fanin_nets("d_out"), Names{"d_mid"});
  EXPECT_EQ(host_.fanin_nets("d_mid"), Names{"d_in"});
  // An input port also driven by an instance: the instance's other nets.
  EXPECT_EQ(host_.fanin_nets("d_in"), (Names{"bus", "d_mid"}));
  EXPECT_EQ(host_.fanout_nets("d_in"), Names{"d_mid"});
  EXPECT_EQ(host_.fanout_nets("d_out"), Names{});
  // clk sits on the same flop f1, so it appears both ahead of n_a0 and behind n_a1.
  EXPECT_EQ(host_.fanout_nets("n_a0"), (Names{"clk", "n_a1"}));
  EXPECT_EQ(host_.fanin_nets("n_a1"), (Names{"n_a0", "clk"}));
  // A net driven by its port alone has no driving instance and therefore no fan-in nets.
  EXPECT_EQ(host_.fanin_nets("feedthrough_in_a"), Names{});
}

TEST_F(NetlistHostTest, Filters) {
  std::vector<std::string_view> names;
  // Cells come back in module order, not sorted, so c0 is last. Type and role must both match:
  // u_d1 is a BUF but has no role.
  for (const Instance* inst :
       filter_cells(host_.module(), "*", "BUF", COMB_RELAY, &host_.inst_role())) {
    names.push_back(inst->inst_name);
  }
  EXPECT_EQ(names, (Names{"u1", "u3", "c0"}));
  // Roles live in the separate map; without it a role filter matches nothing, even though f1 is a
  // repeater flop.
  EXPECT_TRUE(filter_cells(host_.module(), "*", std::nullopt, REPEATER_FLOP).empty());
  // The question mark stands for exactly one character, so u1 and u3 match while u_d1 is too long.
  EXPECT_EQ(filter_cells(host_.module(), "u?").size(), 2u);
  names.clear();
  for (const Port* port : filter_ports(host_.module(), "*", "input")) {
    names.push_back(port->name);
  }
  EXPECT_EQ(names, (Names{"clk", "feedthrough_in_a", "feedthrough_in_b",
                          "feedthrough_in_c", "d_in", "bus"}));
  // The direction is compared as a whole word; "in" is no short form of "input".
  EXPECT_TRUE(filter_ports(host_.module(), "*", "in").empty());
  // d_out is not among the three, since the pattern needs an underscore and one more character
  // after "out".
  EXPECT_EQ(filter_ports(host_.module(), "*_out_?").size(), 3u);
}

// in_b and out_c each lack a partner with the same suffix, so only the a ports form a pair.
TEST(NetlistHostPairsTest, OnlyMatchingSuffixesPair) {
  const NetlistHost host = make_host_from(R"(
module top (feedthrough_in_a, feedthrough_out_a, feedthrough_in_b, feedthrough_out_c);
  input feedthrough_in_a;
  output feedthrough_out_a;
  input feedthrough_in_b;
  output feedthrough_out_c;
  assign feedthrough_out_a = feedthrough_in_a;
endmodule
)");
  ASSERT_EQ(host.pairs().size(), 1u);
  EXPECT_EQ(host.pairs()[0], (PortPair{"feedthrough_in_a", "feedthrough_out_a"}));
  // The pair is found by name even though its trace fails: only an assign joins the ports, so the
  // input net reaches no instance pin to follow.
  ASSERT_TRUE(host.chains()[0].error);
  EXPECT_THAT(*host.chains()[0].error,
              testing::StartsWith("dead end at net 'feedthrough_in_a'"));
}

// b is both port and wire, and n2 both wire and instance. Each must appear once in the sorted
// result, and the module name BUF not at all.
TEST(NetlistHostNamesTest, SortedNamesHoldInstancesPortsAndWiresOnce) {
  const NetlistHost host = make_host_from(R"(
module BUF (A, Y);
  input A;
  output Y;
endmodule
module top (b, a);
  input b;
  output a;
  wire n2;
  wire b;
  BUF z1 (.A(b), .Y(n2));
  BUF n2 (.A(n2), .Y(a));
endmodule
)");
  EXPECT_EQ(host.sorted_names(), (Names{"a", "b", "n2", "z1"}));
}

// The path runs through x0, whose function keeps the level, and x1, whose function negates it. One
// inversion in total makes the chain inverting.
TEST(NetlistHostLibraryTest, LibraryGivesPolarity) {
  const Library lib = parse_liberty_text(R"(
library (cells) {
  cell (BUF) { pin (A) { direction : input; } pin (Y) { direction : output; function : "A"; } }
  cell (INV) { pin (A) { direction : input; } pin (Y) { direction : output; function : "!A"; } }
}
)",
                                         "mem.lib");
  const NetlistHost host = make_host_from(R"(
module BUF (A, Y);
  input A;
  output Y;
endmodule
module INV (A, Y);
  input A;
  output Y;
endmodule
module top (feedthrough_in_x, feedthrough_out_x);
  input feedthrough_in_x;
  output feedthrough_out_x;
  BUF x0 (.A(feedthrough_in_x), .Y(n0));
  INV x1 (.A(n0), .Y(feedthrough_out_x));
endmodule
)",
                                          lib);
  ASSERT_EQ(host.chains().size(), 1u);
  EXPECT_EQ(host.chains()[0].polarity, "inverting");
  ASSERT_NE(host.lib(), nullptr);
}

}  // namespace
}  // namespace tavrin::console
