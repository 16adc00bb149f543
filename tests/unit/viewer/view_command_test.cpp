/*
 * Checks how the arguments of the view command become either a request to open files or an exit
 * status. Each test passes an argument list through one helper, which captures both output
 * streams, and then looks at which alternative came back. Status 0 goes with help, 1 with a file
 * that is not there and 2 with wrong usage. The accepted cases need their data files on disk,
 * because a missing path ends in status 1.
 */
#include "viewer/view_command.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace tavrin {
namespace {

// DATA has to stay first: the paths below are built from it, and constants in one source file are
// initialized in the order they are defined.
const std::string DATA = TAVRIN_TEST_DATA;
const std::string PLACED = DATA + "/viewer_design_placed.def";
const std::string ROUTED = DATA + "/viewer_design_routed.def";
const std::string LEF = DATA + "/viewer_cells.lef";
const std::string VIEWER = DATA + "/viewer_small.json";

// Holds a request when the command should go on, or the exit status when it should stop, with
// everything written on the way.
struct Outcome {
  std::variant<ViewRequest, int> result;
  std::string out;
  std::string err;
};

Outcome parse(std::vector<std::string> args) {
  std::ostringstream out;
  std::ostringstream err;
  std::variant<ViewRequest, int> result = parse_view_arguments(args, out, err);
  return {std::move(result), out.str(), err.str()};
}

TEST(ViewCommandTest, OpensDefsOrAViewerDataFile) {
  struct Case {
    std::vector<std::string> args;
    ViewRequest request;
  };
  // Fields not named in a request keep their defaults, and the comparison covers them too. The
  // cases accept an option's value after a space or an equals sign, "--r" as a short form of
  // "--routed", and files before or after options. A repeated "--lef" adds to the list, duplicates
  // kept, and "--syntax=subset" equals giving no syntax.
  const Case cases[] = {
      {{PLACED}, {.placed = PLACED}},
      {{PLACED, "--routed", ROUTED}, {.placed = PLACED, .routed = ROUTED}},
      {{"--routed=" + ROUTED}, {.routed = ROUTED}},
      {{"--r", ROUTED, PLACED}, {.placed = PLACED, .routed = ROUTED}},
      {{VIEWER}, {.viewer_file = VIEWER}},
      {{PLACED, "--syntax", "full"}, {.placed = PLACED, .full_syntax = true}},
      {{"--syntax=subset", PLACED}, {.placed = PLACED}},
      {{PLACED, "--lef", LEF}, {.placed = PLACED, .lef = {LEF}}},
      {{"--routed", ROUTED, "--lef", LEF, "--lef=" + LEF},
       {.routed = ROUTED, .lef = {LEF, LEF}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Outcome got = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<ViewRequest>(got.result)) << got.err;
    EXPECT_EQ(std::get<ViewRequest>(got.result), c.request);
    EXPECT_EQ(got.err, "");
  }
}

TEST(ViewCommandTest, UsageErrorsAndMissingFiles) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err_tail;
  };
  // The last case passes a directory that exists, which still counts as no such file.
  const Case cases[] = {
      {{},
       2,
       "tavrin view: error: give a placed DEF, a viewer data file (.json) or --routed "
       "-- at least one\n"},
      {{VIEWER, "--routed", ROUTED},
       2,
       "tavrin view: error: --routed goes with a placed DEF, not with a viewer data "
       "file\n"},
      {{VIEWER, "--lef", LEF},
       2,
       "tavrin view: error: --lef goes with a DEF, not with a viewer data file\n"},
      {{PLACED, "--lef", DATA + "/absent.lef"},
       1,
       "tavrin view: " + DATA + "/absent.lef: no such file\n"},
      {{DATA + "/absent.def"}, 1, "tavrin view: " + DATA + "/absent.def: no such file\n"},
      {{PLACED, "--routed", DATA}, 1, "tavrin view: " + DATA + ": no such file\n"},
  };
  for (const Case& c : cases) {
    // The whole list is printed because the first case has no arguments, so front() would be
    // undefined there.
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome got = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<int>(got.result));
    EXPECT_EQ(std::get<int>(got.result), c.status);
    EXPECT_TRUE(got.err.ends_with(c.err_tail)) << got.err;
    // Comparing two booleans checks both directions: wrong usage prints the usage text before the
    // error, and a missing file prints none.
    EXPECT_EQ(got.err.starts_with("usage: tavrin view "), c.status == 2) << got.err;
  }
}

TEST(ViewCommandTest, HelpNamesTheCommandAndItsOptions) {
  const Outcome got = parse({"--help"});
  ASSERT_TRUE(std::holds_alternative<int>(got.result));
  EXPECT_EQ(std::get<int>(got.result), 0);
  EXPECT_TRUE(got.out.starts_with(
      "usage: tavrin view [-h] [--routed FILE] [--lef FILE] [--syntax "))
      << got.out;
  EXPECT_NE(got.out.find("viewer data file"), std::string::npos);
}

// Only the last extension counts, in either letter case, and a bare "json" without a dot has none.
TEST(ViewCommandTest, ViewerDataFilesAreKnownByTheirExtension) {
  EXPECT_TRUE(is_viewer_data_path("a.json"));
  EXPECT_TRUE(is_viewer_data_path("dir/A.JSON"));
  EXPECT_FALSE(is_viewer_data_path("a.def"));
  EXPECT_FALSE(is_viewer_data_path("json"));
  EXPECT_FALSE(is_viewer_data_path("a.json.def"));
}

}  // namespace
}  // namespace tavrin
