#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "viewer/viewer_data.h"
#include "viewer_data_json.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every value of the file survives loading: written back in the file's own layout, the
// model gives the same bytes (shortest reals such as 600.0000000000001, Infinity, nulls,
// \u escapes, negative and large coordinates).
TEST(ViewerDataRoundTripTest, HandWrittenFileRoundTrips) {
  const fs::path path = fs::path(TAVRIN_TEST_DATA) / "viewer_roundtrip.json";
  const ViewerData data = load_viewer_data_file(path.string());
  EXPECT_EQ(testing_support::viewer_data_to_json(data), read_file(path));
  EXPECT_EQ(data.components.at(1).inst, "blk/u\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(data.components.at(2).type, "INV \"X1\"");
}

// The file that def-checks writes for the shipped examples loads and round-trips.
TEST(ViewerDataRoundTripTest, DefChecksOutputRoundTrips) {
  const fs::path examples = fs::path(TAVRIN_SOURCE_DIR) / "examples";
  const fs::path placed = examples / "placed.def";
  const fs::path routed = examples / "routed.def";
  if (!fs::exists(placed) || !fs::exists(routed)) {
    GTEST_SKIP() << "examples/placed.def or examples/routed.def not present";
  }
  const fs::path dir =
      fs::temp_directory_path() /
      ("tavrin_viewer_rt_" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(dir);
  for (const bool with_routed : {false, true}) {
    SCOPED_TRACE(with_routed ? "placed and routed" : "placed only");
    const fs::path viewer = dir / (with_routed ? "both.json" : "placed.json");
    std::string command = std::string("\"") + TAVRIN_EXE + "\" def-checks \"" +
                          placed.string() + "\" --out-prefix \"" +
                          (dir / "rep").string() + "\" --viewer-json \"" +
                          viewer.string() + "\"";
    if (with_routed) {
      command += " --routed \"" + routed.string() + "\"";
    }
    command += " > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(fs::exists(viewer)) << command << " (status " << status << ")";
    const ViewerData data = load_viewer_data_file(viewer.string());
    EXPECT_FALSE(data.components.empty());
    EXPECT_EQ(testing_support::viewer_data_to_json(data), read_file(viewer));
    if (!with_routed) {
      for (const ViewerFeedthrough& ft : data.feedthroughs) {
        EXPECT_FALSE(ft.deviation_pct.has_value()) << ft.id;
        EXPECT_TRUE(ft.route_pts.empty()) << ft.id;
      }
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavrin
