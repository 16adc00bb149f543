/*
 * Drives the netlist builder by hand and reads back the file it gives. The calls keep one order:
 * start_module, then declarations, instances with their pins and assigns, then end_module, and at
 * the end finish on the moved builder, after which the tests read the returned file alone. Pins go
 * to the instance started last, so start_instance has to come before add_pin. The cases press on
 * what is easily lost in building: the place of a repeated name, names whose source text is gone,
 * and pools that move while they grow.
 */
#include "readers/netlist_builder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {
namespace {

// The pins of an instance as "pin=net" words, in model order.
std::vector<std::string> pin_words(const Instance& inst) {
  std::vector<std::string> out;
  for (const auto& [pin, value] : inst.connections) {
    // A floating pin and a pin with segments both come out as "?", so these words tell plain nets
    // apart and nothing finer.
    const auto net = value.net();
    out.push_back(std::string(pin) + "=" + (net ? std::string(*net) : "?"));
  }
  return out;
}

struct PinRuleCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> added;  // pin, net, in order
  // Written as pin_words gives them, for example "A=a2", in the order of each pin's first naming.
  std::vector<std::string> expected;
};

class NetlistBuilderPinRuleTest : public ::testing::TestWithParam<PinRuleCase> {};

TEST_P(NetlistBuilderPinRuleTest, APinNamedTwiceKeepsItsPlaceAndTakesTheLaterValue) {
  const PinRuleCase& c = GetParam();
  NetlistBuilder b(Syntax::subset, 64);
  b.start_module("top");
  b.start_instance("CELL", "u1", 1);
  for (const auto& [pin, net] : c.added) b.add_pin(pin, std::string_view(net));
  b.start_instance("CELL", "u2", 2);  // a second instance starts a pin set of its own
  // The first instance has a pin A of its own in the two short cases; a pin set carried over would
  // send this value there and leave u2 without it.
  b.add_pin("A", std::string_view("other"));
  b.end_module();
  // finish is called on the moved builder and takes over what it holds, so the builder is not used
  // after this.
  const NetlistFile nf = std::move(b).finish();
  const NetlistModel& top = nf.modules.at("top");
  ASSERT_EQ(top.instances.size(), 2u);
  EXPECT_EQ(pin_words(top.instances[0]), c.expected);
  EXPECT_EQ(pin_words(top.instances[1]), std::vector<std::string>{"A=other"});
}

// `count` pins P0..P{count-1} on nets n0.., then P{again} once more on net "late".
PinRuleCase many_pins(const char* name, int count, int again) {
  // For count 16 and again 0 this adds P0 to P15 on n0 to n15 and then P0 on "late"; the expected
  // list still has 16 words and starts with "P0=late". The number in again must be below count, or
  // the last add would be a new pin that the expected list lacks.
  PinRuleCase c{.name = name, .added = {}, .expected = {}};
  for (int i = 0; i < count; ++i) {
    c.added.emplace_back("P" + std::to_string(i), "n" + std::to_string(i));
    c.expected.push_back("P" + std::to_string(i) + "=" +
                         (i == again ? "late" : "n" + std::to_string(i)));
  }
  c.added.emplace_back("P" + std::to_string(again), "late");
  return c;
}

// The case names become part of the test names, so they must differ from each other and hold
// nothing but letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Pins,
    NetlistBuilderPinRuleTest,
    ::testing::Values(PinRuleCase{.name = "Distinct",
                                  .added = {{"A", "a"}, {"B", "b"}, {"Y", "y"}},
                                  .expected = {"A=a", "B=b", "Y=y"}},
                      PinRuleCase{.name = "NamedTwice",
                                  .added = {{"A", "a"}, {"Y", "y"}, {"A", "a2"}},
                                  .expected = {"A=a2", "Y=y"}},
                      // Fifteen distinct pins are searched one by one, sixteen and more
                      // by an index: the rule is the same on both sides of the bound.
                      many_pins("FifteenThenOneAgain", 15, 3),
                      many_pins("SixteenThenOneAgain", 16, 0),
                      many_pins("SeventeenThenOneAgain", 17, 16),
                      many_pins("FortyThenOneAgain", 40, 20)),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NetlistBuilderTest, TheModelKeepsCopiesOfEveryName) {
  NetlistBuilder b(Syntax::full, 256);
  {
    std::string module = "top", port = "a", wire = "w";
    std::string type = "INV", inst = "u1", pin = "A", net = "a";
    std::string lhs = "w", rhs = "a";
    b.start_module(module);
    b.add_port(port, "input", BitRange{.msb = 3, .lsb = 0});
    b.add_wire(wire, BitRange{.msb = 0, .lsb = 7});
    b.start_instance(type, inst, 4);
    b.add_pin(pin, ConnSegments{ConnSegment{.net = net, .hi = 2, .lo = 2}});
    b.add_assign(lhs, rhs, 5, {ConnSegment{.net = lhs}}, {ConnSegment{.net = rhs}});
    // Assigning a string its own size in '#' overwrites the characters in place, so a view kept in
    // the model would now read as '#' and fail the comparisons below.
    for (std::string* s : {&module, &port, &wire, &type, &inst, &pin, &net, &lhs, &rhs})
      s->assign(s->size(), '#');  // the text read is gone
    b.end_module();
  }
  const NetlistFile nf = std::move(b).finish();
  EXPECT_EQ(nf.syntax, Syntax::full);
  EXPECT_EQ(nf.text_bytes, 256u);
  const NetlistModel& m = nf.modules.at("top");
  EXPECT_EQ(m.module_name, "top");
  ASSERT_NE(m.ports.find("a"), nullptr);
  EXPECT_EQ(m.ports.find("a")->width, 4);
  EXPECT_EQ(m.ports.find("a")->direction, "input");
  // The range [0:7] counts up, and its width is still 7 - 0 + 1 = 8; the kept msb and lsb show the
  // direction.
  EXPECT_EQ(m.net_width("w"), 8);
  ASSERT_NE(m.ranges.find("w"), nullptr);
  EXPECT_EQ(m.ranges.find("w")->msb, 0);
  EXPECT_EQ(m.ranges.find("w")->lsb, 7);
  ASSERT_EQ(m.instances.size(), 1u);
  EXPECT_EQ(m.instances[0].inst_type, "INV");
  EXPECT_EQ(m.instances[0].inst_name, "u1");
  EXPECT_EQ(m.instances[0].line, 4);
  const ConnSegments* segs = m.instances[0].connections.at("A").segments();
  ASSERT_NE(segs, nullptr);
  EXPECT_EQ(*segs, (ConnSegments{ConnSegment{.net = "a", .hi = 2, .lo = 2}}));
  ASSERT_EQ(m.assigns.size(), 1u);
  EXPECT_EQ(m.assigns[0].lhs, "w");
  EXPECT_EQ(m.assigns[0].rhs, "a");
  EXPECT_EQ(m.assigns[0].rhs_segments, (ConnSegments{ConnSegment{.net = "a"}}));
}

TEST(NetlistBuilderTest, DeclaredRangesAreKeptInFullSyntaxOnly) {
  for (const Syntax syntax : {Syntax::subset, Syntax::full}) {
    NetlistBuilder b(syntax, 64);
    b.start_module("top");
    b.add_port("p", "output", BitRange{.msb = 5, .lsb = 0});
    b.add_wire("w", BitRange{.msb = 1, .lsb = 2});
    b.add_wire("one", std::nullopt);
    b.end_module();
    const NetlistFile nf = std::move(b).finish();
    const NetlistModel& m = nf.modules.at("top");
    EXPECT_EQ(m.net_width("p"), 6);
    EXPECT_EQ(m.net_width("w"), 2);
    EXPECT_EQ(m.net_width("one"), 1);
    // The ranges kept in full syntax are those of p and w; "one" was declared without a range and
    // adds none. The widths above are the same in both syntaxes.
    EXPECT_EQ(m.ranges.size(), syntax == Syntax::full ? 2u : 0u);
  }
}

TEST(NetlistBuilderTest, InstancesViewTheirPinsWhenThePoolOutgrowsItsSize) {
  NetlistBuilder b(Syntax::subset, 64);
  b.start_module("top");
  b.reserve_module(1, 1, 0);  // far too small: the pool moves as it grows
  for (int i = 0; i < 1000; ++i) {
    b.start_instance("BUF", "u" + std::to_string(i), i + 1);
    b.add_pin("A", std::string_view("n" + std::to_string(i)));
    // Every third instance gets a second pin, so the stretches in the pool differ in length: 1000
    // pins A and 334 pins Y. An instance with a wrong start or count would then show a neighbour's
    // pins.
    if (i % 3 == 0)
      b.add_pin("Y", std::string_view("m" + std::to_string(i)));
  }
  b.end_module();
  const NetlistFile nf = std::move(b).finish();
  const NetlistModel& m = nf.modules.at("top");
  ASSERT_EQ(m.instances.size(), 1000u);
  for (int i = 0; i < 1000; ++i) {
    std::vector<std::string> expected{"A=n" + std::to_string(i)};
    if (i % 3 == 0)
      expected.push_back("Y=m" + std::to_string(i));
    EXPECT_EQ(pin_words(m.instances[static_cast<std::size_t>(i)]), expected) << i;
  }
}

// The wires of modules declared in many blocks, some declared again (a later width
// replaces the earlier one in its place), with a module read again: the same maps with
// one job, where the wires are stored as they come, and with two or eight, where a
// large body's wires are stored on a thread of their own.
TEST(NetlistBuilderTest, WireMapsAreTheSameWhateverTheJobs) {
  auto build = [](unsigned jobs) {
    NetlistBuilder b(Syntax::full, 1 << 20, jobs);
    for (const char* module : {"big", "small", "big", "other"}) {
      b.start_module(module);
      const int count = std::string_view(module) == "small" ? 100 : 20000;
      b.reserve_module(0, 0, static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) {
        // 20000 declarations name 15000 wires, so w0 to w4999 are declared twice in a large
        // module; a body of 100 repeats none.
        const std::string name = "w" + std::to_string(i % 15000);
        std::optional<BitRange> range;
        // 15000 is divisible by 3, so both declarations of a repeated wire carry a range or
        // neither does. That leaves 5000 ranges in a large module, and 34 in the small one.
        if (i % 3 == 0)
          range = BitRange{.msb = i % 7, .lsb = 0};
        b.add_wire(name, range);
      }
      b.start_instance("CELL", "u1", 1);
      b.add_pin("A", std::string_view("w1"));
      b.end_module();
    }
    const NetlistFile nf = std::move(b).finish();
    // The maps are flattened in their own order, so comparing the word lists checks the order of
    // modules, wires and ranges as well as their contents.
    std::vector<std::string> words;
    for (const auto& [name, model] : nf.modules) {
      words.push_back("module " + std::string(name));
      for (const auto& [wire, width] : model.wires)
        words.push_back(std::string(wire) + ":" + std::to_string(width));
      for (const auto& [wire, range] : model.ranges)
        words.push_back(std::string(wire) + "[" + std::to_string(range.msb) + "]");
    }
    return words;
  };
  const std::vector<std::string> one = build(1);
  // Three modules; 15000 wires and 5000 ranges in each large one, 100 and 34 in the
  // small one.
  ASSERT_EQ(one.size(), 3u + 2 * (15000 + 5000) + 100 + 34);
  // Word 0 names the module, so word 1 is its first wire. The declaration at i = 0 gave w0 the
  // width 1, and 15000 % 7 = 6 makes the later one 7 wide.
  EXPECT_EQ(one[1], "w0:7");  // declared again as [6:0] by i = 15000, in its first place
  for (const unsigned jobs : {2u, 8u}) EXPECT_EQ(build(jobs), one) << jobs << " jobs";
}

TEST(NetlistBuilderTest, AModuleReadAgainReplacesTheEarlierOneInItsPlace) {
  NetlistBuilder b(Syntax::subset, 64);
  b.start_module("a");
  b.start_instance("INV", "u1", 2);
  b.end_module();
  b.start_module("b");
  b.end_module();
  b.start_module("a");
  b.add_net_assign("x", "y", 9, {ConnSegment{.net = "y"}});
  b.end_module();
  b.add_note("note: read");
  EXPECT_TRUE(b.has_modules());
  const NetlistFile nf = std::move(b).finish();
  ASSERT_EQ(nf.modules.size(), 2u);
  EXPECT_EQ(nf.modules.entry(0).first, "a");
  const NetlistModel& a = nf.modules.at("a");
  // The later body replaces the earlier one and is not merged with it, so the instance u1 is gone.
  EXPECT_TRUE(a.instances.empty());
  ASSERT_EQ(a.assigns.size(), 1u);
  EXPECT_EQ(a.assigns[0].lhs, "x");
  // The call gave terms for the right side alone; the left side is expected as one whole-net term
  // made from its name.
  EXPECT_EQ(a.assigns[0].lhs_segments, (ConnSegments{ConnSegment{.net = "x"}}));
  EXPECT_EQ(a.assigns[0].line, 9);
  EXPECT_EQ(nf.notes, std::vector<std::string>{"note: read"});
}

}  // namespace
}  // namespace tavrin
