/*
 * Pins the text of doubles written with a fixed number of decimals, first against a table of
 * literal results and then against snprintf for extreme finite values.
 */
#include "common/fixed_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace tavrin {
namespace {

struct FixedCase {
  const char* name;
  double value;
  int decimals;
  const char* written;
  friend void PrintTo(const FixedCase& c, std::ostream* os) { *os << c.name; }
};

constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
constexpr double INF_VALUE = std::numeric_limits<double>::infinity();

// Exact ties go to the even digit: 0.125 is exact in binary and gives "0.12", and 7.5 gives "8".
// Zero and infinity keep their minus sign, but NaN loses it, so the text does not depend on the
// sign bit.
const FixedCase FIXED_CASES[] = {
    {"OneDecimal", 48.1234567, 1, "48.1"},
    {"RoundsTheExactBinaryValue", 0.125, 2, "0.12"},
    {"ThreeDecimals", 2.5, 3, "2.500"},
    {"NoDecimals", 7.5, 0, "8"},
    {"Negative", -3.24, 1, "-3.2"},
    {"NegativeZero", -0.0, 1, "-0.0"},
    {"NaN", NAN_VALUE, 1, "nan"},
    {"NaNWithSignBit", -NAN_VALUE, 3, "nan"},
    {"Infinity", INF_VALUE, 1, "inf"},
    {"NegativeInfinity", -INF_VALUE, 3, "-inf"},
};

class FixedNumberTest : public testing::TestWithParam<FixedCase> {};

TEST_P(FixedNumberTest, WritesAsTheReportsDo) {
  const FixedCase& c = GetParam();
  EXPECT_EQ(fixed_number(c.value, c.decimals), c.written);
  // Starts with text in place to show that the value is appended and nothing is overwritten.
  std::string out = "x=";
  append_fixed_number(out, c.value, c.decimals);
  EXPECT_EQ(out, std::string("x=") + c.written);
}

INSTANTIATE_TEST_SUITE_P(FixedNumber,
                         FixedNumberTest,
                         testing::ValuesIn(FIXED_CASES),
                         [](const testing::TestParamInfo<FixedCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(FixedNumberTest, FiniteValuesAsPrintfWritesThem) {
  for (const double value : {1e300, -1.7976931348623157e308, 5e-324, 0.1, 123456.789}) {
    for (const int decimals : {0, 1, 3, 400}) {
      // The longest text is the lowest double with 400 decimals: a sign, 309 digits, the point and
      // 400 more make 711 characters.
      char expected[1024];
      std::snprintf(expected, sizeof expected, "%.*f", decimals, value);
      EXPECT_EQ(fixed_number(value, decimals), expected) << value << " " << decimals;
    }
  }
}

}  // namespace
}  // namespace tavrin
