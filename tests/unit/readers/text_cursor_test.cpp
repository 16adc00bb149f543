#include "readers/text_cursor.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin {
namespace {

// The text is read in one chain: "input" fills positions 0 to 4, two blanks 5 and 6, '[' is at 7
// and the digit at 8. A failed match must not move the cursor, or a later match would start in the
// wrong place.
TEST(TextCursorTest, MatchersConsumeOnSuccessAndKeepPositionOnFailure) {
  TextCursor cur("input  [7:0] d;");
  std::string_view word;
  EXPECT_TRUE(cur.match_literal("input"));
  EXPECT_FALSE(cur.match_ident(word));
  EXPECT_EQ(cur.pos(), 5u);
  EXPECT_TRUE(cur.match_space());
  // The first call took both blanks, and match_space needs at least one, so the second call fails.
  EXPECT_FALSE(cur.match_space());
  EXPECT_TRUE(cur.match_char('['));
  long long n = 0;
  EXPECT_TRUE(cur.match_digits(n));
  EXPECT_EQ(n, 7);
  EXPECT_FALSE(cur.match_literal(":1"));
  EXPECT_EQ(cur.pos(), 9u);
  // A word runs up to the next white space and may hold punctuation, so it takes ":0]" where
  // match_ident would stop.
  EXPECT_TRUE(cur.match_word(word));
  EXPECT_EQ(word, ":0]");
  EXPECT_TRUE(cur.skip_space());
  EXPECT_TRUE(cur.match_ident(word));
  EXPECT_EQ(word, "d");
  EXPECT_TRUE(cur.match_char(';'));
  EXPECT_TRUE(cur.at_end());
  EXPECT_FALSE(cur.match_literal("x"));
  // Unlike match_space, skip_space succeeds with nothing to skip, even at the end of the text.
  EXPECT_TRUE(cur.skip_space());
}

// The two number readers treat overflow differently: match_digits succeeds with the largest value,
// while match_int fails and puts the position back to 0, before the sign.
TEST(TextCursorTest, NumbersSaturateOrFailOutOfRange) {
  long long n = 0;
  TextCursor digits("99999999999999999999999");
  EXPECT_TRUE(digits.match_digits(n));
  EXPECT_EQ(n, std::numeric_limits<long long>::max());
  TextCursor too_big("-99999999999999999999999");
  EXPECT_FALSE(too_big.match_int(n));
  EXPECT_EQ(too_big.pos(), 0u);
  TextCursor neg("-42 x");
  EXPECT_TRUE(neg.match_int(n));
  EXPECT_EQ(n, -42);
}

TEST(TextCursorTest, WordCharsAreAscii) {
  // The last two bytes are one accented letter in UTF-8. The identifier ends before them, so bytes
  // above 0x7f are not word characters.
  TextCursor cur("ab_9\xc3\xa9");
  std::string_view word;
  EXPECT_TRUE(cur.match_ident(word));
  EXPECT_EQ(word, "ab_9");
  EXPECT_EQ(trim_space(" \t\r\n\f\va b\v"), "a b");
}

// One input with the text expected from each of the two modes. Both run on the same input, so a
// case also shows where they differ.
struct StripCase {
  const char* name;
  std::string_view text;
  std::string_view netlist;  // block comments keep their line ends
  std::string_view liberty;  // block comments removed whole
  // GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
  // struct's bytes.
  friend void PrintTo(const StripCase& c, std::ostream* os) { *os << c.name; }
};

const StripCase STRIP_CASES[] = {
    {"LineComment", "a // x\nb", "a \nb", "a \nb"},
    {"BlockSpanningLines", "a /* x\ny\n*/ b", "a \n\n b", "a  b"},
    {"LineMarkerInsideBlock", "/* see http://h/x */ m u (.A(n));", " m u (.A(n));",
     " m u (.A(n));"},
    {"BlockMarkerInsideLine", "a // x /* y\nb */ c", "a \nb */ c", "a \nb */ c"},
    {"UnterminatedBlockIsText", "a /* b // c\nd", "a /* b \nd", "a /* b \nd"},
    {"SlashStarSlashIsNotClosed", "a /*/ b */ c", "a  c", "a  c"},
    {"CrLfAndLoneCr", "a\r\nb\rc /*\r\n*/", "a\nb\nc \n", "a\nb\nc "},
    {"QuotedSlashesStillComment", "f : \"a//b\";\nx", "f : \"a\nx", "f : \"a\nx"},
    {"OpenerAfterTheLastClose", "a */ b /* c\n", "a */ b /* c\n", "a */ b /* c\n"},
    {"OpenersBeforeAndAfterTheLastClose", "/* a */ b /* c /* d", " b /* c /* d",
     " b /* c /* d"},
    {"SecondOpenerInsideBlock", "a /* b /* c */ d */", "a  d */", "a  d */"},
    {"ClosedThenUnclosedThenClosed", "a /* b */ c /* d\n/* e */", "a  c \n", "a  c "},
};

class StripCommentsTest : public testing::TestWithParam<StripCase> {};

TEST_P(StripCommentsTest, OnePassWhicheverOpenerComesFirst) {
  std::string netlist(GetParam().text);
  // Stripping overwrites its argument, so each mode starts from a fresh copy of the input.
  strip_comments_in_place(netlist, true);
  EXPECT_EQ(netlist, GetParam().netlist);
  std::string liberty(GetParam().text);
  strip_comments_in_place(liberty, false);
  EXPECT_EQ(liberty, GetParam().liberty);
}

TEST_P(StripCommentsTest, InBufferGivesTheSameText) {
  for (const bool keep_line_ends : {true, false}) {
    std::string buffer(GetParam().text);
    // The result points into buffer, which must therefore stay alive and unchanged while the view
    // is read.
    const std::string_view stripped =
        strip_comments_in_buffer(buffer.data(), buffer.size(), keep_line_ends);
    EXPECT_EQ(stripped, keep_line_ends ? GetParam().netlist : GetParam().liberty);
    // The text may start later than the buffer does, so only its bounds are checked here, not its
    // address.
    EXPECT_GE(stripped.data(), buffer.data());
    EXPECT_LE(stripped.data() + stripped.size(), buffer.data() + buffer.size());
  }
}

INSTANTIATE_TEST_SUITE_P(TextCursor,
                         StripCommentsTest,
                         testing::ValuesIn(STRIP_CASES),
                         [](const testing::TestParamInfo<StripCase>& info) {
                           // Test names must be unique and made of letters, digits or underscores,
                           // which the case names have to respect.
                           return std::string(info.param.name);
                         });

// Read with full syntax, escaped names and strings are read whole: a `//` or `/*`
// inside one starts no comment. Without, the same texts strip as before.
TEST(StripCommentsWholeNamesTest, EscapedNamesAndStringsHoldNoComments) {
  // An escaped name ends at white space, so in `\a//b ` the slashes belong to the name and the
  // first comment is the later `// c`. A string ends at its closing quote, but one still open at
  // the line end is text, and a `//` in it starts a comment.
  const struct {
    std::string_view name;
    std::string_view text;
    std::string_view whole;  // with whole names and strings
    std::string_view plain;  // without
  } cases[] = {
      {"EscapedNameWithSlashes", "u (.A(\\a//b ), .B(n)); // c\nx",
       "u (.A(\\a//b ), .B(n)); \nx", "u (.A(\\a\nx"},
      {"EscapedNameWithBlockOpener", "\\a/*b c /* d */ e", "\\a/*b c  e", "\\a e"},
      {"EscapedNameEndsAtCr", "\\a//b\r\n// c\nx", "\\a//b\n\nx", "\\a\n\nx"},
      {"LoneBackslash", "\\ // c\nx", "\\ \nx", "\\ \nx"},
      {"StringWithSlashes", "(* src = \"x.v://3\" *) u; // c",
       "(* src = \"x.v://3\" *) u; ", "(* src = \"x.v:"},
      {"EscapedQuoteInString", "\"a\\\"//b\" // c", "\"a\\\"//b\" ", "\"a\\\""},
      {"StringEndsAtLineEnd", "\"a\n// b\nc", "\"a\n\nc", "\"a\n\nc"},
      {"UnclosedStringIsText", "\"a // b\nc", "\"a \nc", "\"a \nc"},
      {"CommentHoldsQuoteAndBackslash", "a // \" \\ \nb /* \" */ c", "a \nb  c",
       "a \nb  c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    for (const bool whole : {true, false}) {
      std::string in_place(c.text);
      strip_comments_in_place(in_place, true, whole);
      EXPECT_EQ(in_place, whole ? c.whole : c.plain);
      std::string buffer(c.text);
      EXPECT_EQ(strip_comments_in_buffer(buffer.data(), buffer.size(), true, whole),
                whole ? c.whole : c.plain);
    }
  }
}

// The in-buffer form moves whichever side of the text is shorter: a header comment
// leaves the body where it is; many changes, or changes at both ends, take the
// one-pass route. Each must give the text the one-pass stripping gives.
TEST(StripCommentsInBufferTest, EitherDirectionGivesTheOnePassResult) {
  // Each of the 600 rounds holds a block comment, a line comment and a CR LF, so the changes are
  // spread through the whole text.
  std::string many_comments;
  for (int i = 0; i < 600; ++i)
    many_comments += "w" + std::to_string(i) + " /* c\n */ // d\r\n";
  const struct {
    std::string_view name;
    std::string text;
    // False means that the place is not checked, not that the text must move. HeaderBlockComment
    // has it false: its body holds a CR LF, which becomes one character shorter.
    bool body_stays;  // the text after the header keeps its place in the buffer
  } cases[] = {
      {"HeaderComment", "// generated\n// by a tool\nmodule m (a);\nendmodule\n", true},
      {"HeaderBlockComment", "/* header\r\n */module m;\r\nendmodule", false},
      {"TrailingComment", "module m;\nendmodule\n// end\n", false},
      {"BothEnds", "// h\nmodule m; // x\nendmodule /* t */", false},
      {"Unchanged", "module m;\nendmodule\n", false},
      {"OnlyComment", "// all\n", false},
      {"Empty", "", false},
      {"ManyChanges", "// head\n" + many_comments + "tail", false},
  };
  for (const auto& c : cases) {
    for (const bool keep_line_ends : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (keep_line_ends ? " netlist" : " liberty"));
      std::string expected = c.text;
      strip_comments_in_place(expected, keep_line_ends);
      std::string buffer = c.text;
      const std::string_view stripped =
          strip_comments_in_buffer(buffer.data(), buffer.size(), keep_line_ends);
      EXPECT_EQ(stripped, expected);
      if (c.body_stays) {
        // Equal ends show that the bytes after the header were not moved: the view just starts
        // later in the buffer.
        EXPECT_EQ(stripped.data() + stripped.size(), buffer.data() + buffer.size());
      }
    }
  }
}

}  // namespace
}  // namespace tavrin
