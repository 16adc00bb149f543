/*
 * Checks that append_xml_escaped writes the five reserved characters as entities, turns control
 * characters other than tab and line ends into question marks, and leaves UTF-8 text alone.
 */
#include "common/xml_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin {
namespace {

TEST(XmlTextTest, EntitiesAndCharactersXmlCannotHold) {
  const struct {
    std::string_view text;
    std::string_view xml;
  } cases[] = {
      {"plain u1.A", "plain u1.A"},
      {"a<b>&\"c\" 'd'", "a&lt;b&gt;&amp;&quot;c&quot; &apos;d&apos;"},
      {std::string_view("t\tn\nr\r\x01z\x1f", 9), "t\tn\nr\r?z?"},
      {"\xc3\xa9", "\xc3\xa9"},
  };
  for (const auto& c : cases) {
    // The initial < must survive unescaped, which shows that only the added text is converted.
    std::string out = "<";
    append_xml_escaped(out, c.text);
    EXPECT_EQ(out, "<" + std::string(c.xml)) << c.text;
  }
}

}  // namespace
}  // namespace tavrin
