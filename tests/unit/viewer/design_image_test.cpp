/*
 * Checks the path from a design to a picture file: the file name chooses the format, a size text
 * is parsed, the design is laid out as a display list with a side panel, and that layout is
 * written as pixels or as SVG. Most tests share one small design with a violator of each of two
 * kinds and a clean feedthrough, so a colour or its absence tells what was drawn. The layout must
 * come first, because both outputs read the positions, the view and the panel from it. The PNG
 * encoder is tested alone on a tiny image.
 */
#include "viewer/design_image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/png_encoder.h"

namespace tavrin {
namespace {

using testing::HasSubstr;
using testing::Not;

// No format means that the path does not name a picture the program can write.
struct FormatCase {
  const char* path;
  std::optional<ImageFormat> format;
};

// Only what follows the last dot of the last path part counts, in either case of letters. So
// "x.png.gz" and "x.png/y" have no format, and neither has "png", which has no dot.
TEST(DesignImageTest, TheExtensionChoosesTheFormat) {
  const FormatCase cases[] = {
      {"out.png", ImageFormat::Png},   {"OUT.PNG", ImageFormat::Png},
      {"a/b.c.svg", ImageFormat::Svg}, {"x.Svg", ImageFormat::Svg},
      {"x.jpg", std::nullopt},         {"png", std::nullopt},
      {"x.png/y", std::nullopt},       {"x.", std::nullopt},
      {"x.png.gz", std::nullopt},      {"", std::nullopt},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(image_format_for(c.path), c.format);
  }
}

struct SizeCase {
  const char* text;
  std::optional<ImageSize> size;
};

// Both ends of the range are allowed: 16 and 8192 pass, 15 and 8193 do not. The whole text has to
// be two plain numbers around one x, so a sign, a blank, an exponent or a third number fails, and
// a number too large must fail rather than wrap into the range.
TEST(DesignImageTest, SizesAreWidthByHeightWithinTheLimits) {
  const SizeCase cases[] = {
      {"1600x1200", ImageSize{1600, 1200}},
      {"16X16", ImageSize{16, 16}},
      {"8192x8192", ImageSize{8192, 8192}},
      {"15x100", std::nullopt},
      {"100x8193", std::nullopt},
      {"100", std::nullopt},
      {"x100", std::nullopt},
      {"100x", std::nullopt},
      {"-50x50", std::nullopt},
      {" 50x50", std::nullopt},
      {"50x50x50", std::nullopt},
      {"1e3x100", std::nullopt},
      {"999999999999x100", std::nullopt},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_image_size(c.text), c.size);
  }
}

// A 1000 x 500 um die with a close-pair violator across it, a routed deviation
// violator up its middle and a clean feedthrough.
ViewerData design() {
  ViewerData data;
  // Coordinates are in database units, 1000 to a micron, while the limits below are in microns and
  // percent.
  data.die = {.x0 = 0, .y0 = 0, .x1 = 1000000, .y1 = 500000, .units = 1000};
  data.close_limit_um = 100.0;
  data.deviation_pct_threshold = 10.0;
  // The panel takes its cell counts from here, not from the components, which this design leaves
  // empty.
  data.census = ViewerCensus{.n_feedthroughs = 3,
                             .n_stdcells_total = 1200,
                             .n_stdcells_combo = 1000,
                             .n_stdcells_flop = 200,
                             .n_relay_cells = 4,
                             .n_repeater_flops = 1,
                             .n_relay_combo = 3};
  // The second route bulges out to x 600000 while its pins are both at x 500000, so a test can
  // tell the drawn route from the straight line between the pins.
  data.feedthroughs = {
      {.id = "ft_0001",
       .in_xy = {0, 250000},
       .out_xy = {1000000, 250000},
       .close_violation = true},
      {.id = "ft_0002",
       .in_xy = {500000, 0},
       .out_xy = {500000, 500000},
       .dev_violation = true,
       .route_pts = {{500000, 0}, {600000, 0}, {600000, 500000}, {500000, 500000}}},
      {.id = "ft_0003", .in_xy = {0, 100000}, .out_xy = {1000000, 100000}},
  };
  return data;
}

TEST(DesignImageTest, ThePanelHoldsTheLegendTheDesignAndTheHighlights) {
  const std::vector<PanelLine> lines = design_panel_lines(design());
  // Each line is flattened to one string so the panel can be compared as a whole. A value or
  // swatch mark is added only where the line has one, and a spacer line becomes an empty string.
  std::vector<std::string> texts;
  for (const PanelLine& line : lines) {
    texts.push_back((line.heading ? "# " : "") + line.text +
                    (line.value.empty() ? "" : " = " + line.value) +
                    (line.swatch ? " [swatch]" : ""));
  }
  // The legend puts each feedthrough in one class, so its counts 0 + 1 + 1 + 0 + 1 add up to the 3
  // feedthroughs. The highlights count each kind of violation against that total.
  EXPECT_THAT(
      texts,
      testing::ElementsAre(
          "# LEGEND", "Close-pair + routing deviation = 0 [swatch]",
          "Close-pair violation = 1 [swatch]", "Routing deviation = 1 [swatch]",
          "Backtracking route only = 0 [swatch]", "No violation = 1 [swatch]", "",
          "# DESIGN", "Die size = 1000 x 500 um", "Feedthroughs = 3",
          "Standard cells = 1200", "  combinational = 1000", "  flop = 200",
          "Relay cells = 4 (3 combo / 1 repeater flop)", "", "# HIGHLIGHT",
          "Close-pair violations = 1 / 3 [swatch]", "Routing deviation = 1 / 3 [swatch]",
          "Backtracking routes = 0 / 3 [swatch]", "close-pair limit: 100um",
          "deviation limit: +10.0%"));
  EXPECT_EQ(lines[2].swatch, 0xdc2626u);
}

TEST(DesignImageTest, ThePanelTakesTheRightEdgeWhenThereIsRoomForIt) {
  const ViewerData data = design();
  const DesignPicture big = lay_out_design_picture(data, DEFAULT_IMAGE_SIZE);
  // The panel grows with the picture, from scale 1 at the default size to 4 at 4000 x 3000. At 200
  // x 150 it is dropped, and the drawing gets the full width.
  EXPECT_EQ(big.panel_scale, 1);
  EXPECT_FALSE(big.panel.empty());
  EXPECT_GT(big.canvas_width, 1100);
  EXPECT_LT(big.canvas_width, 1400);
  const DesignPicture huge = lay_out_design_picture(data, {4000, 3000});
  EXPECT_EQ(huge.panel_scale, 4);
  const DesignPicture small = lay_out_design_picture(data, {200, 150});
  EXPECT_TRUE(small.panel.empty());
  EXPECT_EQ(small.canvas_width, 200);
  // The die is fitted into the picture's part with the viewer's padding of 40 pixels.
  ASSERT_FALSE(big.list.items.empty());
  const DisplayItem& die = big.list.items.front();
  EXPECT_EQ(die.kind, ItemKind::Die);
  EXPECT_DOUBLE_EQ(die.x0, 40.0);
  // Both side edges of the die touch the padding, so here the width and not the height sets the
  // scale.
  EXPECT_DOUBLE_EQ(die.x1, big.canvas_width - 40.0);
  // After a run the highlights are on: the two violators are drawn, the clean one not.
  EXPECT_THAT(big.list.visible_fts, testing::ElementsAre(0, 1));
}

// Standard cells are drawn only when asked for (the picture of a run given cell sizes).
TEST(DesignImageTest, CellsAreDrawnOnlyWhenAskedFor) {
  // The design has no components of its own, so the cells are added here. Their sizes are in
  // database units too.
  ViewerData data = design();
  data.components = {
      {.inst = "u1", .type = "A", .x = 100000, .y = 100000, .w = 50000, .h = 20000},
      {.inst = "u2",
       .type = "B",
       .x = 300000,
       .y = 100000,
       .w = 80000,
       .h = 20000,
       .flop = true}};
  const auto cells_in = [](const DesignPicture& picture) {
    return std::count_if(
        picture.list.items.begin(), picture.list.items.end(),
        [](const DisplayItem& item) { return item.kind == ItemKind::Cell; });
  };
  EXPECT_EQ(cells_in(lay_out_design_picture(data, {800, 600})), 0);
  // The third argument asks for cells. Without it the same data gave none above.
  const DesignPicture with_cells = lay_out_design_picture(data, {800, 600}, true);
  EXPECT_EQ(cells_in(with_cells), 2);
  // Each cell type in its own colour.
  std::vector<Colour> colours;
  for (const DisplayItem& item : with_cells.list.items) {
    if (item.kind == ItemKind::Cell)
      colours.push_back(item.colour);
  }
  ASSERT_EQ(colours.size(), 2u);
  EXPECT_NE(colours[0], colours[1]);
}

TEST(DesignImageTest, ThePixelsShowTheDieThePinsTheViolatorsAndThePanel) {
  const DesignPicture picture = lay_out_design_picture(design(), {800, 600});
  const RgbImage image = render_design_picture(picture);
  ASSERT_EQ(image.width(), 800);
  ASSERT_EQ(image.height(), 600);
  const DisplayItem& die = picture.list.items.front();
  const int left = static_cast<int>(die.x0);
  // Adding a half and taking the floor gives the nearest pixel row, so the probes below land on
  // the outline even when the edge lies between two rows.
  const int top = static_cast<int>(std::floor(die.y0 + 0.5));
  const int bottom = static_cast<int>(std::floor(die.y1 + 0.5));
  // The close-pair feedthrough runs at y 250000, half the die's height, so its line is on this
  // middle row.
  const int mid_y = (top + bottom) / 2;
  EXPECT_EQ(image.at(left, top + 5), 0x334155u);      // die outline
  EXPECT_EQ(image.at(left + 100, mid_y), 0xdc2626u);  // the close-pair line
  // One row inside the top edge is already white, so the outline is one pixel thick and the die is
  // not filled.
  EXPECT_EQ(image.at(left + 100, top + 1), 0xffffffu);
  // Routes are off after a run: the deviation violator is its straight pin-to-pin line.
  const auto column_of = [&](double x_dbu) {
    // The view maps x without regard to y, so any y would do here.
    return static_cast<int>(std::floor(w2s(x_dbu, 0, picture.list.view).x + 0.5));
  };
  // The probe is 40 rows below the middle to keep clear of the red close-pair line, which crosses
  // this column.
  EXPECT_EQ(image.at(column_of(500000), mid_y + 40), 0xea580cu);
  EXPECT_EQ(image.at(column_of(600000), mid_y + 40), 0xffffffu);
  EXPECT_EQ(image.at(799, 599), 0xf8fafcu);                   // panel background
  // The drawing takes columns 0 to canvas_width - 1, so this column is the first one of the panel.
  EXPECT_EQ(image.at(picture.canvas_width, 300), 0xcbd5e1u);  // its border
}

TEST(DesignImageTest, SvgHasTheSizeTheShapesAndThePanelText) {
  const DesignPicture picture = lay_out_design_picture(design(), {800, 600});
  const std::string svg = design_picture_svg(picture);
  EXPECT_THAT(svg, HasSubstr("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" "
                             "height=\"600\" viewBox=\"0 0 800 600\""));
  EXPECT_THAT(svg, HasSubstr("fill=\"none\" stroke=\"#334155\" stroke-width=\"1\"/>"));
  EXPECT_THAT(svg, HasSubstr("stroke=\"#dc2626\" stroke-width=\"2\"/>"));
  EXPECT_THAT(svg, HasSubstr("stroke=\"#ea580c\" stroke-width=\"2\"/>"));
  EXPECT_THAT(svg, HasSubstr(">Close-pair violation</text>"));
  EXPECT_THAT(svg, HasSubstr(">close-pair limit: 100um</text>"));
  // A feedthrough's line is followed by its pin dots, so a slate shape right before a circle would
  // be the clean one. Looking for the colour alone would not tell a line from other slate shapes.
  EXPECT_THAT(svg, Not(HasSubstr("#64748b\"/>\n<circle")));  // clean: not drawn
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

TEST(DesignImageTest, SvgLinesKeepTheViewersOpacity) {
  ViewerData data = design();
  // Only the close-pair feedthrough is kept, as the model for the copies.
  data.feedthroughs.resize(1);
  // So many die-wide violators that the viewer draws them thin and translucent.
  for (int i = 0; i < 400; ++i) {
    ViewerFeedthrough ft = data.feedthroughs.front();
    // The copies are 1 micron apart, from 0 to 399 microns, so they stay inside the die and do not
    // share one line.
    ft.in_xy.y = ft.out_xy.y = i * 1000;
    data.feedthroughs.push_back(ft);
  }
  const DesignPicture picture = lay_out_design_picture(data, {800, 600});
  // Item 0 is the die and item 1 the first line. If the crowding did not make it translucent, the
  // check of the SVG below would prove nothing.
  ASSERT_LT(picture.list.items[1].alpha, 255);
  // SVG wants the opacity as a fraction, not as 0 to 255, so the text is matched only up to the
  // decimal point.
  EXPECT_THAT(design_picture_svg(picture),
              HasSubstr("stroke=\"#dc2626\" stroke-width=\"1\" stroke-opacity=\"0."));
}

TEST(DesignImageTest, SvgLeavesOutShapesOnPixelsAlreadyDrawn) {
  ViewerData data = design();
  data.feedthroughs.resize(1);
  for (int i = 0; i < 50; ++i) {
    // push_back must work even when its argument is an element of the same vector that is about to
    // be reallocated, so no copy is needed.
    data.feedthroughs.push_back(data.feedthroughs.front());  // 51 on the same pixels
  }
  const std::string svg = design_picture_svg(lay_out_design_picture(data, {800, 600}));
  // The 51 feedthroughs have 102 pin dots between them, but only 2 distinct places, one for each
  // end of the line.
  std::size_t circles = 0;
  for (std::size_t at = svg.find("<circle"); at != std::string::npos;
       at = svg.find("<circle", at + 1)) {
    ++circles;
  }
  EXPECT_EQ(circles, 2u);
}

TEST(DesignImageTest, PngHasTheSignatureTheSizeAndValidChunks) {
  RgbImage image(3, 2, 0x123456);
  const std::string png = encode_png(image);
  // The signature takes 8 bytes, the IHDR chunk 25 (13 of data and 12 around it) and an empty IEND
  // chunk 12. Passing this makes the fixed offsets below valid.
  ASSERT_GE(png.size(), 8u + 25u + 12u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // PNG stores numbers with the high byte first. Each byte goes through unsigned char, because a
  // signed char of 0x80 or more would fill the upper bits with ones.
  const auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(png[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 3]));
  };
  // The first chunk starts at 8 with its length, so its type is at 12, the width at 16 and the
  // height at 20.
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(u32(16), 3u);
  EXPECT_EQ(u32(20), 2u);
  // Every chunk's CRC covers its type and data.
  std::vector<std::string> types;
  // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so the next one starts
  // 12 + length further on. The loop runs only while at least an empty chunk still fits.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = u32(at);
    const std::string_view typed(png.data() + at + 4, length + 4);
    EXPECT_EQ(
        crc32_of({reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size()}),
        u32(at + 8 + length));
    types.emplace_back(typed.substr(0, 4));
    at += 12 + length;
  }
  EXPECT_THAT(types, testing::ElementsAre("IHDR", "IDAT", "IEND"));
  // IEND has no data, so its CRC is the same in every PNG file.
  EXPECT_EQ(png.substr(png.size() - 8),
            std::string("\xae\x42\x60\x82", 4).insert(0, "IEND"));
}

}  // namespace
}  // namespace tavrin
