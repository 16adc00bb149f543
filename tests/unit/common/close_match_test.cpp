#include "common/close_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

struct RatioCase {
  const char* name;
  std::string_view a;
  std::string_view b;
  double ratio;
  friend void PrintTo(const RatioCase& c, std::ostream* os) { *os << c.name; }
};

// Ratios worked out by hand from the longest-block recursion.
const RatioCase RATIO_CASES[] = {
    // "bcd" is the one block: 2 * 3 / 8.
    {"OneBlock", "abcd", "bcde", 0.75},
    // Blocks of length one tie: the earliest in the first text ("t" at 0, matching
    // "t" at 3) is taken and leaves nothing to its right in the second text.
    {"TieTakesEarliestInFirst", "tide", "diet", 0.25},
    // Reversed, "d" (0, 2) is taken first and "e" matches to its right: 2 * 2 / 8.
    {"TieReversed", "diet", "tide", 0.5},
    // "ft_" and then "490": 2 * 6 / 13.
    {"LeftThenRight", "ft_0490", "ft_490", 12.0 / 13.0},
    {"BothEmpty", "", "", 1.0},
    {"OneEmpty", "abc", "", 0.0},
    {"Identical", "u1", "u1", 1.0},
    // Characters are code points: the accented letter counts once, 2 * 2 / 6.
    {"CodePoints", "u\xc3\xa9x", "uex", 2.0 * 2 / 6},
    {"Interleaved", "abab", "baba", 0.75},
    {"NothingShared", "abc", "xyz", 0.0},
};

class SimilarityRatioTest : public testing::TestWithParam<RatioCase> {};

TEST_P(SimilarityRatioTest, MatchesHandComputedRatio) {
  EXPECT_DOUBLE_EQ(similarity_ratio(GetParam().a, GetParam().b), GetParam().ratio);
}

INSTANTIATE_TEST_SUITE_P(CloseMatch,
                         SimilarityRatioTest,
                         testing::ValuesIn(RATIO_CASES),
                         [](const testing::TestParamInfo<RatioCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(CloseMatchesTest, BestThreeHighestRatioFirst) {
  const std::vector<std::string> pool{"ft_0490", "ft_0491", "ft_0049", "u1", "ft_4900"};
  // ft_4900 and ft_0490 both score 12/13 (the greater name first); ft_0491 and ft_0049
  // both score 10/13, and only the greater of them is kept.
  EXPECT_EQ(close_matches("ft_490", pool),
            (std::vector<std::string>{"ft_4900", "ft_0490", "ft_0491"}));
  EXPECT_EQ(close_matches("ft_490", pool, 1), (std::vector<std::string>{"ft_4900"}));
}

TEST(CloseMatchesTest, EqualRatiosByNameDescending) {
  const std::vector<std::string> pool{"aby", "abw", "abz", "q"};
  EXPECT_EQ(close_matches("abx", pool), (std::vector<std::string>{"abz", "aby", "abw"}));
}

TEST(CloseMatchesTest, CutoffIsInclusive) {
  // 2 * 3 / 10 is exactly 0.6; 2 * 2 / 7 is below it.
  const std::vector<std::string> pool{"abcxy", "abqr"};
  EXPECT_EQ(close_matches("abcde", pool), (std::vector<std::string>{"abcxy"}));
  EXPECT_TRUE(close_matches("zzzzz", pool).empty());
  EXPECT_TRUE(close_matches("abcde", {}).empty());
}

TEST(CloseMatchesTest, ExactNameComesFirst) {
  const std::vector<std::string> pool{"u5", "u55", "u6"};
  EXPECT_EQ(close_matches("u5", pool).front(), "u5");
}

TEST(CloseMatchesTest, DidYouMeanQuotesEachName) {
  EXPECT_EQ(did_you_mean(std::vector<std::string>{}), "");
  EXPECT_EQ(did_you_mean(std::vector<std::string>{"--top"}), "did you mean '--top'?");
  EXPECT_EQ(did_you_mean(std::vector<std::string>{"a", "b"}), "did you mean 'a', 'b'?");
}

}  // namespace
}  // namespace tavrin
