/*
 * Checks how the text of a variable picks the syntax: unset, empty, 0 and the tried spellings of
 * false, no and off give subset, while other text gives full, so that 00 and offf both count as
 * on.
 */
#include "common/syntax_mode.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

struct SyntaxValueCase {
  const char* value;
  Syntax expected;
};

TEST(SyntaxMode, ValueOfTheVariablePicksTheSyntax) {
  const SyntaxValueCase cases[] = {
      {nullptr, Syntax::subset}, {"", Syntax::subset},   {"0", Syntax::subset},
      {"false", Syntax::subset}, {"No", Syntax::subset}, {"OFF", Syntax::subset},
      {"1", Syntax::full},       {"yes", Syntax::full},  {"true", Syntax::full},
      {"on", Syntax::full},      {"00", Syntax::full},   {"offf", Syntax::full},
  };
  for (const SyntaxValueCase& c : cases) {
    EXPECT_EQ(syntax_from_value(c.value), c.expected) << (c.value ? c.value : "(unset)");
  }
}

TEST(SyntaxMode, NoteNamesTheVariable) {
  EXPECT_EQ(FULL_SYNTAX_NOTE, "note: full syntax on (TAVRIN_FULL_SYNTAX)");
}

}  // namespace
}  // namespace tavrin
