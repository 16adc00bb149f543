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

}  // namespace
}  // namespace tavrin
