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

std::string replace_once(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) {
    text.replace(at, from.size(), to);
  }
  return text;
}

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
  ASSERT_TRUE(data.census.has_value());
  EXPECT_EQ(data.census->n_stdcells_flop, 1);
  EXPECT_EQ(data.census->by_type.size(), 3u);
  EXPECT_EQ(data.census->by_type[1], (std::pair<std::string, long long>{"DFFX1", 1}));
  EXPECT_EQ(data.close_limit_um, 20.0);
  EXPECT_EQ(data.deviation_pct_threshold, 10.0);

  ASSERT_EQ(data.components.size(), 3u);
  EXPECT_EQ(data.components[0],
            (ViewerCell{"u1", "BUFX1", 3000, 0, 1200.0000000000002, 4000.0, false}));
  EXPECT_TRUE(data.components[1].flop);
  EXPECT_EQ(data.components[2].inst, "u\xc3\xa9");  // \u escape decoded to UTF-8
  EXPECT_EQ(data.components[2].x, -5);

  ASSERT_EQ(data.feedthroughs.size(), 2u);
  const ViewerFeedthrough& f1 = data.feedthroughs[0];
  EXPECT_EQ(f1.in_xy, (DbuPoint{0, 5000}));
  EXPECT_EQ(f1.exit_side, "E");
  EXPECT_EQ(f1.dist_um, 100.0);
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
  const ViewerData partial = parse_viewer_data(replace_once(
      MINIMAL, R"("components")", R"("census": {"n_feedthroughs": 4}, "components")"));
  ASSERT_TRUE(partial.census.has_value());
  EXPECT_EQ(partial.census->n_feedthroughs, 4);
  EXPECT_FALSE(partial.census->n_relay_cells.has_value());
  EXPECT_TRUE(partial.census->by_type.empty());
  EXPECT_FALSE(data.close_limit_um.has_value());
  const ViewerFeedthrough& ft = data.feedthroughs.at(0);
  EXPECT_FALSE(ft.close_violation);
  EXPECT_FALSE(ft.dev_violation);
  EXPECT_FALSE(ft.backtrack_violation);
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
  EXPECT_EQ(dbu_per_micron(parse_viewer_data(replace_once(MINIMAL, "1000}", "0}"))),
            1000);
}

TEST(ViewerDataTest, ComponentWithoutInstanceNameLoads) {
  const ViewerData data =
      parse_viewer_data(replace_once(MINIMAL, R"("inst": "u1", )", ""));
  EXPECT_EQ(data.components.at(0).inst, "");
}

TEST(ViewerDataTest, LaterDuplicateKeyWins) {
  const ViewerData data =
      parse_viewer_data(replace_once(MINIMAL, R"("x": 1, )", R"("x": 1, "x": 9, )"));
  EXPECT_EQ(data.components.at(0).x, 9);
}

TEST(ViewerDataTest, WholeNumberWrittenAsRealIsAnInteger) {
  const ViewerData data =
      parse_viewer_data(replace_once(MINIMAL, R"("x": 1, )", R"("x": 1.0, )"));
  EXPECT_EQ(data.components.at(0).x, 1);
}

struct BadDocCase {
  const char* name;
  std::string_view from;
  std::string_view to;
  std::string_view message;
  friend void PrintTo(const BadDocCase& c, std::ostream* os) { *os << c.name; }
};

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
                           return std::string(info.param.name);
                         });

TEST(ViewerDataTest, TopLevelMustBeAnObject) {
  EXPECT_EQ(load_error("[]"), "v.json: document: must be a JSON object");
  EXPECT_THAT(load_error(""), HasSubstr("v.json: invalid JSON at offset 0"));
}

TEST(ViewerDataTest, NulByteIsAnError) {
  EXPECT_EQ(load_error(MINIMAL + std::string(1, '\0') + "xx"),
            "v.json: invalid JSON at offset " + std::to_string(MINIMAL.size()) +
                ": NUL byte in the text.");
}

TEST(ViewerDataTest, DeepNestingIsAnErrorNotACrash) {
  const std::string deep = std::string(500000, '[') + std::string(500000, ']');
  EXPECT_EQ(load_error(replace_once(MINIMAL, R"([{"inst": "u1")",
                                    "[" + deep + R"(, {"inst": "u1")")),
            "v.json: components[0]: must be an object");
}

TEST(ViewerDataTest, UnreadableFileIsAnError) {
  const std::string path = std::string(TAVRIN_TEST_DATA) + "/no_such_viewer_file.json";
  try {
    load_viewer_data_file(path);
    FAIL() << "loaded a missing file";
  } catch (const ViewerDataError& e) {
    EXPECT_EQ(std::string(e.what()), path + ": cannot read file");
  }
  EXPECT_THROW(load_viewer_data_file(TAVRIN_TEST_DATA), ViewerDataError);
}

}  // namespace
}  // namespace tavrin
