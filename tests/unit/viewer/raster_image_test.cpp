/*
 * Paints small display lists into an image and compares the pixels with expected text pictures, so
 * a failure shows the shape that went wrong. Items collects rectangles, dots, lines and labels
 * into one display list, paint draws that list on a new white image, and art turns the result into
 * letters. Where the exact blend matters, or a field that Items doesn't offer, a test fills the
 * display list itself. The last test feeds real viewer data through the display list builder and
 * then the same painter.
 */
#include "viewer/raster_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "viewer/canvas_view.h"
#include "viewer/object_refs.h"

namespace tavrin {
namespace {

constexpr Colour A = 0x2563eb;
constexpr Colour B = 0xd97706;
constexpr Colour DIE = 0x334155;
constexpr Colour RED = 0xdc2626;
constexpr Colour ORANGE = 0xea580c;

using Palette = std::initializer_list<std::pair<Colour, char>>;

// The image as text, one line per row: "." for white, the palette's letter for its
// colour, "+" for any other colour (a blend).
std::string art(const RgbImage& image, Palette palette) {
  std::string out;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const Colour c = image.at(x, y);
      char ch = c == 0xffffff ? '.' : '+';
      for (const auto& [colour, letter] : palette) {
        // The match is exact, so a colour one step off in a single channel still prints "+". A
        // palette entry also overrides the "." for white.
        if (c == colour) {
          ch = letter;
        }
      }
      out += ch;
    }
    out += '\n';
  }
  return out;
}

// Builds display lists by hand, item by item.
class Items {
 public:
  // Returning the object lets calls be chained. The shape is left at its default, which the
  // painter draws as a rectangle; with filled false, width sets the outline's thickness.
  Items& rect(double x0,
              double y0,
              double x1,
              double y1,
              Colour colour,
              bool filled,
              std::uint8_t width = 0) {
    push({.x0 = x0,
          .y0 = y0,
          .x1 = x1,
          .y1 = y1,
          .colour = colour,
          .filled = filled,
          .width = width});
    return *this;
  }
  // An oval is stored as its bounding box: centre 4.0 and radius 2.6 give 1.4 to 6.6 on both axes.
  Items& dot(double cx, double cy, double r, Colour colour) {
    push({.x0 = cx - r,
          .y0 = cy - r,
          .x1 = cx + r,
          .y1 = cy + r,
          .colour = colour,
          .shape = ItemShape::Oval,
          .filled = true});
    return *this;
  }
  // Stores the points in the list's shared array and the item as a range in it, with a bounding
  // box around them. A dash_on and dash_off of 0 mean a solid line.
  Items& line(const std::vector<RealPoint>& points,
              Colour colour,
              std::uint8_t width,
              std::uint8_t dash_on = 0,
              std::uint8_t dash_off = 0) {
    const auto by_x = [](RealPoint a, RealPoint b) { return a.x < b.x; };
    const auto by_y = [](RealPoint a, RealPoint b) { return a.y < b.y; };
    // The iterators are dereferenced below, so points must not be empty.
    const auto [left, right] = std::minmax_element(points.begin(), points.end(), by_x);
    const auto [top, bottom] = std::minmax_element(points.begin(), points.end(), by_y);
    // The start index is read before the points are appended. After a first line of two points,
    // the next line gets first_point 2; inserting first would make it point past its own data.
    push({.x0 = left->x,
          .y0 = top->y,
          .x1 = right->x,
          .y1 = bottom->y,
          .first_point = static_cast<std::uint32_t>(list_.points.size()),
          .point_count = static_cast<std::uint32_t>(points.size()),
          .colour = colour,
          .shape = ItemShape::Line,
          .width = width,
          .dash_on = dash_on,
          .dash_off = dash_off});
    list_.points.insert(list_.points.end(), points.begin(), points.end());
    return *this;
  }
  // For text, first_point is an index into texts instead of points, so the item must be pushed
  // before the string is added. The box is a single point, the anchor.
  Items& text(double x, double y, std::string body, Colour colour) {
    push({.x0 = x,
          .y0 = y,
          .x1 = x,
          .y1 = y,
          .first_point = static_cast<std::uint32_t>(list_.texts.size()),
          .colour = colour,
          .shape = ItemShape::Text,
          .font_size = 8});
    list_.texts.push_back(std::move(body));
    return *this;
  }
  // Leaves the list unchanged and starts from a new image each time.
  std::string paint(int width, int height, Palette palette) const {
    RgbImage image(width, height);
    paint_display_list(image, list_);
    return art(image, palette);
  }

 private:
  void push(const DisplayItem& item) { list_.items.push_back(item); }

  DisplayList list_{};
};

TEST(RasterImageTest, FilledRectsCoverTheirRoundedPixelsAndAtLeastOne) {
  // Edges round to pixel borders and the far one is excluded: x 1.2 to 3.6 becomes 1 to 4, filling
  // columns 1 to 3, and y 0.6 to 2.4 becomes 1 to 2, filling row 1 alone.
  const std::string got = Items()
                              .rect(1.2, 0.6, 3.6, 2.4, A, true)
                              .rect(5.2, 2.1, 5.3, 2.2, B, true)    // under a pixel
                              .rect(6.6, -3.0, 40.0, 0.6, B, true)  // clipped
                              .paint(8, 4, {{A, 'A'}, {B, 'B'}});
  EXPECT_EQ(got,
            ".......B\n"
            ".AAA....\n"
            ".....+..\n"
            "........\n");
  // The speck covers 0.01 of its pixel: the cell colour at an opacity of 0.314.
  RgbImage speck(1, 1);
  DisplayList list;
  list.items.push_back(
      {.x0 = 0.2, .y0 = 0.2, .x1 = 0.3, .y1 = 0.3, .colour = B, .filled = true});
  paint_display_list(speck, list);
  // Each channel moves from white towards the colour by that opacity: red goes from 255 to 255 -
  // 38 * 0.314, about 243 or 0xf3. In art this would be just a "+".
  EXPECT_EQ(speck.at(0, 0), 0xf3d4b1u);
}

TEST(RasterImageTest, OutlinesRunThroughTheirCornerPixels) {
  // Unlike a fill, an outline includes its far edge: x 1 to 6 paints six columns, 1 through 6.
  const std::string got =
      Items().rect(1.0, 1.0, 6.0, 3.0, DIE, false, 1).paint(8, 5, {{DIE, 'D'}});
  EXPECT_EQ(got,
            "........\n"
            ".DDDDDD.\n"
            ".D....D.\n"
            ".DDDDDD.\n"
            "........\n");
}

TEST(RasterImageTest, LinesKeepTheirWidthAndDashes) {
  // Width 2 at y = 1 takes rows 0 and 1. Dashes of 2 on and 1 off repeat every 3 pixels, so column
  // 9 is on again. The steep line takes one pixel per row, at x 6, 6.25, 6.5, 6.75 and 7, which
  // round to columns 6, 6, 7, 7 and 7.
  const std::string got = Items()
                              .line({{1, 1}, {8, 1}}, A, 2)
                              .line({{0, 3}, {9, 3}}, B, 1, 2, 1)
                              .line({{0, 5}, {3, 8}}, A, 1)
                              .line({{6, 5}, {7, 9}}, B, 1)
                              .paint(10, 10, {{A, 'A'}, {B, 'B'}});
  EXPECT_EQ(got,
            ".AAAAAAAA.\n"
            ".AAAAAAAA.\n"
            "..........\n"
            "BB.BB.BB.B\n"
            "..........\n"
            "A.....B...\n"
            ".A....B...\n"
            "..A....B..\n"
            "...A...B..\n"
            ".......B..\n");
}

TEST(RasterImageTest, PolylinesJoinAndOutlinesCanBeDashed) {
  const std::string got = Items()
                              .line({{1, 1}, {5, 1}, {5, 4}}, A, 1)
                              .rect(0.0, 6.0, 7.0, 8.0, B, false, 1)
                              .paint(8, 9, {{A, 'A'}, {B, 'B'}});
  EXPECT_EQ(got,
            "........\n"
            ".AAAAA..\n"
            ".....A..\n"
            ".....A..\n"
            ".....A..\n"
            "........\n"
            "BBBBBBBB\n"
            "B......B\n"
            "BBBBBBBB\n");
  // Dashes run on around the corners.
  RgbImage dashed(8, 3);
  DisplayList list;
  list.items.push_back(
      {.x1 = 7.0, .y1 = 2.0, .colour = B, .width = 1, .dash_on = 2, .dash_off = 2});
  // The pattern runs clockwise from the top left corner. The top row uses steps 0 to 7, so the
  // right side continues at step 8, the start of a dash, and the bottom row is read from right to
  // left.
  paint_display_list(dashed, list);
  EXPECT_EQ(art(dashed, {{B, 'B'}}),
            "BB..BB..\n"
            "B......B\n"
            "B..BB..B\n");
}

// Black at alpha 128 turns white 255 into 127, or 0x7f. Columns 2 to 5 are passed twice, and a
// second blend there would darken them to about 63.
TEST(RasterImageTest, TranslucentLinesBlendOncePerPixel) {
  RgbImage image(6, 3);
  DisplayList list;
  list.points = {{0, 1}, {5, 1}, {2, 1}};  // doubles back over itself
  list.items.push_back({.x0 = 0,
                        .y0 = 1,
                        .x1 = 5,
                        .y1 = 1,
                        .first_point = 0,
                        .point_count = 3,
                        .colour = 0x000000,
                        .shape = ItemShape::Line,
                        .width = 1,
                        .alpha = 128});
  paint_display_list(image, list);
  for (int x = 0; x < 6; ++x) {
    EXPECT_EQ(image.at(x, 1), 0x7f7f7fu) << x;
  }
  EXPECT_EQ(image.at(0, 0), 0xffffffu);
}

TEST(RasterImageTest, LinesFarLongerThanTheImageAreClippedToIt) {
  // The ends lie far outside the range of a 32-bit integer, and walking the first line pixel by
  // pixel would take 2e12 steps, so clipping has to come before both.
  const std::string got = Items()
                              .line({{-1e12, 1}, {1e12, 1}}, A, 1)
                              .line({{-1e12, -1e12}, {-1e12, 1e12}}, B, 1)  // off left
                              .paint(6, 3, {{A, 'A'}, {B, 'B'}});
  EXPECT_EQ(got,
            "......\n"
            "AAAAAA\n"
            "......\n");
}

TEST(RasterImageTest, DotsAreSmoothedAndSubPixelDotsAreOnePixel) {
  // A centre of 4.0 is the border between pixels 3 and 4, hence the even, symmetric disc. Pixels
  // wholly inside the circle get the full colour and the rim is blended. The dot of radius 0.3
  // gets one pixel in full colour, unlike the faded speck of a rectangle.
  const std::string got = Items()
                              .dot(4.0, 4.0, 2.6, RED)
                              .dot(9.3, 1.7, 0.3, B)
                              .paint(11, 8, {{RED, 'R'}, {B, 'B'}});
  EXPECT_EQ(got,
            "...........\n"
            "..++++...B.\n"
            ".++RR++....\n"
            ".+RRRR+....\n"
            ".+RRRR+....\n"
            ".++RR++....\n"
            "..++++.....\n"
            "...........\n");
}

TEST(RasterImageTest, LabelsUseTheBuiltInFontAnchoredAtTheirLeftMiddle) {
  // The anchor's y is the middle of the seven glyph rows, so y = 4 puts them on rows 1 to 7, and
  // the H starts in column 1.
  const std::string got = Items().text(1.0, 4.0, "Hi", DIE).paint(13, 10, {{DIE, '#'}});
  EXPECT_EQ(got,
            ".............\n"
            ".#...#...#...\n"
            ".#...#.......\n"
            ".#...#..##...\n"
            ".#####...#...\n"
            ".#...#...#...\n"
            ".#...#...#...\n"
            ".#...#..###..\n"
            ".............\n"
            ".............\n");
}

TEST(RasterImageTest, UnknownCharactersAreDrawnAsQuestionMarks) {
  RgbImage a(8, 9);
  RgbImage b(8, 9);
  // These three bytes are one UTF-8 character and must give a single question mark, not one per
  // byte.
  draw_text(a, 1, 4, "\xe2\x98\x83", DIE, 1);  // U+2603, not in the font
  draw_text(b, 1, 4, "?", DIE, 1);
  EXPECT_EQ(art(a, {{DIE, '#'}}), art(b, {{DIE, '#'}}));
  // The scale is a whole number that steps up at 14, twice the glyph height of 7 rows.
  EXPECT_EQ(font_scale(7), 1);
  EXPECT_EQ(font_scale(13), 1);
  EXPECT_EQ(font_scale(14), 2);
}

// A die of 2000 x 1000 DBU drawn at 0.01 pixels per DBU with its lower-left corner at
// screen (2, 11): one close-pair violator across the middle, one routed deviation
// violator up the centre, one clean feedthrough that the highlights leave out. The two
// lines cover much of so small a canvas, so the viewer draws them crowded: 1 pixel wide
// with small pin dots.
TEST(RasterImageTest, TheViewersDisplayListAsPixels) {
  ViewerData data;
  data.die = {.x0 = 0, .y0 = 0, .x1 = 2000, .y1 = 1000, .units = 1000};
  data.feedthroughs = {
      {.id = "ft_0001",
       .in_xy = {0, 500},
       .out_xy = {2000, 500},
       .close_violation = true},
      {.id = "ft_0002", .in_xy = {0, 200}, .out_xy = {2000, 200}},
      {.id = "ft_0003",
       .in_xy = {1000, 0},
       .out_xy = {1000, 1000},
       .dev_violation = true,
       .route_pts = {{1000, 0}, {1000, 1000}}},
  };
  const ViewerMaps maps = build_viewer_maps(data);
  // The view maps x to 2 + 0.01x and y to 11 - 0.01y, as y points up in the design and down on the
  // screen. The pin at (2000, 500) lands on (22, 6). The request holds pointers, so data and maps
  // must stay alive until the list is built.
  const DisplayRequest request{.data = &data,
                               .maps = &maps,
                               .view = {.scale = 0.01, .ox = 2.0, .oy = 11.0},
                               .canvas = {24.0, 13.0}};
  RgbImage image(24, 13);
  // Where the two lines cross, at (12, 6), the deviation's colour ends up on top. The clean
  // feedthrough would run along row 9, which shows just the die's sides and the vertical line with
  // its dot's edge.
  paint_display_list(image, build_display_list(request));
  EXPECT_EQ(art(image, {{DIE, 'D'}, {RED, 'R'}, {ORANGE, 'O'}}),
            "..........+OO+..........\n"
            "..DDDDDDDD+OO+DDDDDDDDD.\n"
            "..D........+O.........D.\n"
            "..D.........O.........D.\n"
            ".++.........O........++.\n"
            "+RR+........O.......+RR+\n"
            "+RRRRRRRRRRRORRRRRRRRRR+\n"
            ".++.........O........++.\n"
            "..D.........O.........D.\n"
            "..D........+O.........D.\n"
            "..D.......+OO+........D.\n"
            "..DDDDDDDD+OO+DDDDDDDDD.\n"
            "...........++...........\n");
}

}  // namespace
}  // namespace tavrin
