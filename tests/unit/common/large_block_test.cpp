#include "common/large_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace tavrin {
namespace {

TEST(LargeBlockTest, GivenBackPagesReadAsZerosAndNothingAroundThemChanges) {
  constexpr std::size_t BYTES = std::size_t{16} << 20;
  constexpr std::size_t PAGE = std::size_t{2} << 20;
  char* block = static_cast<char*>(allocate_large_block(BYTES));
  std::memset(block, 'x', BYTES);
  // From one byte in: the first whole page inside starts one page on (the block is
  // page-aligned), and the range ends on a page boundary.
  const std::size_t passed = give_back_pages(block + 1, 3 * PAGE);
  EXPECT_EQ(passed, 3 * PAGE - 1);
  for (std::size_t i : {std::size_t{0}, PAGE - 1, 3 * PAGE, BYTES - 1})
    EXPECT_EQ(block[i], 'x') << i;
  for (std::size_t i : {PAGE, 2 * PAGE, 3 * PAGE - 1}) EXPECT_EQ(block[i], '\0') << i;
  // Less than a whole page: nothing is given back, and nothing is passed.
  EXPECT_EQ(give_back_pages(block + 3 * PAGE + 1, PAGE), 0u);
  EXPECT_EQ(block[3 * PAGE + 1], 'x');
  free_large_block(block, BYTES);
}

}  // namespace
}  // namespace tavrin
