#include "common/ordered_map.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

using testing::ElementsAre;

template <class Map>
std::vector<std::string> keys_of(const Map& map) {
  std::vector<std::string> out;
  for (const auto& [k, v] : map) out.emplace_back(k);
  return out;
}

TEST(OrderedMapTest, LaterValueKeepsFirstPosition) {
  // Sizes on both sides of the switch from linear search to the hash index.
  for (int n : {3, 8, 9, 1000}) {
    SCOPED_TRACE(n);
    OrderedMap<std::string, int> map;
    for (int i = 0; i < n; ++i) map.insert_or_assign("k" + std::to_string(i), i);
    map.insert_or_assign("k1", -1);
    map.insert_or_assign("k0", -2);
    ASSERT_EQ(map.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(map.entry(0).first, "k0");
    EXPECT_EQ(map.entry(0).second, -2);
    EXPECT_EQ(*map.find("k1"), -1);
    EXPECT_EQ(map.position("k2"), 2u);
    EXPECT_EQ(map.find("missing"), nullptr);
    EXPECT_FALSE(map.contains("k"));
    EXPECT_EQ(map.at(std::string("k" + std::to_string(n - 1))), n - 1);
    EXPECT_THROW(map.at("missing"), std::out_of_range);
    const OrderedMap<std::string, int> copy = map;  // the index is copied with the keys
    EXPECT_EQ(*copy.find("k" + std::to_string(n - 1)), n - 1);
    OrderedMap<std::string, int> moved = std::move(map);
    EXPECT_EQ(moved.position("k0"), 0u);
  }
}

TEST(OrderedMapTest, ReservedIndexFindsEveryKeyAtEverySize) {
  // A map sized up front builds its index before the first insertion; every key must be
  // found whether the map then holds fewer or more entries than were reserved.
  for (const std::size_t reserved : {0u, 4u, 16u, 100u}) {
    for (const int n : {1, 5, 9, 50, 300}) {
      SCOPED_TRACE(testing::Message() << "reserved " << reserved << ", n " << n);
      OrderedMap<std::string, int> map;
      map.reserve(reserved);
      for (int i = 0; i < n; ++i) map.insert_or_assign("w" + std::to_string(i), i);
      for (int i = 0; i < n; i += 7) map.insert_or_assign("w" + std::to_string(i), -i);
      ASSERT_EQ(map.size(), static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) {
        const int* v = map.find("w" + std::to_string(i));
        ASSERT_NE(v, nullptr) << i;
        EXPECT_EQ(*v, i % 7 == 0 ? -i : i);
        EXPECT_EQ(map.position("w" + std::to_string(i)), static_cast<std::size_t>(i));
      }
      EXPECT_FALSE(map.contains("w" + std::to_string(n)));
    }
  }
}

TEST(OrderedMapTest, ViewKeysAndInitializerList) {
  OrderedMap<std::string_view, int> map{{"b", 1}, {"a", 2}, {"b", 3}};
  EXPECT_THAT(keys_of(map), ElementsAre("b", "a"));
  EXPECT_EQ(map.at("b"), 3);
  map.clear();
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.find("b"), nullptr);
}

// Storing a run of pairs at once equals storing them one by one: a repeated key takes
// the later value at its first position, below and above the size where the map starts
// its index.
TEST(OrderedMapTest, InsertAllEqualsInsertOneByOne) {
  for (const std::size_t reserved : {std::size_t{0}, std::size_t{64}}) {
    std::vector<std::pair<std::string, int>> items;
    for (int i = 0; i < 40; ++i) items.emplace_back("k" + std::to_string(i % 13), i);
    OrderedMap<std::string, int> one_by_one;
    OrderedMap<std::string, int> at_once;
    one_by_one.reserve(reserved);
    at_once.reserve(reserved);
    for (const auto& [k, v] : items) one_by_one.insert_or_assign(k, v);
    std::vector<std::pair<std::string, int>> first(items.begin(), items.begin() + 5);
    std::vector<std::pair<std::string, int>> rest(items.begin() + 5, items.end());
    at_once.insert_or_assign_all(first);
    at_once.insert_or_assign_all(rest);
    EXPECT_EQ(at_once.entries(), one_by_one.entries()) << "reserved " << reserved;
    for (const auto& [k, v] : one_by_one)
      EXPECT_EQ(at_once.position(k), one_by_one.position(k));
  }
}

}  // namespace
}  // namespace tavrin
