/*
 * Checks the --syntax option from parsing to announcement. A one-option CliSpec goes through
 * parse_cli, syntax_of turns the result into a Syntax value, and announce_syntax reports that
 * value on two streams.
 */
#include "common/syntax_mode.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tavrin {
namespace {

CliSpec spec_with_syntax() {
  return CliSpec{.prog = "tool", .options = {syntax_option()}};
}

struct SyntaxArgsCase {
  std::vector<std::string> args;
  Syntax expected;
};

TEST(SyntaxMode, OptionPicksTheSyntax) {
  const SyntaxArgsCase cases[] = {
      {{}, Syntax::subset},
      {{"--syntax", "subset"}, Syntax::subset},
      {{"--syntax", "full"}, Syntax::full},
      {{"--syntax=full"}, Syntax::full},
      {{"--syn", "full"}, Syntax::full},
      {{"--syntax", "full", "--syntax", "subset"}, Syntax::subset},
  };
  // With no option the result is subset, an unambiguous start of the option name such as --syn is
  // enough, and of two given values the last one wins.
  for (const SyntaxArgsCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(syntax_of(parse_cli(spec_with_syntax(), c.args)), c.expected);
  }
}

TEST(SyntaxMode, OtherValuesAreUsageErrors) {
  // Values must match exactly, including case. Option names may be shortened but values may not,
  // so "ful" is refused.
  for (const std::string value : {"FULL", "1", "", "ful"}) {
    SCOPED_TRACE(value);
    const std::vector<std::string> args = {"--syntax", value};
    try {
      parse_cli(spec_with_syntax(), args);
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& e) {
      EXPECT_EQ(std::string(e.what()), "argument --syntax: invalid choice: '" + value +
                                           "' (choose from 'subset', 'full')");
    }
  }
}

TEST(SyntaxMode, UsageShowsTheChoices) {
  EXPECT_EQ(format_usage(spec_with_syntax()),
            "usage: tool [-h] [--syntax {subset,full}]\n");
}

TEST(SyntaxMode, FullSyntaxIsAnnouncedOnBothStreams) {
  std::ostringstream out;
  std::ostringstream err;
  announce_syntax(Syntax::subset, out, err);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "");
  // The subset call above wrote nothing, so both streams now hold just the text of this call.
  announce_syntax(Syntax::full, out, err);
  EXPECT_EQ(out.str(), "Syntax: full\n");
  EXPECT_EQ(err.str(), "note: full syntax on (--syntax full)\n");
  EXPECT_EQ(syntax_name(Syntax::full), "full");
  EXPECT_EQ(syntax_name(Syntax::subset), "subset");
}

}  // namespace
}  // namespace tavrin
