/*
 * Collects tiny rectangles into per-pixel cover and colour, then blends the result onto an image
 * in one pass. Calls to add fill the buffers and list the pixels they touch, and blend_onto walks
 * that list and resets it, so the same raster can serve again.
 */
#include "viewer/coverage_raster.h"

#include <algorithm>
#include <cmath>

namespace tavrin {

namespace {

constexpr std::uint32_t OPAQUE = 0xff000000u;
constexpr double CHANNEL_MAX = 255.0;

// Moves each 8-bit channel from the lower colour towards the upper one by the opacity: 0 under 200
// at 0.3 gives 60. The result is opaque whatever the top byte of the inputs.
std::uint32_t mix(std::uint32_t under, Colour over, double opacity) {
  std::uint32_t out = OPAQUE;
  for (int shift = 0; shift <= 16; shift += 8) {
    const double a = static_cast<double>((under >> shift) & 0xffu);
    const double b = static_cast<double>((over >> shift) & 0xffu);
    const double v = std::clamp(std::round(a + (b - a) * opacity), 0.0, CHANNEL_MAX);
    out |= static_cast<std::uint32_t>(v) << shift;
  }
  return out;
}

}  // namespace

CoverageRaster::CoverageRaster(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)) {}

// A share of 0.25 is half of FULL_COVER and gives 0.3 + 0.7 * 0.5 = 0.65.
double CoverageRaster::opacity(double share) {
  const double full = std::clamp(share / FULL_COVER, 0.0, 1.0);
  return SPECK_OPACITY + (1.0 - SPECK_OPACITY) * full;
}

void CoverageRaster::add(double x0, double y0, double x1, double y1, Colour colour) {
  const double cx = std::floor((x0 + x1) / 2.0);
  const double cy = std::floor((y0 + y1) / 2.0);
  // Written as a negated conjunction so that a centre that is not a number is turned away too,
  // before it is cast to an index.
  if (!(cx >= 0.0 && cy >= 0.0 && cx < width_ && cy < height_)) {
    return;
  }
  // The buffers are allocated on the first shape that lands inside, so an unused raster costs no
  // pixel memory.
  if (cover_.empty()) {
    const std::size_t n =
        static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    cover_.assign(n, 0.0F);
    colour_.assign(n, 0);
  }
  const auto index = static_cast<std::uint32_t>(static_cast<std::size_t>(cy) *
                                                    static_cast<std::size_t>(width_) +
                                                static_cast<std::size_t>(cx));
  // Zero cover marks a pixel not yet listed. The small least area added below keeps the cover
  // above zero, so a pixel is listed only once and blended only once.
  if (cover_[index] == 0.0F) {
    touched_.push_back(index);
  }
  const double area = std::max(x1 - x0, 0.0) * std::max(y1 - y0, 0.0);
  // A shape of no area still marks its pixel.
  cover_[index] += static_cast<float>(std::max(area, 1e-6));
  colour_[index] = colour;
}

void CoverageRaster::blend_onto(std::uint32_t* pixels, std::size_t stride) {
  for (const std::uint32_t index : touched_) {
    const std::size_t y = index / static_cast<std::size_t>(width_);
    const std::size_t x = index % static_cast<std::size_t>(width_);
    std::uint32_t& pixel = pixels[y * stride + x];
    pixel = mix(pixel, colour_[index], opacity(cover_[index]));
    // Only listed pixels are cleared, which spares a sweep of the whole raster. The old colour may
    // stay, as the next shape there overwrites it.
    cover_[index] = 0.0F;
  }
  touched_.clear();
}

}  // namespace tavrin
