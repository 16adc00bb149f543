/*
 * Checks that viewer JSON loads into the right ViewerData values or fails with an exact, located
 * error message. Most tests start from one small valid document, edit a single piece of its text
 * with replace_once, and pass the result to parse_viewer_data or to load_error, which turns the
 * thrown error into a string. Two tables, one of broken records and one of number spellings, drive
 * parameterized tests the same way. Other tests read a data file from disk. The edits match on
 * exact text, so changing the spacing or order of the base document can break the tests that patch
 * it.
 */
#include "viewer/viewer_data.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tavrin {
namespace {

using testing::HasSubstr;

const std::string SMALL_FILE = std::string(TAVRIN_TEST_DATA) + "/viewer_small.json";

// The smallest complete document, with one component and one direct feedthrough.
// Tests knock fields out of it by replacing text.
const std::string MINIMAL =
    R"({"die": {"x0": 0, "y0": 0, "x1": 1000, "y1": 500, "units": 1000}, )"
    R"("components": [{"inst": "u1", "x": 1, "y": 2, "type": "INVX1", "w": 400.0, )"
    R"("h": 2000.0, "flop": false}], )"
    R"("feedthroughs": [{"id": "ft_0001", "in_pin": "ft_0001_in", "out_pin": "ft_0001_out", )"
    R"("in_xy": [0, 10], "out_xy": [1000, 10], "entry_side": "W", "exit_side": "E", )"
    R"("relay_chain": [{"inst": "r1", "type": "BUFX1", "x": 5, "y": 6, "w": 600.0, )"
    R"("h": 2000.0}]}]})";

// Replaces the first match only, so the search text must be long enough to hit the intended spot.
// If there is no match, the test is marked failed and the text comes back unchanged. EXPECT is
// used because gtest's ASSERT macros return without a value and can't be used in a function that
// returns a string.
std::string replace_once(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Returns a marker string when parsing succeeds, so a document that wrongly loads shows up as a
// text mismatch in the caller. Only ViewerDataError is caught; another exception type would escape
// and fail the test. The label v.json is what the expected messages begin with.
std::string load_error(const std::string& text) {
  try {
    parse_viewer_data(text, "v.json");
  } catch (const ViewerDataError& e) {
    return e.what();
  }
  return "<loaded>";
}

TEST(ViewerDataTest, LoadsEveryFieldOfAWrittenFile) {
  const ViewerData data = load_viewer_data_file(SMALL_FILE);
  EXPECT_EQ(data.die, (ViewerDie{0, 0, 200000, 100000, 2000}));
  EXPECT_EQ(dbu_per_micron(data), 2000);
  // Stops the test here if the census is empty, because the next lines dereference the optional.
  ASSERT_TRUE(data.census.has_value());
  EXPECT_EQ(data.census->n_stdcells_flop, 1);
  EXPECT_EQ(data.census->by_type.size(), 3u);
  EXPECT_EQ(data.census->by_type[1], (std::pair<std::string, long long>{"DFFX1", 1}));
  EXPECT_EQ(data.close_limit_um, 20.0);
  EXPECT_EQ(data.deviation_pct_threshold, 10.0);

  ASSERT_EQ(data.components.size(), 3u);
  // The comparison is exact, down to the last digit of 1200.0000000000002, so a loader that rounds
  // or goes through a narrower type would fail.
  EXPECT_EQ(data.components[0],
            (ViewerCell{"u1", "BUFX1", 3000, 0, 1200.0000000000002, 4000.0, false}));
  EXPECT_TRUE(data.components[1].flop);
  EXPECT_EQ(data.components[2].inst, "u\xc3\xa9");  // \u escape decoded to UTF-8
  // Coordinates may be negative; the loader must not reject or clamp them.
  EXPECT_EQ(data.components[2].x, -5);

  ASSERT_EQ(data.feedthroughs.size(), 2u);
  const ViewerFeedthrough& f1 = data.feedthroughs[0];
  EXPECT_EQ(f1.in_xy, (DbuPoint{0, 5000}));
  EXPECT_EQ(f1.exit_side, "E");
  EXPECT_EQ(f1.dist_um, 100.0);
  // Infinity is a present value here, distinct from the empty optional that f2 holds in the same
  // field. Comparing an empty optional with a double gives false, so this line also checks
  // presence.
  EXPECT_EQ(f1.deviation_pct, std::numeric_limits<double>::infinity());
  EXPECT_TRUE(f1.dev_violation);
  EXPECT_EQ(f1.ideal_um, 0.0);
  EXPECT_EQ(f1.actual_um, 12.5);
  EXPECT_EQ(f1.n_backtracks, 1);
  EXPECT_EQ(f1.backtrack_wasted_um, 0.6000000000000001);
  EXPECT_TRUE(f1.backtrack_violation);
  EXPECT_EQ(f1.route_pts.size(), 3u);
  EXPECT_EQ(f1.route_pts[2], (DbuPoint{200000, 6000}));
  EXPECT_TRUE(f1.relay_chain.empty());

  const ViewerFeedthrough& f2 = data.feedthroughs[1];
  EXPECT_FALSE(f2.deviation_pct.has_value());
  EXPECT_FALSE(f2.ideal_um.has_value());
  EXPECT_FALSE(f2.actual_um.has_value());
  EXPECT_TRUE(f2.close_violation);
  EXPECT_EQ(f2.n_relay_combo, 1);
  ASSERT_EQ(f2.relay_chain.size(), 2u);
  // Compares every field of the cell at once. Since components[1] has flop set to true, this also
  // shows that a relay entry can carry flop as true, while one without the field gets false, as
  // the next test checks.
  EXPECT_EQ(f2.relay_chain[1], data.components[1]);

  ASSERT_TRUE(data.unpaired_ports.has_value());
  EXPECT_EQ(data.unpaired_ports->in.size(), 1u);
  EXPECT_EQ(data.unpaired_ports->out[0],
            (ViewerUnpairedPin{"ft_0004_out", 200000, 80000, "E"}));
}

TEST(ViewerDataTest, OptionalPartsMayBeAbsent) {
  const ViewerData data = parse_viewer_data(MINIMAL);
  EXPECT_FALSE(data.census.has_value());
  EXPECT_FALSE(data.unpaired_ports.has_value());
  // The replacement repeats the matched key, so the census is inserted ahead of the components and
  // nothing is removed.
  const ViewerData partial = parse_viewer_data(replace_once(
      MINIMAL, R"("components")", R"("census": {"n_feedthroughs": 4}, "components")"));
  ASSERT_TRUE(partial.census.has_value());
  EXPECT_EQ(partial.census->n_feedthroughs, 4);
  // A census that is present but incomplete still loads: a missing count stays an empty optional,
  // not zero, and a missing by_type becomes an empty list.
  EXPECT_FALSE(partial.census->n_relay_cells.has_value());
  EXPECT_TRUE(partial.census->by_type.empty());
  EXPECT_FALSE(data.close_limit_um.has_value());
  const ViewerFeedthrough& ft = data.feedthroughs.at(0);
  EXPECT_FALSE(ft.close_violation);
  EXPECT_FALSE(ft.dev_violation);
  EXPECT_FALSE(ft.backtrack_violation);
  // Absent fields follow two patterns. A distance that was not given stays empty, so it can't be
  // mistaken for 0.0, while flags, the backtrack count and the wasted length fall back to false or
  // zero.
  EXPECT_FALSE(ft.dist_um.has_value());
  EXPECT_EQ(ft.n_backtracks, 0);
  EXPECT_EQ(ft.backtrack_wasted_um, 0.0);
  EXPECT_TRUE(ft.route_pts.empty());
  EXPECT_FALSE(ft.relay_chain.at(0).flop);
}

TEST(ViewerDataTest, AbsentOrZeroUnitsMeanAThousand) {
  EXPECT_EQ(
      dbu_per_micron(parse_viewer_data(replace_once(MINIMAL, R"(, "units": 1000)", ""))),
      1000);
  // The first "1000}" in the document is the units value, because the 1000 of x1 is followed by a
  // comma. The edit therefore gives units 0, and the result must still be 1000.
  EXPECT_EQ(dbu_per_micron(parse_viewer_data(replace_once(MINIMAL, "1000}", "0}"))),
            1000);
}

// A component may lack its instance name and then gets an empty one. A relay cell may not:
// RelayCellMissingInst in the table below expects an error for the same omission.
TEST(ViewerDataTest, ComponentWithoutInstanceNameLoads) {
  const ViewerData data =
      parse_viewer_data(replace_once(MINIMAL, R"("inst": "u1", )", ""));
  EXPECT_EQ(data.components.at(0).inst, "");
}

TEST(ViewerDataTest, LaterDuplicateKeyWins) {
  // The edited object holds x twice, first 1 and then 9. The load must neither fail nor keep the
  // 1.
  const ViewerData data =
      parse_viewer_data(replace_once(MINIMAL, R"("x": 1, )", R"("x": 1, "x": 9, )"));
  EXPECT_EQ(data.components.at(0).x, 9);
}

// The value 1.0 has no fractional part, so an integer field accepts it; ComponentRealX below shows
// that 1.5 is refused.
TEST(ViewerDataTest, WholeNumberWrittenAsRealIsAnInteger) {
  const ViewerData data =
      parse_viewer_data(replace_once(MINIMAL, R"("x": 1, )", R"("x": 1.0, )"));
  EXPECT_EQ(data.components.at(0).x, 1);
}

// One edit to the minimal document and the error it must cause. An empty replacement deletes the
// matched text.
struct BadDocCase {
  const char* name;
  std::string_view from;
  std::string_view to;
  // Matched as a substring, so a case can leave out the tail of a message, as NotJson does with
  // the parser's own wording after the offset.
  std::string_view message;
  // gtest finds this function by argument-dependent lookup and prints the case name in its output
  // instead of the raw bytes of the struct.
  friend void PrintTo(const BadDocCase& c, std::ostream* os) { *os << c.name; }
};

// The messages show how a location is built: file label, record path with a zero-based index, then
// the id or inst in parentheses when the record has one, then the field. Without an id, the
// feedthrough is named by index alone. In ComponentNotAnObject the 7 is put in front, so it
// becomes components[0]. In NotJson the stray 1 follows the brace, the five characters of the
// quoted key and a space, which puts it at offset 7.
const BadDocCase BAD_DOC_CASES[] = {
    {"MissingDie", R"("die": {"x0": 0, "y0": 0, "x1": 1000, "y1": 500, "units": 1000}, )",
     "", "v.json: document: missing field 'die'"},
    {"MissingDieCorner", R"("x1": 1000, )", "", "v.json: die: missing field 'x1'"},
    {"MissingComponents", R"("components")", R"("parts")",
     "v.json: document: missing field 'components'"},
    {"ComponentMissingX", R"("x": 1, )", "",
     "v.json: components[0] (inst 'u1'): missing field 'x'"},
    {"ComponentRealX", R"("x": 1, )", R"("x": 1.5, )",
     "v.json: components[0] (inst 'u1'): field 'x' must be an integer"},
    {"ComponentTextWidth", R"("w": 400.0)", R"("w": "wide")",
     "v.json: components[0] (inst 'u1'): field 'w' must be a number"},
    {"ComponentNotAnObject", R"([{"inst": "u1")", R"([7, {"inst": "u1")",
     "v.json: components[0]: must be an object"},
    {"FeedthroughMissingPinPosition", R"("in_xy": [0, 10], )", "",
     "v.json: feedthroughs[0] (id 'ft_0001'): missing field 'in_xy'"},
    {"FeedthroughShortPoint", R"("in_xy": [0, 10])", R"("in_xy": [0])",
     "v.json: feedthroughs[0] (id 'ft_0001'): field 'in_xy' must be an array of two "
     "integers"},
    {"FeedthroughMissingId", R"("id": "ft_0001", )", "",
     "v.json: feedthroughs[0]: missing field 'id'"},
    {"FeedthroughFlagNotBool", R"("entry_side": "W", )",
     R"("entry_side": "W", "close_violation": 1, )",
     "v.json: feedthroughs[0] (id 'ft_0001'): field 'close_violation' must be true or "
     "false"},
    {"RelayCellMissingInst", R"("inst": "r1", )", "",
     "v.json: feedthroughs[0] (id 'ft_0001') relay_chain[0]: missing field 'inst'"},
    {"RelayCellMissingType", R"("type": "BUFX1", )", "",
     "v.json: feedthroughs[0] (id 'ft_0001') relay_chain[0] (inst 'r1'): missing field "
     "'type'"},
    {"NotJson", R"({"die")", R"({"die" 1)", "v.json: invalid JSON at offset 7: "},
};

class ViewerDataErrorTest : public testing::TestWithParam<BadDocCase> {};

TEST_P(ViewerDataErrorTest, NamesRecordAndField) {
  const BadDocCase& c = GetParam();
  EXPECT_THAT(load_error(replace_once(MINIMAL, c.from, c.to)), HasSubstr(c.message));
}

INSTANTIATE_TEST_SUITE_P(ViewerData,
                         ViewerDataErrorTest,
                         testing::ValuesIn(BAD_DOC_CASES),
                         [](const testing::TestParamInfo<BadDocCase>& info) {
                           // gtest requires these names to be unique within the suite and made of
                           // letters, digits and underscores, so new table entries must keep to
                           // that.
                           return std::string(info.param.name);
                         });

// A number text put in place of a real field (a component's width) or an integer field
// (its x), and what it must load as: a value, or an error message.
struct NumberCase {
  const char* name;
  std::string_view field;  // "w" (a number) or "x" (an integer)
  std::string_view text;
  // Held as a double for both fields; for x the test casts it to long long before comparing, so it
  // must be a whole number that a double holds exactly.
  double value;                // when message is empty
  std::string_view message{};  // the whole error, when the text must not load
  friend void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.name << " (" << c.field << ": " << c.text << ")";
  }
};

constexpr double INF = std::numeric_limits<double>::infinity();
// The braces are a placeholder that with_token fills with the case's own text, so one message
// serves every malformed spelling.
constexpr std::string_view NOT_VALID_W =
    "v.json: components[0] (inst 'u1'): field 'w': '{}' is not a valid number";
constexpr std::string_view NOT_VALID_X =
    "v.json: components[0] (inst 'u1'): field 'x': '{}' is not a valid number";

// 9007199254740993 lies midway between the doubles ending in 992 and 994, so it rounds to the even
// 992, while the tiniest excess above it must give 994. A reader that drops late digits would fail
// there. 9223372036854775808 is one more than the largest long long, so it is refused for x,
// though a double can hold it. Underflow gives a zero that keeps its sign, but overflow is an
// error, and only a spelled-out Infinity loads as infinite.
const NumberCase NUMBER_CASES[] = {
    // Reals are read exactly: the nearest double to the decimal text.
    {"ZeroWith23Zeros", "w", "0.00000000000000000000000", 0.0},
    {"ZeroWith40Zeros", "w", "0.0000000000000000000000000000000000000000", 0.0},
    {"OneWith30Zeros", "w", "1.000000000000000000000000000000", 1.0},
    {"Fraction", "w", "400.5", 400.5},
    {"NegativeZero", "w", "-0.0", -0.0},
    {"Exponent", "w", "1e2", 100.0},
    {"ExponentUpperPlus", "w", "1E+2", 100.0},
    {"ExponentMinus", "w", "25e-2", 0.25},
    {"LongExactTenth", "w", "0.1000000000000000055511151231257827021181583404541015625",
     0.1},
    {"HalfwayRoundsToEven", "w", "9007199254740993.0", 9007199254740992.0},
    {"AboveHalfwayRoundsUp", "w", "9007199254740993.0000000000000000000001",
     9007199254740994.0},
    {"SmallestNormal", "w", "2.2250738585072014e-308", 2.2250738585072014e-308},
    {"SmallestSubnormal", "w", "4.9406564584124654e-324", 4.9406564584124654e-324},
    {"UnderflowIsZero", "w", "1e-400", 0.0},
    {"NegativeUnderflowIsZero", "w", "-1e-400", -0.0},
    {"Largest", "w", "1.7976931348623157e308", 1.7976931348623157e308},
    {"IntegerInRealField", "w", "400", 400.0},
    {"HugeInteger", "w", "18446744073709551615", 18446744073709551615.0},
    {"HugerInteger", "w", "123456789012345678901234567890", 1.2345678901234568e29},
    {"Infinity", "w", "Infinity", INF},
    {"MinusInfinity", "w", "-Infinity", -INF},
    // Whole numbers written as reals are integers.
    {"IntegerField", "x", "-17", -17.0},
    {"IntegerFieldRealWhole", "x", "1.0", 1.0},
    {"IntegerFieldExponent", "x", "1e2", 100.0},
    {"IntegerFieldManyZeros", "x", "10.00000000000000000000000", 10.0},
    {"IntegerFieldMinusZero", "x", "-0", 0.0},
    {"IntegerFieldFraction", "x", "1.5", 0.0,
     "v.json: components[0] (inst 'u1'): field 'x' must be an integer"},
    {"IntegerFieldNaN", "x", "NaN", 0.0,
     "v.json: components[0] (inst 'u1'): field 'x' must be an integer"},
    {"IntegerFieldInfinity", "x", "Infinity", 0.0,
     "v.json: components[0] (inst 'u1'): field 'x' must be an integer"},
    {"IntegerFieldTooBig", "x", "9223372036854775808", 0.0,
     "v.json: components[0] (inst 'u1'): field 'x' must be an integer"},
    // Too large for a double.
    {"Overflow", "w", "1e400", 0.0,
     "v.json: components[0] (inst 'u1'): field 'w': '1e400' is too large for a double"},
    {"IntegerFieldOverflow", "x", "-1e400", 0.0,
     "v.json: components[0] (inst 'u1'): field 'x': '-1e400' is too large for a double"},
    // Not the JSON number grammar, nor NaN, Infinity or -Infinity.
    {"NaNWithExponent", "w", "NaNe1", 0.0, NOT_VALID_W},
    {"InfWithExponent", "w", "Infe+1", 0.0, NOT_VALID_W},
    {"MinusInfinityWithExponent", "w", "-Infinitye5", 0.0, NOT_VALID_W},
    {"InfinityWithFraction", "w", "Infinity.5", 0.0, NOT_VALID_W},
    {"ShortInf", "w", "Inf", 0.0, NOT_VALID_W},
    {"MinusNaN", "w", "-NaN", 0.0, NOT_VALID_W},
    {"NaNWithTail", "w", "NaNx", 0.0, NOT_VALID_W},
    {"LeadingZero", "w", "01", 0.0, NOT_VALID_W},
    {"NoFractionDigits", "w", "1.", 0.0, NOT_VALID_W},
    {"NoFractionDigitsBeforeExponent", "w", "1.e5", 0.0, NOT_VALID_W},
    {"NoIntegerDigits", "w", ".5", 0.0, NOT_VALID_W},
    {"NoExponentDigits", "w", "1e", 0.0, NOT_VALID_W},
    {"NoExponentDigitsAfterSign", "w", "1e+", 0.0, NOT_VALID_W},
    {"PlusSign", "w", "+1", 0.0, NOT_VALID_W},
    {"MinusAlone", "w", "-", 0.0, NOT_VALID_W},
    {"Hex", "w", "0x10", 0.0, NOT_VALID_W},
    {"IntegerFieldNaNWithExponent", "x", "NaNe1", 0.0, NOT_VALID_X},
    {"IntegerFieldLeadingZero", "x", "007", 0.0, NOT_VALID_X},
};

// A message without the placeholder comes back unchanged, which the overflow and
// must-be-an-integer cases rely on.
std::string with_token(std::string_view message, std::string_view text) {
  std::string out(message);
  const std::size_t at = out.find("{}");
  if (at != std::string::npos) {
    out.replace(at, 2, text);
  }
  return out;
}

class ViewerDataNumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(ViewerDataNumberTest, ReadsExactlyOrNamesTheField) {
  const NumberCase& c = GetParam();
  // Must match the text in the minimal document exactly. The trailing comma is left out of the
  // match, so it survives the edit: "x": 1, becomes "x": -17, for the IntegerField case.
  const std::string original = c.field == "w" ? R"("w": 400.0)" : R"("x": 1)";
  const std::string doc = replace_once(
      MINIMAL, original, "\"" + std::string(c.field) + "\": " + std::string(c.text));
  if (!c.message.empty()) {
    // Compares the whole message, unlike the substring match used for the broken records.
    EXPECT_EQ(load_error(doc), with_token(c.message, c.text));
    return;
  }
  const ViewerData data = parse_viewer_data(doc, "v.json");
  const ViewerCell& cell = data.components.at(0);
  if (c.field == "w") {
    EXPECT_EQ(cell.w, c.value);
    // Needed because -0.0 == 0.0 is true; without the sign check, a loader that lost the minus of
    // -0.0 or -1e-400 would pass.
    EXPECT_EQ(std::signbit(cell.w), std::signbit(c.value));
  } else {
    EXPECT_EQ(cell.x, static_cast<long long>(c.value));
  }
}

INSTANTIATE_TEST_SUITE_P(ViewerData,
                         ViewerDataNumberTest,
                         testing::ValuesIn(NUMBER_CASES),
                         [](const testing::TestParamInfo<NumberCase>& info) {
                           return std::string(info.param.name);
                         });

// Kept out of the number table because NaN is unequal to itself, so the equality check there could
// not pass.
TEST(ViewerDataTest, NaNIsANumber) {
  const ViewerData data =
      parse_viewer_data(replace_once(MINIMAL, R"("w": 400.0)", R"("w": NaN)"));
  EXPECT_TRUE(std::isnan(data.components.at(0).w));
}

// A malformed number fails the load wherever it stands, read or not.
TEST(ViewerDataTest, MalformedNumberIsAnErrorAnywhere) {
  // The field named is not always the innermost key. A bad token in the unknown object "extra" is
  // reported under its key k, but one inside by_type is reported under by_type, not under the cell
  // type. Inside arrays of points the name is that of the field holding the array, and a bad array
  // element of components has only its index.
  const struct {
    std::string_view from;
    std::string_view to;
    std::string_view message;
  } cases[] = {
      {R"("x1": 1000)", R"("x1": NaNe1)",
       "v.json: die: field 'x1': 'NaNe1' is not a valid number"},
      {R"("in_xy": [0, 10])", R"("in_xy": [0, 1.])",
       "v.json: feedthroughs[0] (id 'ft_0001'): field 'in_xy': '1.' is not a valid "
       "number"},
      {R"("in_xy": [0, 10], )",
       R"("in_xy": [0, 10], "route_pts": [[0, 1], [2, Infe+1]], )",
       "v.json: feedthroughs[0] (id 'ft_0001'): field 'route_pts': 'Infe+1' is not a "
       "valid "
       "number"},
      {R"("x": 5, )", R"("x": -Infinitye5, )",
       "v.json: feedthroughs[0] (id 'ft_0001') relay_chain[0] (inst 'r1'): field 'x': "
       "'-Infinitye5' is not a valid number"},
      {R"("entry_side": "W", )", R"("entry_side": "W", "comment": NaNe1, )",
       "v.json: feedthroughs[0] (id 'ft_0001'): field 'comment': 'NaNe1' is not a valid "
       "number"},
      {R"("entry_side": "W", )", R"("entry_side": "W", "extra": {"k": [1, 01]}, )",
       "v.json: feedthroughs[0] (id 'ft_0001'): field 'k': '01' is not a valid number"},
      {R"({"die")", R"({"close_limit_um": .5, "die")",
       "v.json: document: field 'close_limit_um': '.5' is not a valid number"},
      {R"({"die")", R"({"census": {"by_type": {"INVX1": NaNe1}}, "die")",
       "v.json: census: field 'by_type': 'NaNe1' is not a valid number"},
      {R"([{"inst": "u1")", R"([1e, {"inst": "u1")",
       "v.json: components[0]: '1e' is not a valid number"},
  };
  for (const auto& c : cases) {
    // Adds the edited text to a failure's output, since the cases share one assertion line.
    SCOPED_TRACE(c.to);
    EXPECT_EQ(load_error(replace_once(MINIMAL, c.from, c.to)), c.message);
  }
}

TEST(ViewerDataTest, TopLevelMustBeAnObject) {
  EXPECT_EQ(load_error("[]"), "v.json: document: must be a JSON object");
  EXPECT_THAT(load_error(""), HasSubstr("v.json: invalid JSON at offset 0"));
}

TEST(ViewerDataTest, BadTokenAfterANestedRecordNamesTheOuterField) {
  // After a nested record ends, the reader stands again at the key of the record
  // around it.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"census":{"by_type":{}}-)",
       "v.json: document: field 'census': '-' is not a valid number"},
      {R"({"census":{"by_type":{}},"die":-)",
       "v.json: document: field 'die': '-' is not a valid number"},
      {R"({"feedthroughs":[{"in_xy":[1,2],"route_pts":[[1,2]]}]-)",
       "v.json: document: field 'feedthroughs': '-' is not a valid number"},
      {R"({"die":{"x0":0},"census":{"n_feedthroughs":1}x)",
       "v.json: invalid JSON at offset 45: Missing a comma or '}' after an object "
       "member."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(load_error(c.text), c.message);
  }
}

TEST(ViewerDataTest, NulByteIsAnError) {
  // The text before the NUL is a complete document, so a reader that took the NUL as the end of
  // the text would load it without complaint. The byte is built with a count because a plain
  // literal would end at it. Its zero-based offset equals the size of the text before it.
  EXPECT_EQ(load_error(MINIMAL + std::string(1, '\0') + "xx"),
            "v.json: invalid JSON at offset " + std::to_string(MINIMAL.size()) +
                ": NUL byte in the text.");
}

TEST(ViewerDataTest, DeepNestingIsAnErrorNotACrash) {
  // The brackets balance, so this is well-formed JSON that a parser recursing once per level could
  // overflow the stack on. The parse has to get through it, and the error then comes from the
  // first component being an array.
  const std::string deep = std::string(500000, '[') + std::string(500000, ']');
  EXPECT_EQ(load_error(replace_once(MINIMAL, R"([{"inst": "u1")",
                                    "[" + deep + R"(, {"inst": "u1")")),
            "v.json: components[0]: must be an object");
}

TEST(ViewerDataTest, UnreadableFileIsAnError) {
  const std::string path = std::string(TAVRIN_TEST_DATA) + "/no_such_viewer_file.json";
  try {
    load_viewer_data_file(path);
    // Without this, a load that wrongly succeeded would leave the try block and pass unnoticed.
    FAIL() << "loaded a missing file";
  } catch (const ViewerDataError& e) {
    EXPECT_EQ(std::string(e.what()), path + ": cannot read file");
  }
  // Passes the data directory itself. On Linux a directory can be opened for reading and fails
  // only when read, so checking the open alone is not enough.
  EXPECT_THROW(load_viewer_data_file(TAVRIN_TEST_DATA), ViewerDataError);
}

}  // namespace
}  // namespace tavrin
