/*
 * Connection values come in three shapes, floating, one plain net or a list of segments, and these
 * tests check how they compare, copy and sit packed beside a pin name or a line number. An
 * instance reaches its pins through a view over a pool of pairs, which owns nothing, so each test
 * keeps the pool alive for as long as it reads the view. The size checks hold the packed types to
 * 16 bytes at build time.
 */
#include "readers/netlist_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin {
namespace {

std::vector<std::string> pins_of(const PinConnections& c) {
  std::vector<std::string> out;
  for (const auto& [pin, value] : c) out.emplace_back(pin);
  return out;
}

TEST(PinConnectionsTest, ViewsLookPinsUpByName) {
  const std::vector<PinConnection> pool = {{"A", std::string_view("n2")},
                                           {"Y", std::monostate{}}};
  const PinConnections c = PinConnections::view(pool.data(), pool.size());
  EXPECT_EQ(pins_of(c), (std::vector<std::string>{"A", "Y"}));
  EXPECT_EQ(c.at("A"), ConnValue(std::string_view("n2")));
  EXPECT_TRUE(is_floating(*c.find("Y")));
  EXPECT_EQ(c.find("Z"), nullptr);
  EXPECT_EQ(c.position("Y"), 1u);
  EXPECT_FALSE(c.contains("Z"));
  EXPECT_THROW(c.at("Z"), std::out_of_range);
  // Equal addresses show that the view gives out the pool's own pair and not a copy of it.
  EXPECT_EQ(&c.entry(1), &pool[1]);
}

TEST(PinConnectionsTest, ViewsAPooledStretchAndCopiesViewTheSamePairs) {
  const std::vector<PinConnection> pool = {{"A", std::string_view("n1")},
                                           {"B", std::string_view("n2")},
                                           {"Y", std::monostate{}}};
  // The view starts at the second pair, so a lookup or a walk must not see pin A.
  const PinConnections v = PinConnections::view(pool.data() + 1, 2);
  EXPECT_EQ(pins_of(v), (std::vector<std::string>{"B", "Y"}));
  Instance a{.inst_type = "INV", .inst_name = "u1", .connections = v};
  const Instance b = a;
  // Emptying one instance must leave its copy alone: both view the same pairs, but each has its
  // own start and count.
  a.connections = PinConnections();
  EXPECT_TRUE(a.connections.empty());
  EXPECT_EQ(pins_of(b.connections), (std::vector<std::string>{"B", "Y"}));
  EXPECT_EQ(b.connections.begin(), pool.data() + 1);
  EXPECT_TRUE(PinConnections().empty());
  static_assert(sizeof(PinConnections) == 16);
}

// A connection keeps its pin name's length, and an instance its line, in the bytes the
// value (the connections) leaves free: changing the one must not change the other.
TEST(PinConnectionsTest, ValuesAndConnectionsChangedInPlaceKeepPinNamesAndLines) {
  PinConnection c("CK", std::string_view("clk"));
  std::vector<ConnValue> values;
  values.emplace_back();
  values.emplace_back("a_much_longer_net_name");
  values.emplace_back(ConnSegments{{.net = "bus", .hi = 1, .lo = 0}});
  values.emplace_back("n");
  // The values change shape at each step, floating, long name, segments and short name, so a list
  // of segments is both put in and replaced while the pin name sits beside it.
  for (const ConnValue& v : values) {
    c.value() = v;
    EXPECT_EQ(c.pin(), "CK");
    EXPECT_EQ(c.value(), v);
  }
  const auto& [pin, value] = c;
  EXPECT_EQ(pin, "CK");
  EXPECT_EQ(&value, &c.value());

  Instance inst{.inst_type = "DFF", .inst_name = "r1", .line = 42};
  const std::vector<PinConnection> pool = {{"D", std::string_view("d")},
                                           {"Q", std::monostate{}}};
  inst.connections = PinConnections::view(pool.data(), pool.size());
  EXPECT_EQ(inst.line, 42);
  EXPECT_EQ(inst.connections.size(), 2u);
  inst.connections = PinConnections();
  EXPECT_EQ(inst.line, 42);
  inst.line = 7;
  EXPECT_TRUE(inst.connections.empty());
}

// Names longer than the packed lengths hold are refused, not cut short. The views are
// never read, so they may reach past the characters behind them.
TEST(ConnValueTest, RefusesNamesLongerThanTheLengthsHeld) {
  const char text[] = "n";
  // One past the limit is refused and the limit itself is accepted, which pins the bound exactly.
  EXPECT_THROW(ConnValue(std::string_view(text, ConnValue::MAX_NET_NAME + 1)),
               std::length_error);
  EXPECT_NO_THROW(ConnValue(std::string_view(text, ConnValue::MAX_NET_NAME)));
  // Where std::size_t has 32 bits, UINT32_MAX + 1 wraps to 0 and would be an acceptable empty
  // name, so the check runs on wider sizes alone.
  if constexpr (sizeof(std::size_t) > 4) {
    EXPECT_THROW(PinConnection(std::string_view(text, std::size_t{UINT32_MAX} + 1), {}),
                 std::length_error);
  }
}

TEST(ConnValueTest, ShapesCompareAndCopySegmentsWithTheValue) {
  const ConnValue floating;
  const ConnValue plain("n1");
  const ConnValue segments(ConnSegments{{.net = "bus", .hi = 3, .lo = 0}, {.net = "b"}});
  EXPECT_TRUE(is_floating(floating));
  EXPECT_TRUE(is_floating(ConnValue(std::monostate{})));
  EXPECT_EQ(plain_net(plain), std::optional<std::string_view>("n1"));
  EXPECT_EQ(plain_net(segments), std::nullopt);
  EXPECT_EQ(segment_list(plain), nullptr);
  ASSERT_NE(segment_list(segments), nullptr);
  EXPECT_EQ(segment_list(segments)->size(), 2u);

  // A copy owns segments of its own; a moved-from value is floating.
  ConnValue copy = segments;
  EXPECT_EQ(copy, segments);
  // Different addresses show that the segments were copied too, so changing or destroying one
  // value leaves the other whole.
  EXPECT_NE(segment_list(copy), segment_list(segments));
  ConnValue moved = std::move(copy);
  EXPECT_EQ(moved, segments);
  EXPECT_TRUE(is_floating(copy));  // NOLINT(bugprone-use-after-move)
  // Here a value that holds segments is overwritten with a plain name, which changes its shape in
  // place.
  moved = plain;
  EXPECT_EQ(moved, plain);

  // Values of different shapes, or different names or segments, differ.
  EXPECT_NE(plain, floating);
  EXPECT_NE(plain, ConnValue("n2"));
  EXPECT_NE(segments, ConnValue(ConnSegments{{.net = "bus", .hi = 3, .lo = 0}}));
  // An empty literal and a default view differ in their data pointer, yet both are the empty name.
  // That name is still a plain net, so it differs from floating.
  EXPECT_EQ(ConnValue(""), ConnValue(std::string_view()));
  EXPECT_NE(ConnValue(""), floating);
  static_assert(sizeof(ConnValue) == 16);
}

}  // namespace
}  // namespace tavrin
