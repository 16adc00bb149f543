#include "common/csv_field.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tavrin {
namespace {

TEST(CsvFieldTest, QuotesOnlyFieldsWithACommaAQuoteOrALineEnd) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"clk", "clk"},
      {"a b;c'd", "a b;c'd"},
      {"clk,x", "\"clk,x\""},
      {"a\"b", "\"a\"\"b\""},
      {"\"", "\"\"\"\""},
      {"line\nend", "\"line\nend\""},
      {"cr\rend", "\"cr\rend\""},
      {"\"a\",\"b\"", "\"\"\"a\"\",\"\"b\"\"\""},
  };
  for (const auto& [field, written] : cases) {
    std::string out = "x,";
    append_csv_field(out, field);
    EXPECT_EQ(out, std::string("x,") + written) << field;
  }
}

// Fields are tested eight bytes at a time: a special character is found wherever it
// stands in a word, and a plain field of any length is kept as it is.
TEST(CsvFieldTest, FindsASpecialCharacterAtAnyPosition) {
  for (std::size_t size = 1; size <= 20; ++size) {
    const std::string plain(size, 'a');
    std::string out;
    append_csv_field(out, plain);
    EXPECT_EQ(out, plain);
    for (std::size_t at = 0; at < size; ++at) {
      for (const char special : {',', '"', '\r', '\n'}) {
        std::string field = plain;
        field[at] = special;
        std::string expected = "\"" + field.substr(0, at + 1);
        if (special == '"')
          expected += '"';
        expected += field.substr(at + 1) + "\"";
        out.clear();
        append_csv_field(out, field);
        EXPECT_EQ(out, expected) << size << " " << at << " " << int{special};
      }
      // Bytes next to the special ones in value are plain.
      for (const char near : {'+', '-', '#', '!', '\x0b', '\x0c', '\x0e', '\xac'}) {
        std::string field = plain;
        field[at] = near;
        out.clear();
        append_csv_field(out, field);
        EXPECT_EQ(out, field) << size << " " << at << " " << int{near};
      }
    }
  }
}

}  // namespace
}  // namespace tavrin
