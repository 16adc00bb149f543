/*
 * Runs a table of patterns and texts through the glob matcher, then one pattern with many stars.
 * Each row is tried through the free function and through a pattern object built from the same
 * string, so the two must agree. The rows fix the dialect: a match covers the whole text, '!'
 * negates a set, while '^', backslash and slash are ordinary characters.
 */
#include "common/glob_match.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin {
namespace {

struct GlobCase {
  const char* name;
  std::string_view pattern;
  std::string_view text;
  bool expected;
  friend void PrintTo(const GlobCase& c, std::ostream* os) { *os << c.name; }
};

// A ']' right after '[' or '[!' is a member and does not close the set. In the last rows, \xc3\xa9
// is the single code point U+00E9, inside the range U+00E0 to U+00FF; the lone byte \xe9 is not
// valid UTF-8, so that range rejects it although its number would fit.
constexpr GlobCase GLOB_CASES[] = {
    {"StarMatchesAll", "*", "u_dff_3", true},
    {"StarMatchesEmpty", "*", "", true},
    {"EmptyPatternOnlyEmpty", "", "", true},
    {"EmptyPatternRejectsText", "", "a", false},
    {"WholeNameOnly", "dff", "u_dff", false},
    {"StarsAround", "*dffx2*", "u_dffx2_7", true},
    {"CaseSensitive", "*dffx2*", "u_DFFX2_7", false},
    {"QuestionOneChar", "u?", "u1", true},
    {"QuestionNotEmpty", "u?", "u", false},
    {"QuestionNotTwo", "u?", "u12", false},
    {"SetMember", "u[123]", "u2", true},
    {"SetNonMember", "u[123]", "u4", false},
    {"Range", "ft_[a-c]", "ft_b", true},
    {"RangeOutside", "ft_[a-c]", "ft_d", false},
    {"NegatedSet", "u[!12]", "u3", true},
    {"NegatedSetMember", "u[!12]", "u1", false},
    {"CaretIsOrdinary", "[^a]", "^", true},
    {"CaretDoesNotNegate", "[^a]", "b", false},
    {"BracketFirstInSet", "[]a]", "]", true},
    {"BracketFirstInNegatedSet", "[!]a]", "]", false},
    {"BracketFirstInNegatedSetOther", "[!]a]", "b", true},
    {"LoneBracketIsLiteral", "a[b", "a[b", true},
    {"LoneBracketNotASet", "a[b", "ab", false},
    {"BackslashIsOrdinary", "a\\*", "a\\xyz", true},
    {"BackslashDoesNotEscape", "a\\*", "a*", false},
    {"SlashIsOrdinary", "a*c", "a/b/c", true},
    {"ReversedRangeMatchesNothing", "[z-a]", "m", false},
    {"NegatedReversedRangeMatchesAll", "[!z-a]", "m", true},
    {"TrailingHyphenLiteral", "[a-]", "-", true},
    {"LeadingHyphenLiteral", "[-a]", "-", true},
    {"BackTrackAcrossStars", "*a*b*c", "xxaxxbxxbxxc", true},
    {"StarsNeedLastLiteral", "*a*b*c", "xxaxxbxxbxx", false},
    {"QuestionIsOneCodePoint", "?", "\xc3\xa9", true},
    {"RangeOverCodePoints", "[\xc3\xa0-\xc3\xbf]", "\xc3\xa9", true},
    {"InvalidByteIsNotTheLatin1Letter", "\xc3", "\xc3\x83", false},
    {"InvalidByteMatchesItself", "\xc3", "\xc3", true},
    {"LoneByteOutsideCodePointRange", "[\xc3\xa0-\xc3\xbf]", "\xe9", false},
    {"QuestionMatchesInvalidByte", "?", "\xe9", true},
    {"NegatedSetMatchesInvalidByte", "[!a]", "\xe9", true},
};

class GlobMatchTest : public testing::TestWithParam<GlobCase> {};

TEST_P(GlobMatchTest, Matches) {
  const GlobCase& c = GetParam();
  // The text comes first here and the pattern second, the reverse of a table row; swapped
  // arguments would still compile.
  EXPECT_EQ(glob_match(c.text, c.pattern), c.expected)
      << "pattern '" << c.pattern << "' name '" << c.text << "'";
  EXPECT_EQ(GlobPattern(c.pattern).matches(c.text), c.expected);
}

INSTANTIATE_TEST_SUITE_P(GlobMatch,
                         GlobMatchTest,
                         testing::ValuesIn(GLOB_CASES),
                         [](const testing::TestParamInfo<GlobCase>& info) {
                           // GoogleTest accepts only unique names made of letters, digits and
                           // underscores, which limits what a new row may be called.
                           return std::string(info.param.name);
                         });

TEST(GlobMatchPerformanceTest, ManyStarsStayFast) {
  // An exponential backtracker would not finish this in any reasonable time.
  const std::string name(5000, 'a');
  std::string pattern;
  for (int i = 0; i < 200; ++i) {
    pattern += "*a";
  }
  // The text has no 'b', so the last literal fails however the 200 'a's are placed among the 5000;
  // with one 'b' appended the same pattern matches.
  pattern += "*b";
  EXPECT_FALSE(glob_match(name, pattern));
  EXPECT_TRUE(glob_match(name + "b", pattern));
}

}  // namespace
}  // namespace tavrin
