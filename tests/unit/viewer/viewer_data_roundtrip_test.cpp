#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "viewer/def_canvas_logic.h"
#include "viewer/object_refs.h"
#include "viewer/viewer_data.h"
#include "viewer/viewer_data_fast.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that line endings are not translated, which a byte comparison depends
// on. A file that cannot be opened gives an empty string.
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
  EXPECT_EQ(viewer_data_json(data), read_file(path));
  // Strings are held as UTF-8 bytes after loading: a two-byte character and then a four-byte one
  // follow the plain prefix.
  EXPECT_EQ(data.components.at(1).inst, "blk/u\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(data.components.at(2).type, "INV \"X1\"");
}

// A model written by the shipping writer loads back equal, with its optional members
// absent or present, odd reals and names that need escapes.
TEST(ViewerDataRoundTripTest, ModelWrittenAndLoadedIsUnchanged) {
  ViewerData data;
  // The x1 value does not fit in 32 bits, so a narrower integer anywhere on the way would change
  // it.
  data.die = {.x0 = -5, .y0 = 0, .x1 = 9'000'000'000, .y1 = 7, .units = 2000};
  // The name holds quotes and a control character, which JSON must escape. The sum 0.1 + 0.2 is
  // not the double 0.3; it needs all 17 digits (0.30000000000000004) to load back equal.
  const ViewerCell cell{.inst = "a/\"b\"\x01",
                        .type = "BUF\xc3\xa9",
                        .x = -3,
                        .y = 4,
                        .w = 0.1 + 0.2,
                        .h = 1e-7,
                        .flop = true};
  data.components = {cell, ViewerCell{.type = "INV", .w = 1.0, .h = 2.0}};
  // The infinite deviation goes with an ideal length of 0 and has to survive as a number, not turn
  // into a missing value.
  ViewerFeedthrough ft{.id = "ft_1",
                       .in_pin = "ft_1_in",
                       .out_pin = "ft_1_out",
                       .in_xy = {0, 1},
                       .out_xy = {2, 3},
                       .entry_side = "W",
                       .exit_side = "E",
                       .dist_um = 2.5,
                       .deviation_pct = std::numeric_limits<double>::infinity(),
                       .ideal_um = 0.0,
                       .actual_um = 12.0,
                       .n_relay_cells = 1,
                       .n_repeater_flops = 1,
                       .backtrack_wasted_um = 0.25,
                       .route_pts = {{0, 1}, {2, 1}, {2, 3}},
                       .relay_chain = {cell}};
  // The second feedthrough sets no measurements, so the comparison also covers optionals that are
  // empty.
  data.feedthroughs = {ft, ViewerFeedthrough{.id = "ft_2", .entry_side = "N"}};
  EXPECT_EQ(parse_viewer_data(viewer_data_json(data)), data);
  // Most census counts stay unset here, and they must come back unset rather than as 0.
  data.census = ViewerCensus{.n_feedthroughs = 2, .by_type = {{"BUF", 1}, {"INV", 1}}};
  data.close_limit_um = 10.0;
  data.deviation_pct_threshold = 20.0;
  // One list has a pin and the other is empty, while the member as a whole is present.
  data.unpaired_ports = ViewerUnpairedPorts{
      .in = {{.pin = "x_in", .x = 1, .y = 2, .side = "S"}}, .out = {}};
  EXPECT_EQ(parse_viewer_data(viewer_data_json(data)), data);
}

// Runs `tavrin def-checks` on a placed DEF (and a routed one, when given) and returns
// the path of the viewer data file it wrote into `dir`.
fs::path write_viewer_file(const fs::path& placed,
                           const std::optional<fs::path>& routed,
                           const fs::path& dir) {
  // The two kinds of run get different names, so a test can do both in one directory without
  // overwriting the first viewer file. The report prefix and stdout.txt are shared between runs.
  const fs::path viewer = dir / (routed ? "both.json" : "placed.json");
  // Paths are quoted because the temporary or source directory may contain spaces.
  std::string command = std::string("\"") + TAVRIN_EXE + "\" def-checks \"" +
                        placed.string() + "\" --out-prefix \"" + (dir / "rep").string() +
                        "\" --viewer-json \"" + viewer.string() + "\"";
  if (routed) {
    command += " --routed \"" + routed->string() + "\"";
  }
  // The order matters: stdout goes to the file first, and stderr then follows it there.
  command += " > \"" + (dir / "stdout.txt").string() + "\" 2>&1";
  const int status = std::system(command.c_str());
  // The run is judged by whether the file exists, and the exit status only appears in the failure
  // message. An ASSERT macro would not compile here, since those need a function that returns
  // void.
  EXPECT_TRUE(fs::exists(viewer)) << command << " (status " << status << ")";
  return viewer;
}

class DefChecksViewerFileTest : public testing::Test {
 protected:
  // The clock's tick count makes the directory name differ between tests and runs.
  DefChecksViewerFileTest()
      : dir_(fs::temp_directory_path() /
             ("tavrin_viewer_rt_" +
              std::to_string(
                  std::chrono::steady_clock::now().time_since_epoch().count()))) {
    fs::create_directories(dir_);
  }
  ~DefChecksViewerFileTest() override { fs::remove_all(dir_); }

  // Loads the file, checks that it round-trips and that its counts agree with its
  // lists, and returns the model.
  ViewerData load_and_compare(const fs::path& viewer) {
    ViewerData data = load_viewer_data_file(viewer.string());
    EXPECT_EQ(viewer_data_json(data), read_file(viewer));
    // def-checks writes the layout that the loader reads the quick way.
    const std::optional<ViewerData> quick =
        detail::read_written_layout(read_file(viewer), 2);
    EXPECT_TRUE(quick.has_value());
    if (quick) {
      EXPECT_EQ(viewer_data_json(*quick), viewer_data_json(data));
    }
    if (data.census) {
      EXPECT_EQ(data.census->n_feedthroughs,
                static_cast<long long>(data.feedthroughs.size()));
      EXPECT_EQ(data.census->n_stdcells_total,
                static_cast<long long>(data.components.size()));
    }
    for (const ViewerFeedthrough& ft : data.feedthroughs) {
      SCOPED_TRACE(ft.id);
      long long flops = 0;
      for (const ViewerCell& cell : ft.relay_chain) {
        flops += cell.flop ? 1 : 0;
      }
      EXPECT_EQ(ft.n_relay_cells, static_cast<long long>(ft.relay_chain.size()));
      EXPECT_EQ(ft.n_repeater_flops, flops);
      EXPECT_EQ(ft.n_relay_combo, ft.n_relay_cells - flops);
      EXPECT_EQ(ft.backtrack_violation, ft.n_backtracks > 0);
      EXPECT_EQ(ft.in_pin, ft.id + "_in");
      EXPECT_EQ(ft.out_pin, ft.id + "_out");
    }
    return data;
  }

  fs::path dir_;
};

// A small design of our own: a three-cell relay chain with a reversal on a routed hop, a
// direct feedthrough whose pins sit 10 DBU apart, and two unpaired pins.
TEST_F(DefChecksViewerFileTest, SmallDesignLoadsAndQueries) {
  const fs::path data_dir(TAVRIN_TEST_DATA);
  const ViewerData data =
      load_and_compare(write_viewer_file(data_dir / "viewer_design_placed.def",
                                         data_dir / "viewer_design_routed.def", dir_));
  // Stops the test early if the count is off, because the lookups by id below expect both entries.
  ASSERT_EQ(data.feedthroughs.size(), 2u);
  const ViewerMaps maps = build_viewer_maps(data);
  const ViewerFeedthrough& chained = *maps.ft_by_id.at("ft_0001");
  EXPECT_EQ(trace_refs(chained),
            (std::vector<std::string>{"port:ft_0001_in", "cell:u1", "cell:u2",
                                      "cell:blk/u4", "port:ft_0001_out"}));
  EXPECT_EQ(format_relay_chain(chained),
            "ft_0001_in -> u1(BUFX1) -> u2(DFFX1) [FLOP] -> blk/u4(SDFFRQX1) [FLOP] -> "
            "ft_0001_out");
  EXPECT_EQ(status_color(chained), "#ea580c");  // deviation and backtrack: orange
  EXPECT_EQ(status_color(*maps.ft_by_id.at("ft_0002")), "#dc2626");
  EXPECT_EQ(maps.unpaired_ports.at("ft_0003_in"), "in");
  EXPECT_EQ(maps.unpaired_ports.at("ft_0004_out"), "out");
  // A bare instance name resolves to a reference with its kind as prefix, the form that
  // attributes_for_ref takes below.
  EXPECT_EQ(resolve_ref("blk/u4", maps), "cell:blk/u4");
  const std::optional<AttrRecord> cell = attributes_for_ref("cell:blk/u4", maps);
  ASSERT_TRUE(cell.has_value());
  // The hop attribute counts from zero: blk/u4 is the third cell of the chain and gives 2.
  EXPECT_EQ(format_attr_value(*find_attr(*cell, "chain_hop")), "2");
  EXPECT_EQ(format_attr_value(*find_attr(*cell, "w_um")), "0.4");
  const std::optional<AttrRecord> port = attributes_for_ref("port:ft_0001_out", maps);
  ASSERT_TRUE(port.has_value());
  // The port record also carries the routing results of its feedthrough, here the deviation and
  // the one reversal.
  EXPECT_EQ(format_attr_value(*find_attr(*port, "deviation_pct")), "35.0");
  EXPECT_EQ(format_attr_value(*find_attr(*port, "n_backtracks")), "1");
}

TEST_F(DefChecksViewerFileTest, PlacedOnlyRunHasNoRoutingData) {
  const ViewerData data = load_and_compare(write_viewer_file(
      fs::path(TAVRIN_TEST_DATA) / "viewer_design_placed.def", std::nullopt, dir_));
  // Without this check an empty list would skip the loop and the test would pass without testing
  // anything.
  ASSERT_FALSE(data.feedthroughs.empty());
  for (const ViewerFeedthrough& ft : data.feedthroughs) {
    SCOPED_TRACE(ft.id);
    EXPECT_FALSE(ft.deviation_pct.has_value());
    EXPECT_FALSE(ft.ideal_um.has_value());
    EXPECT_TRUE(ft.route_pts.empty());
    EXPECT_EQ(ft.n_backtracks, 0);
    EXPECT_FALSE(port_attributes(ft, "in").empty());
    // A missing deviation leaves the attribute out of the record, so the lookup gives a null
    // pointer rather than an empty value.
    EXPECT_EQ(find_attr(ft_attributes(ft), "deviation_pct"), nullptr);
  }
}

// The files that def-checks writes for the shipped examples load and round-trip.
TEST_F(DefChecksViewerFileTest, ShippedExamplesRoundTrip) {
  const fs::path examples = fs::path(TAVRIN_SOURCE_DIR) / "examples";
  const fs::path placed = examples / "placed.def";
  const fs::path routed = examples / "routed.def";
  // The examples are optional for this test: without them it is reported as skipped, not failed.
  if (!fs::exists(placed) || !fs::exists(routed)) {
    GTEST_SKIP() << "examples/placed.def or examples/routed.def not present";
  }
  // Both runs finish, in this order, before the loop body starts, because the braced list is built
  // first. It keeps the two models alive for the whole loop, so the maps can be built from either.
  for (const ViewerData& data :
       {load_and_compare(write_viewer_file(placed, std::nullopt, dir_)),
        load_and_compare(write_viewer_file(placed, routed, dir_))}) {
    EXPECT_FALSE(data.components.empty());
    const ViewerMaps maps = build_viewer_maps(data);
    // The map is keyed by id, so equal sizes show that no two feedthroughs share one.
    EXPECT_EQ(maps.ft_by_id.size(), data.feedthroughs.size());
  }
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

// `text` with the first occurrence of `from` (or, with `all`, every one) replaced.
std::string replaced(std::string text,
                     std::string_view from,
                     std::string_view to,
                     bool all = false) {
  std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  for (; at != std::string::npos;
       at = all ? text.find(from, at + to.size()) : text.npos) {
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
      {"lines and indents", replaced(base, ", ", ",\n\t ", true), true},
      {"spaces around everything",
       replaced(replaced(base, ": ", " :  ", true), "[", "[ ", true), true},
      {"members in another order",
       replaced(base, R"("x": 7869, "y": 104729)", R"("y": 104729, "x": 7869)"), false},
      {"an escaped name", replaced(base, R"("blk_1/u1")", R"("blk_1\/u1")"), false},
      {"a whole number written as a real",
       replaced(base, R"("x": 7869)", R"("x": 7869.0)"), false},
      {"a field given twice",
       replaced(base, R"("flop": false}, )", R"("flop": false, "flop": true}, )"), false},
      {"a type counted twice",
       replaced(base, R"("DFFX1": 5})", R"("DFFX1": 5, "BUFX2": 9})"), false},
      {"an extra member",
       replaced(base, R"("units": 2000})", R"("units": 2000, "name": "top"})"), false},
      {"NaN and infinities",
       replaced(replaced(base, "4501.5", "NaN"), "4600.25", "-Infinity"), true},
      {"a number too large", replaced(base, R"("h": 2000.0)", R"("h": 1e999)"), false},
      {"a missing field", replaced(base, R"("entry_side": "W", )", ""), false},
      {"a string where a number stands", replaced(base, R"("x": 7869)", R"("x": "7869")"),
       false},
      {"a bad number", replaced(base, R"("w": 800.0)", R"("w": 800.)"), false},
      {"a NUL byte", replaced(base, "blk_2/u2", std::string("blk_2\0u2", 8)), false},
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
