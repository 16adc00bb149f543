#include "viewer/coverage_raster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

constexpr std::uint32_t WHITE = 0xffffffffu;

// The raster blended onto a white image of 4 x 2 pixels, one character per pixel:
// '.' white, '#' the full colour, '+' a tint between.
std::string picture(CoverageRaster& raster, Colour colour) {
  std::vector<std::uint32_t> pixels(8, WHITE);
  raster.blend_onto(pixels.data(), 4);
  std::string out;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const std::uint32_t p = pixels[i];
    out += p == WHITE ? '.' : p == (0xff000000u | colour) ? '#' : '+';
    if (i % 4 == 3) {
      out += '\n';
    }
  }
  return out;
}

TEST(CoverageRasterTest, SpecksTintTheirPixelAndCrowdedPixelsTakeTheFullColour) {
  constexpr Colour RED = 0xdc2626;
  CoverageRaster raster(4, 2);
  EXPECT_TRUE(raster.empty());
  raster.add(0.1, 0.1, 0.2, 0.2, RED);  // a speck: tinted
  for (int i = 0; i < 6; ++i) {
    raster.add(2.0, 1.0, 2.3, 1.3, RED);  // 6 x 0.09 covers more than half
  }
  raster.add(9.0, 0.0, 9.5, 0.5, RED);  // outside: passed over
  EXPECT_FALSE(raster.empty());
  EXPECT_EQ(picture(raster, RED),
            "+...\n"
            "..#.\n");
  // Blending empties the raster.
  EXPECT_TRUE(raster.empty());
  EXPECT_EQ(picture(raster, RED),
            "....\n"
            "....\n");
}

TEST(CoverageRasterTest, OpacityGrowsFromASpeckToFullAtHalfCover) {
  EXPECT_DOUBLE_EQ(CoverageRaster::opacity(0.0), CoverageRaster::SPECK_OPACITY);
  EXPECT_DOUBLE_EQ(
      CoverageRaster::opacity(0.25),
      CoverageRaster::SPECK_OPACITY + (1 - CoverageRaster::SPECK_OPACITY) / 2);
  EXPECT_DOUBLE_EQ(CoverageRaster::opacity(0.5), 1.0);
  EXPECT_DOUBLE_EQ(CoverageRaster::opacity(3.0), 1.0);
}

}  // namespace
}  // namespace tavrin
