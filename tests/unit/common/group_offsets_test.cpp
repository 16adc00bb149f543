#include "common/group_offsets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

// Items land grouped by number, each group in the order its items came; empty groups
// take no room, and a group's range ends where the next begins.
TEST(GroupOffsetsTest, GroupsKeepTheirItemsInOrder) {
  const std::vector<std::uint32_t> groups = {2, 0, 2, 3, 0, 2};
  const std::vector<std::string> items = {"a", "b", "c", "d", "e", "f"};
  GroupOffsets offsets(5);
  for (const std::uint32_t g : groups) offsets.count(g);
  std::vector<std::string> placed(offsets.start_placing());
  ASSERT_EQ(placed.size(), items.size());
  for (std::size_t k = 0; k < items.size(); ++k)
    placed[offsets.place(groups[k])] = items[k];
  EXPECT_EQ(placed, (std::vector<std::string>{"b", "e", "a", "c", "f", "d"}));
  EXPECT_EQ(std::move(offsets).take(), (std::vector<std::uint32_t>{0, 2, 2, 5, 6, 6}));
}

TEST(GroupOffsetsTest, NoItems) {
  GroupOffsets offsets(3);
  EXPECT_EQ(offsets.start_placing(), 0u);
  EXPECT_EQ(std::move(offsets).take(), (std::vector<std::uint32_t>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace tavrin
