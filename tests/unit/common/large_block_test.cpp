#include "common/large_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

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

TEST(LargeTextTest, GrowsLikeAVectorOfBytes) {
  LargeText text;
  EXPECT_TRUE(text.empty());
  const std::string abc = "abc";
  text.assign(abc.begin(), abc.end());
  text.push_back('d');
  text.insert(text.begin() + 1, abc.begin(), abc.end());
  EXPECT_EQ(std::string(text.begin(), text.end()), "aabcbcd");
  text.resize(9, '-');
  EXPECT_EQ(std::string(text.begin(), text.end()), "aabcbcd--");
  text.pop_back();
  const LargeText copy = text;
  LargeText moved = std::move(text);
  EXPECT_EQ(std::string(copy.begin(), copy.end()), "aabcbcd-");
  EXPECT_EQ(std::string(moved.begin(), moved.end()), "aabcbcd-");
  EXPECT_TRUE(text.empty());  // NOLINT(bugprone-use-after-move): moved from is empty
  const std::string big(3 << 20, 'x');
  moved.insert(moved.end(), big.begin(), big.end());
  EXPECT_EQ(moved.size(), 8 + big.size());
  EXPECT_EQ(moved[7], '-');
  moved.clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_GE(moved.capacity(), 8 + big.size());
}

// Memory handed over is given back once, by its own function, also when the text
// grows out of it.
TEST(LargeTextTest, AdoptedMemoryIsGivenBackByItsReleaseOnce) {
  static int released = 0;
  static char storage[8] = {'h', 'i', '!', 0, 0, 0, 0, 0};
  const auto release = [](char* data, std::size_t capacity) noexcept {
    EXPECT_EQ(data, storage);
    EXPECT_EQ(capacity, sizeof storage);
    ++released;
  };
  released = 0;
  {
    LargeText text = LargeText::adopt(storage, 3, sizeof storage, release);
    text.push_back('?');
    EXPECT_EQ(text.data(), storage);
    EXPECT_EQ(released, 0);
  }
  EXPECT_EQ(released, 1);
  {
    LargeText text = LargeText::adopt(storage, 3, sizeof storage, release);
    const std::string more(10, 'm');
    text.insert(text.end(), more.begin(), more.end());
    EXPECT_EQ(released, 2);
    EXPECT_EQ(std::string(text.begin(), text.end()), "hi!mmmmmmmmmm");
  }
  EXPECT_EQ(released, 2);
}

}  // namespace
}  // namespace tavrin
