// Viewer look-up maps and data loading on generated designs.

#include <benchmark/benchmark.h>

#include <string>

#include "common/json_writer.h"
#include "viewer/object_refs.h"
#include "viewer/viewer_data.h"

namespace tavrin {
namespace {

constexpr int RELAY_CELLS_PER_FEEDTHROUGH = 3;

// `n_components` placed cells and `n_components / 5` feedthroughs, each relaying through
// three of the cells.
ViewerData make_design(long long n_components) {
  ViewerData data;
  data.die = {.x0 = 0, .y0 = 0, .x1 = 10'000'000, .y1 = 10'000'000, .units = 1000};
  data.components.reserve(static_cast<std::size_t>(n_components));
  for (long long i = 0; i < n_components; ++i) {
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

std::string to_json(const ViewerData& data) {
  std::string out;
  JsonWriter w(out, 0);
  w.begin_object();
  w.key("die");
  w.begin_object();
  w.key("x0");
  w.value(data.die.x0);
  w.key("y0");
  w.value(data.die.y0);
  w.key("x1");
  w.value(data.die.x1);
  w.key("y1");
  w.value(data.die.y1);
  w.key("units");
  w.value(data.die.units);
  w.end_object();
  auto cell = [&w](const ViewerCell& c) {
    w.begin_object();
    w.key("inst");
    w.value(c.inst);
    w.key("type");
    w.value(c.type);
    w.key("flop");
    w.value(c.flop);
    w.key("x");
    w.value(c.x);
    w.key("y");
    w.value(c.y);
    w.key("w");
    w.value(c.w);
    w.key("h");
    w.value(c.h);
    w.end_object();
  };
  w.key("components");
  w.begin_array();
  for (const ViewerCell& c : data.components) {
    cell(c);
  }
  w.end_array();
  w.key("feedthroughs");
  w.begin_array();
  for (const ViewerFeedthrough& ft : data.feedthroughs) {
    w.begin_object();
    w.key("id");
    w.value(ft.id);
    w.key("in_pin");
    w.value(ft.in_pin);
    w.key("out_pin");
    w.value(ft.out_pin);
    for (const auto& [key, xy] :
         {std::pair{"in_xy", ft.in_xy}, std::pair{"out_xy", ft.out_xy}}) {
      w.key(key);
      w.begin_array();
      w.value(xy.x);
      w.value(xy.y);
      w.end_array();
    }
    w.key("entry_side");
    w.value(ft.entry_side);
    w.key("exit_side");
    w.value(ft.exit_side);
    w.key("deviation_pct");
    w.null();
    w.key("relay_chain");
    w.begin_array();
    for (const ViewerCell& c : ft.relay_chain) {
      cell(c);
    }
    w.end_array();
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return out;
}

// All look-up maps of a load: 10^6 components and 2 * 10^5 feedthroughs at the top size.
void BM_BuildViewerMaps(benchmark::State& state) {
  const ViewerData data = make_design(state.range(0));
  for (auto _ : state) {
    ViewerMaps maps = build_viewer_maps(data);
    benchmark::DoNotOptimize(maps);
  }
  state.SetItemsProcessed(
      state.iterations() *
      static_cast<long long>(data.components.size() + data.feedthroughs.size()));
}
BENCHMARK(BM_BuildViewerMaps)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Parsing the viewer data document into the typed model.
void BM_ParseViewerData(benchmark::State& state) {
  const std::string text = to_json(make_design(state.range(0)));
  for (auto _ : state) {
    ViewerData data = parse_viewer_data(text);
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(text.size()));
}
BENCHMARK(BM_ParseViewerData)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrin
