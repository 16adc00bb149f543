/*
 * Checks how text is written as Tcl words, joined into lists and split again. Writing chooses
 * between three forms: bare, in braces, or with backslashes where braces cannot hold the text.
 * Splitting is a looser operation meant for display, so it undoes joining only for simple items,
 * as the last split test shows.
 */
#include "common/tcl_list.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tavrin {
namespace {

struct WordCase {
  const char* name;
  std::string_view item;
  std::string_view written;
  // GoogleTest finds this by argument-dependent lookup and shows the case name in place of the raw
  // bytes.
  friend void PrintTo(const WordCase& c, std::ostream* os) { *os << c.name; }
};

// Braces are the usual quoting, but they fail for an unmatched brace, for a final backslash, which
// would escape the closing brace, and for a backslash before a line end, which Tcl replaces even
// inside braces. Those items get backslashes: a{b becomes a\{b. Some literals are split after a
// hex escape because a following b would be read as another hex digit.
const WordCase WORD_CASES[] = {
    {"PlainWord", "a", "a"},
    {"Reference", "cell:u1", "cell:u1"},
    {"HashInside", "a#b", "a#b"},
    {"InnerSpace", "b c", "{b c}"},
    {"Empty", "", "{}"},
    {"LeadingHash", "#x", "{#x}"},
    {"Semicolon", "x;y", "{x;y}"},
    {"UnbalancedBrace", "a{b", "a\\{b"},
    {"ClosingBrace", "a}", "a\\}"},
    {"BalancedBraces", "y{z}", "{y{z}}"},
    {"TrailingBackslash", "i\\", "i\\\\"},
    {"BackslashLineEnd", "w\\\nx", "w\\\\\\nx"},
    {"EscapedBrace", "j\\{", "{j\\{}"},
    {"Brackets", "b[3]", "{b[3]}"},
    {"Dollar", "$v", "{$v}"},
    {"Quote", "a\"b", "{a\"b}"},
    {"Backslash", "a\\b", "{a\\b}"},
    {"Tab", "a\tb", "{a\tb}"},
    {"Newline", "a\nb", "{a\nb}"},
    {"UnitSeparator",
     "a\x1f"
     "b",
     "{a\x1f"
     "b}"},
    {"NoBreakSpace",
     "a\xc2\xa0"
     "b",
     "{a\xc2\xa0"
     "b}"},
    {"IdeographicSpace",
     "a\xe3\x80\x80"
     "b",
     "{a\xe3\x80\x80"
     "b}"},
    {"AccentedLetter", "u\xc3\xa9", "u\xc3\xa9"},
};

class TclListWordTest : public testing::TestWithParam<WordCase> {};

TEST_P(TclListWordTest, WritesPlainWordsBareAndOthersQuoted) {
  const WordCase& c = GetParam();
  const std::vector<std::string> one{std::string(c.item)};
  EXPECT_EQ(tcl_list_join(one), c.written);
  // A word is plain exactly when writing it leaves it unchanged.
  EXPECT_EQ(is_plain_tcl_word(c.item), c.item == c.written);
}

INSTANTIATE_TEST_SUITE_P(TclList,
                         TclListWordTest,
                         testing::ValuesIn(WORD_CASES),
                         [](const testing::TestParamInfo<WordCase>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, and they must be unique within the suite.
                           return std::string(info.param.name);
                         });

// Unlike a list element, a quoted word is never left bare: u1 becomes {u1}. When braces cannot
// hold the text, the special characters are escaped one by one, including spaces, dollars and
// brackets.
TEST(TclQuotedWordTest, BracesWhatTheyCanHoldAndEscapesTheRest) {
  const std::pair<const char*, const char*> words[] = {
      {"", "{}"},
      {"u1", "{u1}"},
      {"a b", "{a b}"},
      {"{a} b", "{{a} b}"},
      {"a\\/b", "{a\\/b}"},
      {"a\\{b", "{a\\{b}"},
      {"a{b", "a\\{b"},
      {"a}b", "a\\}b"},
      {"}{", "\\}\\{"},
      {"end\\", "end\\\\"},
      {"line\\\nend", "line\\\\\\nend"},
      {"$x [y] \"z\";#", "{$x [y] \"z\";#}"},
      {"{$x [y] \"z\";#", "\\{\\$x\\ \\[y\\]\\ \\\"z\\\"\\;\\#"},
      {"{t\tv", "\\{t\\tv"},
  };
  for (const auto& [text, word] : words) {
    EXPECT_EQ(tcl_quoted_word(text), word) << text;
  }
  // The list element form quotes only when it has to, so plain stays bare here.
  EXPECT_EQ(tcl_list_element("plain"), "plain");
  EXPECT_EQ(tcl_list_element("#x"), "{#x}");
  EXPECT_EQ(tcl_list_element("a{b"), "a\\{b");
}

TEST(TclListJoinTest, JoinsItemsWithOneSpace) {
  const std::vector<std::string> items{"a", "b c", "", "#x", "x;y"};
  EXPECT_EQ(tcl_list_join(items), "a {b c} {} {#x} {x;y}");
  const std::vector<std::string_view> views{"p", "q r"};
  EXPECT_EQ(tcl_list_join(views), "p {q r}");
  // No items give an empty string, whereas a single empty item gives {}.
  EXPECT_EQ(tcl_list_join(std::vector<std::string>{}), "");
  std::string out;
  append_tcl_list_item(out, "a");
  // The separating space is added because out already has text, and the empty item is written as
  // {} so that it still counts as an element.
  append_tcl_list_item(out, "");
  EXPECT_EQ(out, "a {}");
}

struct SplitCase {
  const char* name;
  std::string_view text;
  std::vector<std::string_view> items;
  friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }
};

// A group ends at the first closing brace, without counting nested ones: {a{b} gives a{b. When
// that brace is not followed by a space or the end, as in {a {b} c}, the opening brace is treated
// as ordinary text and the words split at spaces.
const SplitCase SPLIT_CASES[] = {
    {"Empty", "", {}},
    {"OnlySpaces", "   ", {}},
    {"BraceGroup", "a {b c} d", {"a", "b c", "d"}},
    {"EmptyBraces", "{}", {""}},
    {"ExtraSpaces", "  a \t b  ", {"a", "b"}},
    {"UnbalancedOpen", "{a{b}", {"a{b"}},
    {"NestedBraces", "{a {b} c}", {"{a", "b", "c}"}},
    {"BraceInsideWord", "a{b c}", {"a{b", "c}"}},
    {"LoneOpen", "{ x", {"{", "x"}},
    {"NoBreakSpaceSeparates",
     "a\xc2\xa0"
     "b",
     {"a", "b"}},
    {"AccentedStaysWhole", "u\xc3\xa9 v", {"u\xc3\xa9", "v"}},
};

class TclListSplitTest : public testing::TestWithParam<SplitCase> {};

TEST_P(TclListSplitTest, SplitsForDisplay) {
  EXPECT_EQ(tcl_list_split(GetParam().text), GetParam().items);
}

INSTANTIATE_TEST_SUITE_P(TclList,
                         TclListSplitTest,
                         testing::ValuesIn(SPLIT_CASES),
                         [](const testing::TestParamInfo<SplitCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(TclListSplitTest, InvertsJoinForBalancedItems) {
  // No item here contains a brace or a backslash, so the simple splitting is enough to get them
  // back.
  const std::vector<std::string> items{"cell:u1", "b c", "", "#x", "x;y", "a\"b"};
  const std::string text = tcl_list_join(items);
  // The result holds views, so the joined text is kept in a variable that outlives them.
  const std::vector<std::string_view> split = tcl_list_split(text);
  // This stops the test on a wrong count, before the loop could index past the end of split.
  ASSERT_EQ(split.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(split[i], items[i]);
  }
}

TEST(StripWhiteSpaceTest, RemovesAsciiAndUnicodeSpaceAtBothEnds) {
  EXPECT_EQ(strip_white_space("  get_cells \t\n"), "get_cells");
  // The bytes are a no-break space in front and an ideographic space behind, both in UTF-8.
  EXPECT_EQ(strip_white_space("\xc2\xa0x y\xe3\x80\x80"), "x y");
  EXPECT_EQ(strip_white_space("   "), "");
  EXPECT_EQ(strip_white_space(""), "");
  EXPECT_EQ(strip_white_space("u\xc3\xa9"), "u\xc3\xa9");
}

}  // namespace
}  // namespace tavrin
