// Viewer look-up maps and data loading on generated designs.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "viewer/display_list.h"
#include "viewer/object_refs.h"
#include "viewer/viewer_data.h"
#include "viewer/viewer_data_fast.h"

namespace tavrin {
namespace {

// Has to stay at 5 or below: make_design makes n_components / 5 feedthroughs and takes this many
// cells for each. With 10'000 components, f runs to 1'999 and the highest cell index is 1'999 * 3
// + 2 = 5'999.
constexpr int RELAY_CELLS_PER_FEEDTHROUGH = 3;

// `n_components` placed cells and `n_components / 5` feedthroughs, each relaying through
// three of the cells.
ViewerData make_design(long long n_components) {
  ViewerData data;
  data.die = {.x0 = 0, .y0 = 0, .x1 = 10'000'000, .y1 = 10'000'000, .units = 1000};
  data.components.reserve(static_cast<std::size_t>(n_components));
  for (long long i = 0; i < n_components; ++i) {
    // The remainders keep the cell origin inside the die: at i = 999'999, x is 36'999'963 %
    // 10'000'000 = 6'999'963. Type and flop flag use the same test, so every seventh cell is a
    // consistent flop.
    data.components.push_back({.inst = "u_blk/inst_" + std::to_string(i),
                               .type = i % 7 == 0 ? "DFFX1" : "BUFX2",
                               .x = (i * 37) % 10'000'000,
                               .y = (i * 101) % 10'000'000,
                               .w = 600.0,
                               .h = 2000.0,
                               .flop = i % 7 == 0});
  }
  const long long n_feedthroughs = n_components / 5;
  data.feedthroughs.reserve(static_cast<std::size_t>(n_feedthroughs));
  for (long long f = 0; f < n_feedthroughs; ++f) {
    ViewerFeedthrough ft;
    ft.id = "ft_" + std::to_string(f);
    ft.in_pin = ft.id + "_in";
    ft.out_pin = ft.id + "_out";
    ft.in_xy = {0, f};
    ft.out_xy = {10'000'000, f};
    ft.entry_side = "W";
    ft.exit_side = "E";
    for (int k = 0; k < RELAY_CELLS_PER_FEEDTHROUGH; ++k) {
      ft.relay_chain.push_back(
          data.components[static_cast<std::size_t>(f * RELAY_CELLS_PER_FEEDTHROUGH + k)]);
    }
    data.feedthroughs.push_back(std::move(ft));
  }
  return data;
}

// All look-up maps of a load: 10^6 components and 2 * 10^5 feedthroughs at the top size.
void BM_BuildViewerMaps(benchmark::State& state) {
  // Built before the loop, so the time measured is that of build_viewer_maps alone.
  const ViewerData data = make_design(state.range(0));
  for (auto _ : state) {
    ViewerMaps maps = build_viewer_maps(data);
    benchmark::DoNotOptimize(maps);
  }
  // One iteration counts components plus feedthroughs: 12'000 items for the argument 10'000.
  state.SetItemsProcessed(
      state.iterations() *
      static_cast<long long>(data.components.size() + data.feedthroughs.size()));
}
BENCHMARK(BM_BuildViewerMaps)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Parsing the viewer data document into the typed model.
void BM_ParseViewerData(benchmark::State& state) {
  // The document is written once, outside the timed loop; the loop measures parsing only.
  const std::string text = viewer_data_json(make_design(state.range(0)));
  for (auto _ : state) {
    ViewerData data = parse_viewer_data(text);
    benchmark::DoNotOptimize(data);
  }
  // Reports throughput in bytes of document text, which makes the two sizes comparable.
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(text.size()));
}
BENCHMARK(BM_ParseViewerData)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The same text through the general reader, which files in any other layout take.
void BM_ParseViewerDataGeneral(benchmark::State& state) {
  const std::string text = viewer_data_json(make_design(state.range(0)));
  for (auto _ : state) {
    ViewerData data = detail::parse_viewer_data_general(text);
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(text.size()));
}
BENCHMARK(BM_ParseViewerDataGeneral)
    ->Arg(10'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

// A viewer data file written once into the temporary folder, removed at the end.
struct ViewerFile {
  explicit ViewerFile(long long n_components)
      : path(std::filesystem::temp_directory_path() /
             ("tavrin_bench_viewer_" + std::to_string(n_components) + ".json")) {
    const std::string text = viewer_data_json(make_design(n_components));
    bytes = static_cast<long long>(text.size());
    std::ofstream(path, std::ios::binary) << text;
  }
  ~ViewerFile() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  ViewerFile(const ViewerFile&) = delete;
  ViewerFile& operator=(const ViewerFile&) = delete;

  std::filesystem::path path;
  long long bytes = 0;
};

// What the window does after a run, up to the data its canvas draws from: the file read
// from disk (the page cache), parsed, and its look-up maps and cell-type index built.
void BM_LoadViewerFile(benchmark::State& state) {
  const ViewerFile file(state.range(0));
  for (auto _ : state) {
    ViewerData data = load_viewer_data_file(file.path.string());
    ViewerMaps maps = build_viewer_maps(data);
    CellTypeIndex types = build_cell_type_index(data.components);
    benchmark::DoNotOptimize(maps);
    benchmark::DoNotOptimize(types);
  }
  state.SetBytesProcessed(state.iterations() * file.bytes);
}
BENCHMARK(BM_LoadViewerFile)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrin
