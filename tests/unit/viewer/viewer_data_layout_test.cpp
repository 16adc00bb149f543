// The quick reader of files in the writer's own layout against the general reader: the
// same model for every file it takes, whatever the thread count, and the general
// reader's result and messages for every file it declines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "viewer/viewer_data.h"
#include "viewer/viewer_data_fast.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A model compared through its written form: NaN members compare equal there.
std::string written(const ViewerData& data) { return viewer_data_json(data); }

// The general reader's model, or its message.
std::string general_result(const std::string& text) {
  try {
    return written(detail::parse_viewer_data_general(text, "v.json"));
  } catch (const ViewerDataError& e) {
    return std::string("error: ") + e.what();
  }
}

std::string loader_result(const std::string& text) {
  try {
    return written(parse_viewer_data(text, "v.json"));
  } catch (const ViewerDataError& e) {
    return std::string("error: ") + e.what();
  }
}

// A design of `n` components and n / 5 feedthroughs of three relay cells each, with
// the values a run writes: nulls, reals with fractions, an infinite deviation, routes.
ViewerData make_design(int n) {
  ViewerData data;
  data.die = {.x0 = -100, .y0 = 0, .x1 = 9'000'000, .y1 = 8'000'000, .units = 2000};
  data.census = ViewerCensus{.n_feedthroughs = n / 5,
                             .n_stdcells_total = n,
                             .by_type = {{"BUFX2", n / 2}, {"DFFX1", n - n / 2}}};
  data.close_limit_um = 2000.0;
  data.deviation_pct_threshold = 10.0;
  for (int i = 0; i < n; ++i) {
    data.components.push_back(
        {.inst = "blk_" + std::to_string(i % 7) + "/u" + std::to_string(i),
         .type = i % 2 == 0 ? "BUFX2" : "DFFX1",
         .x = (i * 7919LL) % 9'000'000 - 50,
         .y = (i * 104'729LL) % 8'000'000,
         .w = i % 3 == 0 ? 0.1 + 0.2 : 800.0,
         .h = 2000.0,
         .flop = i % 2 == 1});
  }
  for (int f = 0; f < n / 5; ++f) {
    ViewerFeedthrough ft{.id = "ft" + std::to_string(f),
                         .in_pin = "ft" + std::to_string(f) + "_in",
                         .out_pin = "ft" + std::to_string(f) + "_out",
                         .in_xy = {0, f},
                         .out_xy = {9'000'000, 2LL * f},
                         .entry_side = "W",
                         .exit_side = "E"};
    if (f % 4 != 0) {
      ft.dist_um = 4500.5 + f;
      ft.deviation_pct = f % 9 == 0 ? std::numeric_limits<double>::infinity() : 1.0 / f;
      ft.ideal_um = 4500.0;
      ft.actual_um = 4600.25;
      ft.route_pts = {ft.in_xy, {4'500'000, f}, ft.out_xy};
    }
    ft.dev_violation = f % 3 == 0;
    ft.n_backtracks = f % 5;
    ft.backtrack_wasted_um = 0.5 * (f % 5);
    for (int k = 0; k < 3; ++k) {
      ft.relay_chain.push_back(data.components[static_cast<std::size_t>(3 * f + k)]);
    }
    ft.n_relay_cells = 3;
    data.feedthroughs.push_back(std::move(ft));
  }
  data.unpaired_ports = ViewerUnpairedPorts{
      .in = {{.pin = "lone_in", .x = 1, .y = 2, .side = "S"}}, .out = {}};
  return data;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string replace_once(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Every file the quick reader takes reads as the general reader reads it, on 1 to 8
// threads; a file of 10^5 components is cut into pieces at record boundaries.
TEST(ViewerDataLayoutTest, QuickReaderMatchesGeneralReaderOnAnyThreadCount) {
  const fs::path data_dir(TAVRIN_TEST_DATA);
  struct File {
    const char* name;
    std::string text;
    bool quick;  // whether the quick reader takes it
  };
  const std::vector<File> files = {
      // Hand-written files with \u escapes: the general reader's.
      {"viewer_small.json", read_file(data_dir / "viewer_small.json"), false},
      {"viewer_roundtrip.json", read_file(data_dir / "viewer_roundtrip.json"), false},
      {"10 components", viewer_data_json(make_design(10)), true},
      {"10^5 components", viewer_data_json(make_design(100'000)), true},
      {"no census, no unpaired pins",
       [] {
         ViewerData data = make_design(20);
         data.census.reset();
         data.close_limit_um.reset();
         data.unpaired_ports.reset();
         return viewer_data_json(data);
       }(),
       true},
      {"empty lists", viewer_data_json(ViewerData{}), true},
  };
  for (const File& file : files) {
    SCOPED_TRACE(file.name);
    const std::string expected = general_result(file.text);
    for (const unsigned threads : {1u, 2u, 3u, 8u}) {
      SCOPED_TRACE(threads);
      const std::optional<ViewerData> quick =
          detail::read_written_layout(file.text, threads);
      ASSERT_EQ(quick.has_value(), file.quick);
      if (quick) {
        EXPECT_EQ(written(*quick), expected);
      }
    }
    EXPECT_EQ(loader_result(file.text), expected);
  }
}

// Texts that depart from the writer's layout, valid or not, go to the general reader:
// the same model, or the same message.
TEST(ViewerDataLayoutTest, OtherLayoutsReadAsTheGeneralReaderReadsThem) {
  const std::string base = viewer_data_json(make_design(10));
  struct Case {
    const char* name;
    std::string text;
    bool quick;  // whether the quick reader takes it
  };
  const std::vector<Case> cases = {
      {"lines and indents", replace_all(base, ", ", ",\n\t "), true},
      {"spaces around everything",
       replace_all(replace_all(base, ": ", " :  "), "[", "[ "), true},
      {"members in another order",
       replace_once(base, R"("x": 7869, "y": 104729)", R"("y": 104729, "x": 7869)"),
       false},
      {"an escaped name", replace_once(base, R"("blk_1/u1")", R"("blk_1\/u1")"), false},
      {"a whole number written as a real",
       replace_once(base, R"("x": 7869)", R"("x": 7869.0)"), false},
      {"a field given twice",
       replace_once(base, R"("flop": false}, )", R"("flop": false, "flop": true}, )"),
       false},
      {"a type counted twice",
       replace_once(base, R"("DFFX1": 5})", R"("DFFX1": 5, "BUFX2": 9})"), false},
      {"an extra member",
       replace_once(base, R"("units": 2000})", R"("units": 2000, "name": "top"})"),
       false},
      {"NaN and infinities",
       replace_once(replace_once(base, "4501.5", "NaN"), "4600.25", "-Infinity"), true},
      {"a number too large", replace_once(base, R"("h": 2000.0)", R"("h": 1e999)"),
       false},
      {"a missing field", replace_once(base, R"("entry_side": "W", )", ""), false},
      {"a string where a number stands",
       replace_once(base, R"("x": 7869)", R"("x": "7869")"), false},
      {"a bad number", replace_once(base, R"("w": 800.0)", R"("w": 800.)"), false},
      {"a NUL byte", replace_once(base, "blk_2/u2", std::string("blk_2\0u2", 8)), false},
      {"text after the document", base + " {}", false},
      {"a byte order mark", "\xEF\xBB\xBF" + base, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detail::read_written_layout(c.text, 2).has_value(), c.quick);
    EXPECT_EQ(loader_result(c.text), general_result(c.text));
  }
}

// A file cut short anywhere keeps the general reader's message.
TEST(ViewerDataLayoutTest, FileCutShortKeepsItsMessage) {
  const std::string base = viewer_data_json(make_design(10));
  for (std::size_t length = 0; length < base.size(); length += 37) {
    SCOPED_TRACE(length);
    const std::string cut = base.substr(0, length);
    ASSERT_FALSE(detail::read_written_layout(cut, 2).has_value());
    const std::string message = loader_result(cut);
    EXPECT_EQ(message.rfind("error: v.json: ", 0), 0u) << message;
    EXPECT_EQ(message, general_result(cut));
  }
}

// A file def-checks writes is read the quick way and loads from disk as it parses.
TEST(ViewerDataLayoutTest, LoadedFileMatchesParsedText) {
  const fs::path path = fs::temp_directory_path() /
                        ("tavrin_layout_" + std::to_string(::getpid()) + ".json");
  const std::string text = viewer_data_json(make_design(5000));
  std::ofstream(path, std::ios::binary) << text;
  const std::string loaded = written(load_viewer_data_file(path.string()));
  fs::remove(path);
  EXPECT_EQ(loaded, general_result(text));
  EXPECT_EQ(loaded, text);
}

}  // namespace
}  // namespace tavrin
