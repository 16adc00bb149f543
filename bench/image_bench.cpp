// The picture written by def-checks --image: layout (the viewer's display list at fit),
// painting, PNG and SVG encoding, and painting 10^6 sub-pixel cells.

#include <benchmark/benchmark.h>

#include <string>

#include "viewer/canvas_view.h"
#include "viewer/design_image.h"
#include "viewer/object_refs.h"
#include "viewer/png_encoder.h"
#include "viewer/raster_image.h"

namespace tavrin {
namespace {

constexpr long long DIE_DBU = 20'000'000;
constexpr int ROUTE_POINTS = 6;

// `n_components` placed cells and `n_components / 5` feedthroughs from the west edge to
// the east edge, routed with a detour; one in 50 is a close pair, one in 25 a deviation
// and one in 40 backtracks, about the mix of the generated 10^6 design.
ViewerData make_design(long long n_components, bool with_components) {
  ViewerData data;
  data.die = {.x0 = 0, .y0 = 0, .x1 = DIE_DBU, .y1 = DIE_DBU, .units = 1000};
  // Without components the argument still sets the number of feedthroughs: 1,000,000 gives 200,000
  // of them and no cells.
  if (with_components) {
    data.components.reserve(static_cast<std::size_t>(n_components));
    for (long long i = 0; i < n_components; ++i) {
      // Both multipliers are coprime to the die size, so positions scatter without repeating for
      // the first 20,000,000 cells: cell 3000 lands at x = 3,757,000, y = 14,187,000.
      data.components.push_back({.type = "BUFX2",
                                 .x = (i * 7919) % DIE_DBU,
                                 .y = (i * 104729) % DIE_DBU,
                                 .w = 600.0,
                                 .h = 2000.0});
    }
  }
  // Below five components this is 0; the loop then does not run, so the division by it is not
  // reached.
  const long long n_feedthroughs = n_components / 5;
  data.feedthroughs.reserve(static_cast<std::size_t>(n_feedthroughs));
  for (long long f = 0; f < n_feedthroughs; ++f) {
    ViewerFeedthrough ft;
    ft.id = "ft_" + std::to_string(f);
    // Entries are spread evenly up the west edge, 100 units apart at 200,000 feedthroughs, while
    // exits step by only 7, so at that size they stay under y = 1,400,000.
    const long long y = f * DIE_DBU / n_feedthroughs;
    const long long y2 = (f * 7) % DIE_DBU;
    ft.in_xy = {0, y};
    ft.out_xy = {DIE_DBU, y2};
    for (int k = 0; k < ROUTE_POINTS; ++k) {
      // Points are 4,000,000 apart in x and the odd ones take y2, so the last, k = 5, lands on
      // out_xy. An odd ROUTE_POINTS would end the route at y instead.
      ft.route_pts.push_back({k * DIE_DBU / (ROUTE_POINTS - 1), k % 2 == 0 ? y : y2});
    }
    // The flags come from the index alone, not from the geometry. They overlap: each close pair is
    // also a deviation, and f = 0, 200, 400 carry all three.
    ft.close_violation = f % 50 == 0;
    ft.dev_violation = f % 25 == 0;
    ft.backtrack_violation = f % 40 == 0;
    data.feedthroughs.push_back(std::move(ft));
  }
  return data;
}

void BM_DesignImageLayout(benchmark::State& state) {
  const ViewerData data = make_design(state.range(0), false);
  for (auto _ : state) {
    benchmark::DoNotOptimize(lay_out_design_picture(data, DEFAULT_IMAGE_SIZE));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DesignImageLayout)
    ->Arg(10'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

void BM_DesignImagePng(benchmark::State& state) {
  const ViewerData data = make_design(state.range(0), false);
  const DesignPicture picture = lay_out_design_picture(data, DEFAULT_IMAGE_SIZE);
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Layout is done once before the loop, so this times painting and encoding together.
    const std::string png = encode_png(render_design_picture(picture));
    bytes = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DesignImagePng)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_DesignImageSvg(benchmark::State& state) {
  const ViewerData data = make_design(state.range(0), false);
  const DesignPicture picture = lay_out_design_picture(data, DEFAULT_IMAGE_SIZE);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string svg = design_picture_svg(picture);
    bytes = svg.size();
    benchmark::DoNotOptimize(svg.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DesignImageSvg)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Every cell shown at fit: most fall under a pixel and are painted as one.
void BM_PaintSubPixelCells(benchmark::State& state) {
  const ViewerData data = make_design(state.range(0), true);
  // Keep this equal to the image size in the loop. With the whole die in 1200 pixels, one pixel
  // spans about 16,667 units, so a 600 x 2000 cell is about 0.04 by 0.12 pixels.
  const CanvasSize canvas{1300.0, 1200.0};
  const ViewerMaps maps;
  DisplayRequest request{.data = &data,
                         .maps = &maps,
                         .view = fit_view_to_die(data.die, canvas),
                         .canvas = canvas};
  request.show.cells = true;
  const DisplayList list = build_display_list(request);
  for (auto _ : state) {
    // A new image for each pass keeps earlier painting out of the result; constructing it is timed
    // too.
    RgbImage image(1300, 1200);
    paint_display_list(image, list);
    benchmark::DoNotOptimize(image.row(0).data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PaintSubPixelCells)
    ->Arg(10'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrin
