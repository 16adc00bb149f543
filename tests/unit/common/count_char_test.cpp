#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"

namespace tavrin {
namespace {

// Every length around the lane and block boundaries, with the character everywhere
// (each lane fills up to its limit) and at every seventh place.
TEST(CountCharTest, CountsLikeAPlainCountAtEveryLength) {
  constexpr std::size_t BLOCK = 255 * 32;
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{31}, std::size_t{32}, std::size_t{33},
        std::size_t{64}, BLOCK - 1, BLOCK, BLOCK + 1, 3 * BLOCK + 17}) {
    const std::string all(size, ';');
    EXPECT_EQ(count_char(all, ';'), size) << size;
    EXPECT_EQ(count_char(all, '.'), 0u) << size;
    std::string some(size, 'x');
    for (std::size_t i = 0; i < size; i += 7) some[i] = '\n';
    EXPECT_EQ(count_char(some, '\n'),
              static_cast<std::size_t>(std::count(some.begin(), some.end(), '\n')))
        << size;
  }
  // From an offset: the lanes need no alignment.
  const std::string text(1000, '(');
  EXPECT_EQ(count_char(std::string_view(text).substr(3, 500), '('), 500u);
}

// Counts in messages: commas between groups of three digits.
TEST(GroupThousandsTest, PutsACommaBetweenGroupsOfThree) {
  const std::vector<std::pair<long long, std::string>> cases = {
      {0, "0"},          {7, "7"},          {999, "999"},
      {1000, "1,000"},   {84044, "84,044"}, {1234567, "1,234,567"},
      {-1000, "-1,000"}, {-999, "-999"},    {100000, "100,000"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(group_thousands(n), text) << n;
}

}  // namespace
}  // namespace tavrin
