#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "viewer/display_list.h"

namespace tavrin {

// Filled shapes smaller than a pixel, aggregated per pixel instead of each painted as a
// whole pixel (which turns a million sub-pixel cells into a solid area): a pixel takes
// the colour of the last shape in it, at an opacity that grows with the share of the
// pixel the shapes cover, from SPECK_OPACITY for a speck to full at FULL_COVER.
class CoverageRaster {
 public:
  static constexpr double SPECK_OPACITY = 0.3;
  static constexpr double FULL_COVER = 0.5;

  CoverageRaster(int width, int height);

  // Adds a filled rectangle in raster pixels (x0 <= x1, y0 <= y1), counted in the pixel
  // that holds its centre; one outside the raster is passed over.
  void add(double x0, double y0, double x1, double y1, Colour colour);
  bool empty() const { return touched_.empty(); }
  // Blends the aggregated pixels onto `pixels` (rows of `stride` 0xffRRGGBB values, the
  // raster's size) and empties the raster.
  void blend_onto(std::uint32_t* pixels, std::size_t stride);

  // The opacity of a pixel whose shapes cover `share` of it.
  static double opacity(double share);

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<float> cover_{};
  std::vector<Colour> colour_{};
  std::vector<std::uint32_t> touched_{};  // pixel indexes in first-touch order
};

}  // namespace tavrin
