/*
 * Paints display lists into an RGB pixel buffer in memory. paint_display_items walks a range of
 * items in order, gathers tiny filled rectangles in a coverage raster and hands the rest to
 * paint_item, which picks a Painter method by shape. Painter shifts list coordinates by the
 * image's origin and ends in RgbImage's set, blend or fill, which drop whatever lies outside.
 * Later items cover earlier ones, so gathered rectangles must be blended in before the next
 * ordinary item is drawn.
 */
#include "viewer/raster_image.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "viewer/bitmap_font.h"
#include "viewer/coverage_raster.h"
#include "viewer/segment_clip.h"

namespace tavrin {

namespace {

constexpr int CHANNEL_MAX = 255;
// Kept in the top byte of each stored pixel; set, blend and fill all put it back, and at() masks
// it off.
constexpr std::uint32_t OPAQUE = 0xff000000u;
// Sub-samples per pixel and axis for the coverage of smoothed dots.
constexpr int DOT_SAMPLES = 4;
// Points per font-scale step of a label (see font_scale).
constexpr int POINTS_PER_FONT_STEP = 9;
constexpr int FONT_STEP_ROUNDING = 4;

// The pixel a coordinate falls in.
long long pixel_of(double v) { return static_cast<long long>(std::floor(v + 0.5)); }

// Clamps a pixel index far outside the image into int range, keeping it outside.
int clamp_index(long long v, int size) {
  // Without the clamp, narrowing a huge index to int could wrap it back into the image. Both
  // limits lie outside: for a size of 100, -5000 becomes -1 and 5000 becomes 101.
  return static_cast<int>(std::clamp<long long>(v, -1, static_cast<long long>(size) + 1));
}

// A dash pattern walked along a polyline: on for `on` pixels, off for `off`.
struct Dashes {
  double on = 0.0;
  double off = 0.0;

  bool solid() const { return on <= 0.0; }
  bool ink_at(double distance) const {
    // Must come first: with `on` and `off` both 0, fmod gives NaN, the comparison fails and a
    // solid line would vanish.
    if (solid()) {
      return true;
    }
    // With 4 on and 2 off, distance 9 leaves 3 and is inked, while distance 11 leaves 5 and falls
    // in the gap.
    return std::fmod(distance, on + off) < on;
  }
};

// Draws single items onto an image it refers to but does not own, so the image must outlive it.
// Its methods take list coordinates and convert them through local(); the private helpers work in
// image pixels.
class Painter {
 public:
  Painter(RgbImage& image, double left, double top)
      : image_(image), left_(left), top_(top) {}

  RealPoint local(RealPoint p) const { return {p.x - left_, p.y - top_}; }

  // Whether a box of list coordinates, grown by `reach`, meets the image.
  bool visible(const DisplayItem& item, double reach) const {
    // Takes (x0, y0) as the upper left corner, so a box with swapped corners could be judged
    // wrongly. The extra pixel on each side leaves room for rounding.
    const RealPoint a = local({item.x0, item.y0});
    const RealPoint b = local({item.x1, item.y1});
    return b.x + reach >= -1.0 && a.x - reach <= image_.width() + 1.0 &&
           b.y + reach >= -1.0 && a.y - reach <= image_.height() + 1.0;
  }

  void filled_rect(const DisplayItem& item) {
    const RealPoint a = local({item.x0, item.y0});
    const RealPoint b = local({item.x1, item.y1});
    const double w = image_.width();
    const double h = image_.height();
    // Clamping comes before rounding so that far-off coordinates fit an int. A box wholly off the
    // left side gets edges -1 and, after the widening below, 0, which fill clips to nothing.
    int ix0 = static_cast<int>(std::lround(std::clamp(a.x, -1.0, w + 1.0)));
    int ix1 = static_cast<int>(std::lround(std::clamp(b.x, -1.0, w + 1.0)));
    int iy0 = static_cast<int>(std::lround(std::clamp(a.y, -1.0, h + 1.0)));
    int iy1 = static_cast<int>(std::lround(std::clamp(b.y, -1.0, h + 1.0)));
    // Edges at 2.2 and 2.4 both round to 2, so the right edge moves to 3 and column 2 is painted.
    ix1 = std::max(ix1, ix0 + 1);  // narrower than a pixel: one pixel
    iy1 = std::max(iy1, iy0 + 1);
    image_.fill(ix0, iy0, ix1, iy1, item.colour);
  }

  // `alpha` below 255 blends the line's colour in, once per pixel however often the
  // line passes it.
  void polyline(std::span<const RealPoint> points,
                Colour colour,
                int width,
                Dashes dashes,
                bool closed,
                int alpha = CHANNEL_MAX) {
    const std::size_t n = points.size();
    if (n == 0) {
      return;
    }
    if (alpha < CHANNEL_MAX) {
      touched_.clear();
      translucent_ = true;
    }
    if (n == 1) {
      const RealPoint p = local(points[0]);
      square(pixel_of(p.x), pixel_of(p.y), width, colour);
      return;
    }
    double distance = 0.0;
    // A closed line has one more segment, from the last point back to the first; the modulo below
    // supplies its end.
    const std::size_t segments = closed ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
      const RealPoint a = local(points[i]);
      const RealPoint b = local(points[(i + 1) % n]);
      segment(a, b, colour, width, dashes, distance);
      // Added even when the segment was clipped away, so that the dash pattern keeps its phase
      // along the whole line.
      distance += std::hypot(b.x - a.x, b.y - a.y);
      // Round joins of wide solid lines: the joint's pixels filled across the width.
      if (width > 1 && dashes.solid() && (closed || i + 1 < segments)) {
        square(pixel_of(b.x), pixel_of(b.y), width, colour);
      }
    }
    if (translucent_) {
      translucent_ = false;
      // Steps and joins can record the same pixel several times, and blending it twice would make
      // it too strong. Sorting puts equal indices side by side, which std::unique needs.
      std::sort(touched_.begin(), touched_.end());
      touched_.erase(std::unique(touched_.begin(), touched_.end()), touched_.end());
      for (const std::size_t index : touched_) {
        // Undoes the index built in ink: at width 100, index 305 is column 5 of row 3. An image
        // without columns records no pixels, so the division is not reached with 0.
        image_.blend(static_cast<int>(index % static_cast<std::size_t>(image_.width())),
                     static_cast<int>(index / static_cast<std::size_t>(image_.width())),
                     colour, alpha);
      }
    }
  }

  void oval(const DisplayItem& item) {
    const RealPoint a = local({item.x0, item.y0});
    const RealPoint b = local({item.x1, item.y1});
    const double cx = (a.x + b.x) / 2.0;
    const double cy = (a.y + b.y) / 2.0;
    // The radius comes from the box's width alone; its height affects just the centre.
    const double r = (b.x - a.x) / 2.0;
    // Too small to smooth: the pixel holding the centre gets the full colour.
    if (b.x - a.x < 1.0) {
      image_.set(static_cast<int>(std::floor(cx)), static_cast<int>(std::floor(cy)),
                 item.colour);
      return;
    }
    // Filled: the disc of radius r; outlined: the ring `width` pixels wide on it.
    const double half = item.width / 2.0;
    const double outer = r + half;
    // A negative inner radius means no hole. That holds for filled dots and for outlines wider
    // than the dot: radius 1 with width 4 gives -1, and squaring it would cut out a hole of radius
    // 1.
    const double inner = item.filled ? -1.0 : r - half;
    const double outer2 = outer * outer;
    const double inner2 = inner < 0.0 ? -1.0 : inner * inner;
    const int x0 =
        clamp_index(static_cast<long long>(std::floor(cx - outer)), image_.width());
    const int x1 =
        clamp_index(static_cast<long long>(std::ceil(cx + outer)), image_.width());
    const int y0 =
        clamp_index(static_cast<long long>(std::floor(cy - outer)), image_.height());
    const int y1 =
        clamp_index(static_cast<long long>(std::ceil(cy + outer)), image_.height());
    constexpr int SAMPLES = DOT_SAMPLES * DOT_SAMPLES;
    for (int y = std::max(y0, 0); y < std::min(y1, image_.height()); ++y) {
      for (int x = std::max(x0, 0); x < std::min(x1, image_.width()); ++x) {
        int inside = 0;
        for (int sy = 0; sy < DOT_SAMPLES; ++sy) {
          // Samples sit at the middles of a 4 by 4 grid, at 0.125, 0.375, 0.625 and 0.875 of the
          // pixel.
          const double py = y + (sy + 0.5) / DOT_SAMPLES - cy;
          for (int sx = 0; sx < DOT_SAMPLES; ++sx) {
            const double px = x + (sx + 0.5) / DOT_SAMPLES - cx;
            const double d2 = px * px + py * py;
            inside += d2 <= outer2 && d2 >= inner2 ? 1 : 0;
          }
        }
        if (inside > 0) {
          // With 8 of 16 samples inside, alpha is 8 * 255 / 16 = 127; with all 16 it is 255, which
          // blend writes as plain colour.
          image_.blend(x, y, item.colour, inside * CHANNEL_MAX / SAMPLES);
        }
      }
    }
  }

  void text(const DisplayList& list, const DisplayItem& item) {
    const RealPoint at = local({item.x0, item.y0});
    draw_text(image_, at.x, at.y, list.text_of(item), item.colour,
              font_scale(item.font_size));
  }

 private:
  // The `width` x `width` pixels about pixel (px, py), as a line of that width covers
  // across itself.
  void square(long long px, long long py, int width, Colour colour) {
    // Uses the same offset as segment does across a line, so joins line up with it: width 3 covers
    // px - 1 to px + 1, width 4 covers px - 2 to px + 1.
    const long long x0 = px - width / 2;
    const long long y0 = py - width / 2;
    for (long long y = y0; y < y0 + width; ++y) {
      for (long long x = x0; x < x0 + width; ++x) {
        ink(clamp_index(x, image_.width()), clamp_index(y, image_.height()), colour);
      }
    }
  }

  // One pixel of a line: painted now, or kept for blending when the line is
  // translucent.
  void ink(int x, int y, Colour colour) {
    if (!translucent_) {
      // The bounds test is needed here because a column outside the image would yield the index of
      // a pixel in another row. set does its own test.
      image_.set(x, y, colour);
    } else if (x >= 0 && y >= 0 && x < image_.width() && y < image_.height()) {
      touched_.push_back(static_cast<std::size_t>(y) *
                             static_cast<std::size_t>(image_.width()) +
                         static_cast<std::size_t>(x));
    }
  }

  // One segment, walked along its major axis one pixel at a time, covering `width`
  // pixels across at each step. `distance` is how far along the polyline `a` lies.
  void segment(RealPoint a,
               RealPoint b,
               Colour colour,
               int width,
               Dashes dashes,
               double distance) {
    // The box is wider than the image by more than the line's width, so a line running just
    // outside still paints the part that reaches in.
    const double margin = width + 2.0;
    const std::optional<std::pair<double, double>> kept = clip_segment(
        a, b, -margin, -margin, image_.width() + margin, image_.height() + margin);
    if (!kept) {
      return;
    }
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length = std::hypot(dx, dy);
    const RealPoint p{a.x + dx * kept->first, a.y + dy * kept->first};
    const RealPoint q{a.x + dx * kept->second, a.y + dy * kept->second};
    // Stepping along the longer axis leaves no gaps, because the other coordinate moves by at most
    // one pixel per step.
    const bool x_major = std::abs(dx) >= std::abs(dy);
    const double major_a = x_major ? a.x : a.y;
    const double major_d = x_major ? dx : dy;
    const double minor_a = x_major ? a.y : a.x;
    const double minor_d = x_major ? dy : dx;
    long long from = pixel_of(x_major ? p.x : p.y);
    long long to = pixel_of(x_major ? q.x : q.y);
    // The walk goes upwards whichever way the segment points. Dashes still run from a to b, as t
    // is measured from a.
    if (from > to) {
      std::swap(from, to);
    }
    for (long long m = from; m <= to; ++m) {
      // t is taken from the unclipped ends, so clipping shifts neither pixels nor dashes. From (0,
      // 0) to (10, 4), m = 5 gives t = 0.5 and minor 2, so width 3 covers rows 1 to 3. The clamp
      // covers pixel centres just beyond an end, and major_d is 0 just when both ends coincide.
      const double t =
          major_d == 0.0 ? 0.0 : std::clamp((m - major_a) / major_d, 0.0, 1.0);
      if (!dashes.ink_at(distance + t * length)) {
        continue;
      }
      const long long minor = pixel_of(minor_a + t * minor_d) - width / 2;
      for (int k = 0; k < width; ++k) {
        if (x_major) {
          ink(clamp_index(m, image_.width()), clamp_index(minor + k, image_.height()),
              colour);
        } else {
          ink(clamp_index(minor + k, image_.width()), clamp_index(m, image_.height()),
              colour);
        }
      }
    }
  }

  RgbImage& image_;
  double left_ = 0.0;
  double top_ = 0.0;
  bool translucent_ = false;
  std::vector<std::size_t> touched_{};  // pixels of the translucent line being drawn
};

void paint_item(Painter& painter, const DisplayList& list, const DisplayItem& item) {
  const Dashes dashes{static_cast<double>(item.dash_on),
                      static_cast<double>(item.dash_off)};
  // Lines are at least one pixel wide. For rectangles the raw item.width still decides whether
  // there is an outline, 0 meaning none.
  const int width = std::max<int>(1, item.width);
  switch (item.shape) {
    case ItemShape::Rect: {
      if (!painter.visible(item, item.width)) {
        return;
      }
      if (item.filled) {
        painter.filled_rect(item);
      }
      if (item.width > 0) {
        const RealPoint corners[] = {{item.x0, item.y0},
                                     {item.x1, item.y0},
                                     {item.x1, item.y1},
                                     {item.x0, item.y1}};
        painter.polyline(corners, item.colour, width, dashes, true);
      }
      return;
    }
    case ItemShape::Oval:
      if (painter.visible(item, item.width)) {
        painter.oval(item);
      }
      return;
    case ItemShape::Line:
      if (painter.visible(item, width)) {
        painter.polyline(list.points_of(item), item.colour, width, dashes, false,
                         item.alpha);
      }
      return;
    case ItemShape::Text:
      // No visibility test here, because draw_text does its own from the glyph size.
      painter.text(list, item);
      return;
  }
}

}  // namespace

RgbImage::RgbImage(int width, int height, Colour background)
    : width_(std::max(width, 0)), height_(std::max(height, 0)) {
  pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_),
                 OPAQUE | background);
}

Colour RgbImage::at(int x, int y) const {
  // No bounds check, unlike set and blend; the caller must pass a pixel inside.
  return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                 static_cast<std::size_t>(x)] &
         0xffffffu;
}

void RgbImage::set(int x, int y, Colour colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    return;
  }
  pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
          static_cast<std::size_t>(x)] = OPAQUE | colour;
}

void RgbImage::blend(int x, int y, Colour colour, int alpha) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || alpha <= 0) {
    return;
  }
  std::uint32_t& pixel =
      pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
              static_cast<std::size_t>(x)];
  if (alpha >= CHANNEL_MAX) {
    pixel = OPAQUE | colour;
    return;
  }
  // Each channel is a weighted mean rounded to nearest: 200 over 100 at alpha 64 gives (12800 +
  // 19100 + 127) / 255 = 125. The result stays within 255, so it cannot spill into the next
  // channel.
  std::uint32_t mixed = OPAQUE;
  for (int shift = 0; shift <= 16; shift += 8) {
    const auto under = static_cast<int>((pixel >> shift) & 0xffu);
    const auto over = static_cast<int>((colour >> shift) & 0xffu);
    const int v =
        (over * alpha + under * (CHANNEL_MAX - alpha) + CHANNEL_MAX / 2) / CHANNEL_MAX;
    mixed |= static_cast<std::uint32_t>(v) << shift;
  }
  pixel = mixed;
}

void RgbImage::fill(int x0, int y0, int x1, int y1, Colour colour) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, width_);
  y1 = std::min(y1, height_);
  if (x0 >= x1 || y0 >= y1) {
    return;
  }
  for (int y = y0; y < y1; ++y) {
    std::uint32_t* row = pixels_.data() + static_cast<std::size_t>(y) * width_;
    std::fill(row + x0, row + x1, OPAQUE | colour);
  }
}

std::span<const std::uint32_t> RgbImage::row(int y) const {
  // Points into the image's own pixels, so later painting shows through it. y is not checked.
  return {pixels_.data() + static_cast<std::size_t>(y) * width_,
          static_cast<std::size_t>(width_)};
}

void paint_display_items(RgbImage& image,
                         const DisplayList& list,
                         std::size_t begin,
                         std::size_t end,
                         double left,
                         double top) {
  Painter painter(image, left, top);
  CoverageRaster specks(image.width(), image.height());
  end = std::min(end, list.items.size());
  for (std::size_t i = begin; i < end; ++i) {
    const DisplayItem& item = list.items[i];
    // A run of filled rectangles smaller than a pixel is shaded by coverage, blended in
    // before anything drawn after the run.
    if (item.shape == ItemShape::Rect && item.filled && item.width == 0 &&
        item.x1 - item.x0 < 1.0 && item.y1 - item.y0 < 1.0) {
      specks.add(item.x0 - left, item.y0 - top, item.x1 - left, item.y1 - top,
                 item.colour);
      continue;
    }
    if (!specks.empty()) {
      specks.blend_onto(image.pixels(), static_cast<std::size_t>(image.width()));
    }
    paint_item(painter, list, item);
  }
  // Covers a run that reaches the end of the range, with no later item to trigger the blend.
  if (!specks.empty()) {
    specks.blend_onto(image.pixels(), static_cast<std::size_t>(image.width()));
  }
}

void paint_display_list(RgbImage& image, const DisplayList& list) {
  paint_display_items(image, list, 0, list.items.size());
}

int font_scale(int font_size) {
  // Adding 4 before dividing by 9 rounds to the nearest step: 13 gives 17 / 9 = 1, 14 gives 18 / 9
  // = 2. Sizes below 5 would give 0, hence the minimum.
  return std::max(1, (font_size + FONT_STEP_ROUNDING) / POINTS_PER_FONT_STEP);
}

void draw_text(RgbImage& image,
               double x,
               double y_middle,
               std::string_view text,
               Colour colour,
               int scale) {
  scale = std::max(scale, 1);
  const long long left = pixel_of(x);
  // The capitals' middle row (row 3 of 7) on y_middle.
  const long long top = pixel_of(y_middle) - (GLYPH_ASCENT / 2) * scale - scale / 2;
  // Text starting left of the image is not rejected, since its length is unknown until the code
  // points are walked.
  if (top > image.height() || top + GLYPH_ROWS * scale < 0 || left > image.width()) {
    return;
  }
  long long pen = left;
  for_each_code_point(text, [&](char32_t code_point) {
    if (pen > image.width()) {
      return;
    }
    const GlyphRows& glyph = glyph_for(code_point);
    for (int r = 0; r < GLYPH_ROWS; ++r) {
      for (int c = 0; c < GLYPH_COLUMNS; ++c) {
        // The leftmost column is the highest of the GLYPH_COLUMNS bits.
        if ((glyph.rows[r] >> (GLYPH_COLUMNS - 1 - c)) & 1u) {
          const long long px = pen + static_cast<long long>(c) * scale;
          const long long py = top + static_cast<long long>(r) * scale;
          // Each font pixel becomes a scale by scale square. Off the image, both edges clamp to
          // the same side and fill paints nothing.
          image.fill(clamp_index(px, image.width()), clamp_index(py, image.height()),
                     clamp_index(px + scale, image.width()),
                     clamp_index(py + scale, image.height()), colour);
        }
      }
    }
    pen += static_cast<long long>(GLYPH_ADVANCE) * scale;
  });
}

}  // namespace tavrin
