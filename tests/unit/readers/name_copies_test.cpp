/*
 * Views handed out by the name store have to stay readable once the text they came from has
 * changed or gone. Each copying test takes its views first and then destroys, drops or overwrites
 * the source, so a view that still pointed there would compare wrong. Two tests also hand the
 * blocks over through move_blocks_to, after which the vector of shared pointers keeps the earlier
 * views readable.
 */
#include "readers/name_copies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

// Looks at where the view starts, not where it ends. An empty text has no position inside it, so
// the answer is then false.
bool within(std::string_view view, const std::string& text) {
  return view.data() >= text.data() && view.data() < text.data() + text.size();
}

TEST(NameCopiesTest, CopiesOutliveTheTextAndStayWhereTheyAre) {
  NameCopies names(16);  // far too small: later copies go to further blocks
  std::vector<std::string_view> copies;
  std::vector<std::string> expected;
  {
    std::string text;
    for (int i = 0; i < 20000; ++i) {
      expected.push_back("net_" + std::to_string(i));
      // The same string is refilled on each turn, so a view into it would show a later name by the
      // time of the final comparison.
      text = expected.back();
      copies.push_back(names.copy(text));
      EXPECT_FALSE(within(copies.back(), text));
    }
    copies.push_back(names.copy(std::string(200000, 'x')));  // longer than any block
    expected.emplace_back(200000, 'x');
  }
  std::vector<std::shared_ptr<const void>> storage;
  names.move_blocks_to(storage);
  EXPECT_FALSE(storage.empty());
  ASSERT_EQ(copies.size(), expected.size());
  for (std::size_t i = 0; i < copies.size(); ++i) EXPECT_EQ(copies[i], expected[i]);
  EXPECT_EQ(names.copy(""), "");
}

TEST(NameCopiesTest, BlocksAreMadeAtTheFirstCopyAndSizedToTheText) {
  for (const std::size_t expected :
       {std::size_t{0}, std::size_t{100}, std::size_t{1} << 20}) {
    NameCopies names(expected);
    std::vector<std::shared_ptr<const void>> storage;
    names.move_blocks_to(storage);
    EXPECT_TRUE(storage.empty()) << expected;  // nothing copied, nothing made

    // Names past the expected total go to further blocks, and none is cut short.
    std::vector<std::string_view> copies;
    // 3000 calls name 700 different words, pin_0 to pin_699, so most calls meet a word that was
    // given before.
    for (int i = 0; i < 3000; ++i)
      copies.push_back(names.shared("pin_" + std::to_string(i % 700)));
    for (int i = 0; i < 3000; ++i)
      EXPECT_EQ(copies[static_cast<std::size_t>(i)], "pin_" + std::to_string(i % 700));
    names.move_blocks_to(storage);
    EXPECT_FALSE(storage.empty()) << expected;
  }
}

TEST(NameCopiesTest, SharedWordsAreKeptOnce) {
  NameCopies names(1024);
  const std::string a1 = "NAND2";
  const std::string a2 = "NAND2";
  const std::string_view first = names.shared(a1);
  EXPECT_EQ(first, "NAND2");
  // Comparing addresses shows that one copy serves both strings; equal text alone would not.
  EXPECT_EQ(names.shared(a2).data(), first.data());
  // Whatever else comes in between, an equal word gives an equal copy.
  for (int i = 0; i < 1000; ++i) names.shared("P" + std::to_string(i));
  // The text is compared here and not the address, so the store may make a second copy after many
  // other words.
  EXPECT_EQ(names.shared(a2), "NAND2");
  EXPECT_NE(names.shared("NAND3"), "NAND2");
}

TEST(NameCopiesTest, ValuesOfEveryShapeAreCopied) {
  NameCopies names(1024);
  std::string text = "net_a bus";
  const std::string_view net(text.data(), 5);
  const std::string_view bus(text.data() + 6, 3);
  const ConnValue plain = names.copy_value(ConnValue(net));
  const ConnValue segments = names.copy_value(
      ConnValue(ConnSegments{{.net = bus, .hi = 3, .lo = 0}, {.net = net}}));
  const ConnValue floating = names.copy_value(ConnValue(std::monostate{}));
  // The size stays the same, so the characters behind net and bus are overwritten in place.
  text.assign(text.size(), '#');
  EXPECT_EQ(plain, ConnValue("net_a"));
  EXPECT_EQ(segments,
            ConnValue(ConnSegments{{.net = "bus", .hi = 3, .lo = 0}, {.net = "net_a"}}));
  EXPECT_TRUE(floating.floating());
  // A net named again close by shares the copy made for it.
  const std::string again = "net_a";
  EXPECT_EQ(names.copy_value(ConnValue(std::string_view(again))).net()->data(),
            plain.net()->data());
}

}  // namespace
}  // namespace tavrin
