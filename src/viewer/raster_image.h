#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "viewer/display_list.h"

namespace tavrin {

// A software painter for display lists, so the viewer's picture can be made without a
// display: an RGB image in memory and the viewer's pixel rules. A point (x, y) of a list
// falls in the pixel (floor(x + 0.5), floor(y + 0.5)); filled rectangles cover the
// columns and rows between their rounded edges, at least one pixel each way, so shapes
// smaller than a pixel are painted as one pixel as the viewer paints them; lines are
// aliased, `width` pixels across, with their dashes and opacity; dots are smoothed;
// filled rectangles smaller than a pixel each way are shaded by how much of a pixel they
// cover (CoverageRaster), as the viewer shades them; labels use the built-in bitmap font.
// Shapes wholly outside the image cost nothing but the test, and long lines are clipped
// to the image before they are walked.

// An RGB image, row-major from the top-left, one 0xffRRGGBB word per pixel.
class RgbImage {
 public:
  RgbImage() = default;
  // Throws std::bad_alloc when the pixels cannot be had.
  RgbImage(int width, int height, Colour background = 0xffffff);

  int width() const { return width_; }
  int height() const { return height_; }
  // The colour at (x, y), which must lie in the image.
  Colour at(int x, int y) const;
  // Pixels outside the image are ignored.
  void set(int x, int y, Colour colour);
  // Mixes `colour` into the pixel with a coverage of `alpha` / 255.
  void blend(int x, int y, Colour colour, int alpha);
  // Fills columns [x0, x1) and rows [y0, y1), clipped to the image.
  void fill(int x0, int y0, int x1, int y1, Colour colour);
  // The pixels of row y, each 0xffRRGGBB.
  std::span<const std::uint32_t> row(int y) const;
  // All pixels, rows of width() words.
  std::uint32_t* pixels() { return pixels_.data(); }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> pixels_{};
};

// Paints items [begin, end) of `list` (the whole list by default). The image's top-left
// pixel is the list's screen point (left, top).
void paint_display_items(RgbImage& image,
                         const DisplayList& list,
                         std::size_t begin,
                         std::size_t end,
                         double left = 0.0,
                         double top = 0.0);
void paint_display_list(RgbImage& image, const DisplayList& list);

// The bitmap-font scale (font pixels to image pixels) of a label of `font_size` points
// on a 96-dpi screen: 1 up to 13 points, 2 up to 22, one more per 9 points after.
int font_scale(int font_size);

// Writes one line of UTF-8 text with the bitmap font at `scale`, its left edge at x and
// the middle of its capital letters at y_middle.
void draw_text(RgbImage& image,
               double x,
               double y_middle,
               std::string_view text,
               Colour colour,
               int scale);

}  // namespace tavrin
