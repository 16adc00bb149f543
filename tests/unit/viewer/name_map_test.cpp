/*
 * Checks a string-keyed map that iterates in the order in which keys were first inserted, through
 * overwriting, look-ups of absent keys and growth to thousands of entries.
 */
#include "viewer/name_map.h"

#include <gtest/gtest.h>

#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin {
namespace {

TEST(NameMapTest, LaterValueWinsAndFirstPlaceIsKept) {
  NameMap<int> map;
  map.insert_or_assign("b", 1);
  map.insert_or_assign("a", 2);
  // Assigning to an existing key replaces the value in place, so "b" still comes before "a".
  map.insert_or_assign("b", 3);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("b"), 3);
  EXPECT_EQ(map.begin()->first, "b");
  EXPECT_EQ(map.begin()->second, 3);
  EXPECT_EQ(std::next(map.begin())->first, "a");
}

TEST(NameMapTest, LookUps) {
  NameMap<int> map;
  EXPECT_FALSE(map.contains("x"));
  EXPECT_EQ(map.find("x"), map.end());
  // The empty string is an ordinary key here.
  map.insert_or_assign("", 7);
  map.insert_or_assign("x", 8);
  EXPECT_TRUE(map.contains(""));
  EXPECT_EQ(map.find("x")->second, 8);
  EXPECT_EQ(*map.get("x"), 8);
  EXPECT_EQ(map.get("y"), nullptr);
  EXPECT_THROW(map.at("y"), std::out_of_range);
}

TEST(NameMapTest, GrowsWithoutLosingEntries) {
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) {
    names.push_back("inst_" + std::to_string(i));
  }
  NameMap<int> map;
  for (int i = 0; i < 5000; ++i) {
    map.insert_or_assign(names[static_cast<std::size_t>(i)], i);
  }
  ASSERT_EQ(map.size(), 5000u);
  for (int i = 0; i < 5000; i += 7) {
    // Looks up with a newly built string, so keys must match by content and not by address.
    EXPECT_EQ(map.at("inst_" + std::to_string(i)), i);
  }
  EXPECT_FALSE(map.contains("inst_5000"));
  int expected = 0;
  for (const auto& [name, value] : map) {
    EXPECT_EQ(value, expected++);  // insertion order
  }
}

}  // namespace
}  // namespace tavrin
