/*
 * Checks how a design, a set of display flags and a view become a flat list of shapes in screen
 * pixels, and how a click on that list leads back to a cell or feedthrough. The list holds the
 * picture first, with the die, cells, feedthrough lines and pin dots, and from overlay_begin on
 * the overlays for selections. Later shapes lie on top, so many checks are on order. A shape built
 * in one view can be mapped to a newer one, which lets pan, zoom and picking work without a
 * rebuild. The fixture's design is made so that its screen positions are easy to work out by hand.
 */
#include "viewer/display_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Screen geometry of an item, rounded to 1e-6 pixels so exact expectations read well.
struct Box {
  // Equality is exact, which works because both sides are rounded before they are compared.
  double x0, y0, x1, y1;
  bool operator==(const Box&) const = default;
  friend void PrintTo(const Box& b, std::ostream* os) {
    *os << "(" << b.x0 << ", " << b.y0 << ")-(" << b.x1 << ", " << b.y1 << ")";
  }
};

// Adding 0.0 turns a negative zero into a plain one, so that a tiny negative value such as -1e-9
// does not print as -0 in a failure.
double r6(double v) { return std::round(v * 1e6) / 1e6 + 0.0; }

Box box_of(const DisplayItem& item) {
  return {r6(item.x0), r6(item.y0), r6(item.x1), r6(item.y1)};
}

// An item does not hold its own points; they are in the list's shared array, so the list is needed
// to read them.
std::vector<RealPoint> rounded_points(const DisplayList& list, const DisplayItem& item) {
  std::vector<RealPoint> out;
  for (const RealPoint& p : list.points_of(item)) {
    out.push_back({r6(p.x), r6(p.y)});
  }
  return out;
}

// Compares exactly, so it is meant for points that have been through r6.
MATCHER_P2(Pt, x, y, "") { return arg.x == x && arg.y == y; }

// Gives the drawing order as names, so one comparison checks both which shapes are there and which
// lie on top.
std::vector<std::string> kinds(const DisplayList& list) {
  std::vector<std::string> out;
  for (const DisplayItem& item : list.items) {
    out.emplace_back(item_kind_name(item.kind));
  }
  return out;
}

// The 1000 x 500 um die at 1000 DBU per micron, fitted into 900 x 700 pixels: scale
// 0.00082, screen x = 40 + 0.00082 x, screen y = 555 - 0.00082 y. Three feedthroughs:
// ft_0001 close-pair, routed through a buffer u1 and a flop u2; ft_0002 clean and
// unrouted; ft_0003 with a routing deviation and a two-point route.
class DisplayListTest : public testing::Test {
 protected:
  DisplayListTest() {
    // The width allows (900 - 80) / 1000000 = 0.00082 and the height (700 - 80) / 500000 =
    // 0.00124. The smaller one is used, and the die, 410 pixels tall, is centred between y 145 and
    // 555.
    data.die = {.x0 = 0, .y0 = 0, .x1 = 1000000, .y1 = 500000, .units = 1000};
    // Sizes are in database units, so u1 is only about half a pixel wide on screen.
    data.components = {
        {.inst = "u1",
         .type = "BUFX2",
         .x = 100000,
         .y = 100000,
         .w = 600.0,
         .h = 2000.0},
        {.inst = "u2",
         .type = "DFFX1",
         .x = 200000,
         .y = 100000,
         .w = 2000.0,
         .h = 2000.0,
         .flop = true},
        {.inst = "fill",
         .type = "INVX1",
         .x = 500000,
         .y = 250000,
         .w = 400.0,
         .h = 2000.0},
    };
    ViewerFeedthrough a;
    a.id = "ft_0001";
    a.in_pin = "ft_0001_in";
    a.out_pin = "ft_0001_out";
    a.in_xy = {0, 100000};
    a.out_xy = {1000000, 100000};
    a.close_violation = true;
    // The route ends at y 200000 although the exit pin is at y 100000, so a drawn route and a
    // straight segment cannot be mistaken for each other.
    a.route_pts = {{0, 100000}, {500000, 100000}, {500000, 200000}, {1000000, 200000}};
    a.relay_chain = {data.components[0], data.components[1]};
    ViewerFeedthrough b;
    b.id = "ft_0002";
    b.in_pin = "ft_0002_in";
    b.out_pin = "ft_0002_out";
    b.in_xy = {0, 400000};
    b.out_xy = {1000000, 400000};
    ViewerFeedthrough c;
    c.id = "ft_0003";
    c.in_pin = "ft_0003_in";
    c.out_pin = "ft_0003_out";
    c.in_xy = {300000, 0};
    c.out_xy = {300000, 500000};
    c.dev_violation = true;
    // This route has just the two pins as its points, so it looks the same drawn as a route or as
    // a straight segment.
    c.route_pts = {{300000, 0}, {300000, 500000}};
    data.feedthroughs = {a, b, c};
    // The maps are built from the data, so this has to come after the components and feedthroughs
    // are filled in.
    maps = build_viewer_maps(data);
  }

  // The request points at the fixture's data and maps and does not own them. The view is the
  // fitted one, which the numbers in the tests rely on.
  DisplayRequest request(DisplayFlags show = {}) const {
    return {.data = &data,
            .maps = &maps,
            .show = show,
            .view = fit_view_to_die(data.die, {900.0, 700.0}),
            .canvas = {900.0, 700.0}};
  }

  const ViewerFeedthrough& ft(int i) const {
    return data.feedthroughs[static_cast<std::size_t>(i)];
  }

  // The fixture's design with `n` feedthroughs made from feedthrough `model` by `vary`
  // (given the copy and its number), and a request over it; `crowded` holds it.
  template <class Vary>
  DisplayRequest crowded_request(int model, int n, Vary vary, DisplayFlags show = {}) {
    // The die and the components are kept, and only the feedthroughs are replaced, so the fitted
    // view stays the same.
    crowded = data;
    crowded.feedthroughs.clear();
    for (int i = 0; i < n; ++i) {
      ViewerFeedthrough copy = ft(model);
      vary(copy, i);
      crowded.feedthroughs.push_back(copy);
    }
    // The maps must describe the same data as the request, so they are built again from the new
    // feedthroughs.
    crowded_maps = build_viewer_maps(crowded);
    DisplayRequest req = request(show);
    // The request now points at the crowded members, so a second call would change the data under
    // a request made earlier.
    req.data = &crowded;
    req.maps = &crowded_maps;
    return req;
  }

  ViewerData data;
  ViewerMaps maps;
  ViewerData crowded;
  ViewerMaps crowded_maps;
};

TEST_F(DisplayListTest, DieOutlineSpansTheFittedDie) {
  const DisplayList list = build_display_list(request());
  const DisplayItem& die = list.items.front();
  EXPECT_EQ(die.kind, ItemKind::Die);
  EXPECT_EQ(die.shape, ItemShape::Rect);
  // Screen y grows downwards, so the top of the die, y 500000, is at 145 and its bottom at 555.
  EXPECT_EQ(box_of(die), (Box{40, 145, 860, 555}));
  EXPECT_EQ(die.colour, 0x334155u);
  EXPECT_EQ(die.width, 1.0F);
  EXPECT_FALSE(die.filled);
  // The die belongs to no feedthrough and no cell, which -1 stands for.
  EXPECT_EQ(die.ft(), -1);
  EXPECT_EQ(die.cell(), -1);
}

TEST_F(DisplayListTest, CellsAreFilledFootprintsInTheColourOfTheMode) {
  DisplayFlags show;
  show.cells = true;
  DisplayRequest req = request(show);
  struct ModeCase {
    std::string_view mode;
    Colour u1, u2, fill;
  };
  // The three cells are a buffer, a flop and an inverter, so the second mode gives the flop one
  // colour and the other two another. A mode that is not known is drawn as uniform.
  const ModeCase cases[] = {
      {"uniform", 0x94a3b8, 0x94a3b8, 0x94a3b8},
      {"combo_vs_flop", 0x2563eb, 0xd97706, 0x2563eb},
      {"cell_type", parse_colour(type_color("BUFX2")), 0xab8b2a, 0x2a8dab},
      {"anything else", 0x94a3b8, 0x94a3b8, 0x94a3b8},
  };
  const CellTypeIndex types = build_cell_type_index(data.components);
  for (const ModeCase& c : cases) {
    // Each mode runs without and with the index of cell types, and the colours must be the same.
    // The cast gives both entries of the list one type, which the loop needs.
    for (const CellTypeIndex* index :
         {static_cast<const CellTypeIndex*>(nullptr), &types}) {
      SCOPED_TRACE(std::string(c.mode) + (index ? " indexed" : ""));
      req.colour_mode = c.mode;
      req.types = index;
      const DisplayList list = build_display_list(req);
      // Cells come before the feedthroughs and so lie under them. The unmarked ft_0002 is left
      // out, as only violators are highlighted.
      ASSERT_THAT(kinds(list), ElementsAre("die", "cell", "cell", "cell", "ftline",
                                           "ftpin", "ftpin", "ftline", "ftpin", "ftpin"));
      const DisplayItem& u1 = list.items[1];
      // The corners are 40 + 100000 x 0.00082 = 122 on the left and 555 - 100000 x 0.00082 = 473
      // at the bottom. A cell thinner than a pixel keeps its true size.
      EXPECT_EQ(box_of(u1),
                (Box{122, r6(555 - 102000 * 0.00082), r6(40 + 100600 * 0.00082), 473}));
      EXPECT_TRUE(u1.filled);
      EXPECT_EQ(u1.width, 0.0F);
      // The number is the cell's index in the components, not its place in the display list.
      EXPECT_EQ(u1.cell(), 0);
      EXPECT_EQ(list.items[3].cell(), 2);
      EXPECT_EQ(u1.colour, c.u1);
      EXPECT_EQ(list.items[2].colour, c.u2);
      EXPECT_EQ(list.items[3].colour, c.fill);
    }
  }
}

TEST_F(DisplayListTest, HighlightsDrawViolatorsInStatusColoursAsStraightSegments) {
  const DisplayList list = build_display_list(request());
  ASSERT_THAT(kinds(list),
              ElementsAre("die", "ftline", "ftpin", "ftpin", "ftline", "ftpin", "ftpin"));
  // These are indices into the feedthroughs, in drawing order; the clean one, index 1, is missing.
  EXPECT_THAT(list.visible_fts, ElementsAre(0, 2));
  const DisplayItem& line = list.items[1];
  EXPECT_EQ(line.shape, ItemShape::Line);
  // ft_0001 has a route with a bend, but while routes are off its line goes straight from pin to
  // pin, both at y 473.
  EXPECT_THAT(rounded_points(list, line), ElementsAre(Pt(40, 473), Pt(860, 473)));
  EXPECT_EQ(line.colour, 0xdc2626u);
  EXPECT_EQ(line.width, 2.0F);
  EXPECT_EQ(line.ft(), 0);
  const DisplayItem& dot = list.items[2];
  EXPECT_EQ(dot.shape, ItemShape::Oval);
  // A highlighted pin dot has a radius of 2.6 pixels around the pin at (40, 473).
  EXPECT_EQ(box_of(dot), (Box{37.4, 470.4, 42.6, 475.6}));
  EXPECT_TRUE(dot.filled);
  EXPECT_EQ(dot.width, 0.0F);
  EXPECT_EQ(dot.colour, 0xdc2626u);
  EXPECT_EQ(dot.ft(), 0);
  EXPECT_EQ(box_of(list.items[3]), (Box{857.4, 470.4, 862.6, 475.6}));
  EXPECT_EQ(list.items[4].colour, 0xea580cu);
  EXPECT_THAT(rounded_points(list, list.items[4]),
              ElementsAre(Pt(286, 555), Pt(286, 145)));
  // With nothing selected there are no overlays, and overlay_begin is the end of the list.
  EXPECT_EQ(list.overlay_begin, list.items.size());
}

TEST_F(DisplayListTest, RoutesAloneDrawEveryFeedthroughInSlateWithSmallDots) {
  const DisplayFlags show{
      .routes = true, .close = false, .dev = false, .backtrack = false};
  const DisplayList list = build_display_list(request(show));
  // With the highlights off and routes on, the clean ft_0002 is drawn too, so there are three
  // groups of a line and its two dots.
  ASSERT_THAT(kinds(list), ElementsAre("die", "ftline", "ftpin", "ftpin", "ftline",
                                       "ftpin", "ftpin", "ftline", "ftpin", "ftpin"));
  EXPECT_THAT(rounded_points(list, list.items[1]),
              ElementsAre(Pt(40, 473), Pt(450, 473), Pt(450, 391), Pt(860, 391)));
  // ft_0002 has no route points, so its line falls back to the straight segment between its pins.
  EXPECT_THAT(rounded_points(list, list.items[4]),
              ElementsAre(Pt(40, 227), Pt(860, 227)));
  EXPECT_THAT(rounded_points(list, list.items[7]),
              ElementsAre(Pt(286, 555), Pt(286, 145)));
  for (const DisplayItem& item : list.items) {
    if (item.kind != ItemKind::Die) {
      EXPECT_EQ(item.colour, 0x64748bu);
    }
  }
  EXPECT_EQ(list.items[1].width, 2.0F);  // violators stay 2 wide in base mode
  EXPECT_EQ(list.items[4].width, 1.0F);
  EXPECT_EQ(list.items[7].width, 2.0F);
  // The dots shrink to a radius of 1.4 pixels around (40, 227).
  EXPECT_EQ(box_of(list.items[5]), (Box{38.6, 225.6, 41.4, 228.4}));
}

TEST_F(DisplayListTest, EveryToggleOffDrawsOnlyTheDieAndTheCells) {
  // Feedthroughs are drawn only for routes, for a highlight or for a selection. With none of
  // these, even the violators are left out.
  DisplayFlags show{.routes = false, .close = false, .dev = false, .backtrack = false};
  EXPECT_THAT(kinds(build_display_list(request(show))), ElementsAre("die"));
  show.cells = true;
  EXPECT_THAT(kinds(build_display_list(request(show))),
              ElementsAre("die", "cell", "cell", "cell"));
}

TEST_F(DisplayListTest, SelectedFeedthroughOverlayWithPinNamesAndIdealLine) {
  DisplayFlags show{.close = false, .dev = false, .backtrack = false, .ideal = true};
  DisplayRequest req = request(show);
  req.selected = &ft(0);
  const DisplayList list = build_display_list(req);
  // Base mode without routes: the selection's own route is drawn, no straight segment.
  ASSERT_THAT(kinds(list), ElementsAre("die", "ftline", "ftpin", "ftpin", "selft",
                                       "selft", "selft", "selft", "selft", "selft"));
  EXPECT_THAT(rounded_points(list, list.items[1]),
              ElementsAre(Pt(40, 473), Pt(450, 473), Pt(450, 391), Pt(860, 391)));
  // The picture is the die, one line and two dots, so the overlays start at 4. The selected
  // feedthrough is in both parts.
  EXPECT_EQ(list.overlay_begin, 4u);
  const DisplayItem& route = list.items[4];
  EXPECT_EQ(route.colour, 0x111827u);
  EXPECT_EQ(route.width, 3.0F);
  EXPECT_EQ(route.ft(), -1);
  EXPECT_THAT(rounded_points(list, route),
              ElementsAre(Pt(40, 473), Pt(450, 473), Pt(450, 391), Pt(860, 391)));
  // The selection's dots have a radius of 4 pixels, so they cover the smaller ones in the picture
  // below.
  EXPECT_EQ(box_of(list.items[5]), (Box{36, 469, 44, 477}));
  EXPECT_TRUE(list.items[5].filled);
  EXPECT_EQ(box_of(list.items[6]), (Box{856, 469, 864, 477}));
  const DisplayItem& in_name = list.items[7];
  EXPECT_EQ(in_name.shape, ItemShape::Text);
  EXPECT_EQ(list.text_of(in_name), "ft_0001_in");
  // Beside the route, not on it: above where it leaves sideways, right of it where it
  // leaves up or down (the route reaches the exit pin's column from above).
  EXPECT_EQ(box_of(in_name), (Box{47, 460, 47, 460}));
  EXPECT_EQ(in_name.font_size, 8);
  EXPECT_EQ(list.text_of(list.items[8]), "ft_0001_out");
  // The exit pin is at (860, 473) and its route comes from straight above, so the name is 11
  // pixels to the right at the same height.
  EXPECT_EQ(box_of(list.items[8]), (Box{871, 473, 871, 473}));
  const DisplayItem& ideal = list.items[9];
  EXPECT_EQ(ideal.colour, 0x94a3b8u);
  EXPECT_EQ(ideal.width, 1.0F);
  EXPECT_EQ(ideal.dash_on, 5);
  EXPECT_EQ(ideal.dash_off, 4);
  // The ideal line joins the two pins directly, whatever way the route takes, and is told from it
  // by its dashes.
  EXPECT_THAT(rounded_points(list, ideal), ElementsAre(Pt(40, 473), Pt(860, 473)));

  // Without the ideal flag and without route points: the straight segment, no dashes.
  req.show.ideal = false;
  req.selected = &ft(1);
  const DisplayList plain = build_display_list(req);
  // Two pin dots stand in the picture with no line, since ft_0002 has no route. The overlay has
  // one line, two dots and two names; the ideal line is gone.
  ASSERT_THAT(kinds(plain), ElementsAre("die", "ftpin", "ftpin", "selft", "selft",
                                        "selft", "selft", "selft"));
  EXPECT_THAT(rounded_points(plain, plain.items[3]),
              ElementsAre(Pt(40, 227), Pt(860, 227)));
}

TEST_F(DisplayListTest, PartsSplitThePictureFromTheOverlays) {
  DisplayFlags show{.cells = true};
  DisplayRequest req = request(show);
  req.selected = &ft(0);
  req.selected_cell = &data.components[0];
  // One list is built whole and then each part alone from the same request, so the parts can be
  // set against the split at overlay_begin.
  const DisplayList all = build_display_list(req);
  req.parts = DisplayParts::Picture;
  const DisplayList picture = build_display_list(req);
  req.parts = DisplayParts::Overlays;
  const DisplayList overlays = build_display_list(req);
  // The picture is everything before the overlays; the overlays are the rest alone.
  EXPECT_EQ(picture.items.size(), all.overlay_begin);
  EXPECT_EQ(picture.overlay_begin, picture.items.size());
  // A list of overlays alone has an empty picture, so its overlays begin at 0.
  EXPECT_EQ(overlays.overlay_begin, 0u);
  EXPECT_EQ(overlays.items.size(), all.items.size() - all.overlay_begin);
  // Feedthroughs count as visible through the picture, so a list of overlays alone reports none,
  // while the picture alone reports the same ones as the whole list.
  EXPECT_THAT(overlays.visible_fts, IsEmpty());
  EXPECT_EQ(picture.visible_fts, all.visible_fts);
  for (std::size_t i = 0; i < overlays.items.size(); ++i) {
    EXPECT_EQ(box_of(overlays.items[i]), box_of(all.items[all.overlay_begin + i]));
  }
}

TEST_F(DisplayListTest, EstimatedItemCountBoundsTheListAndDrawCostCountsLinePixels) {
  for (const DisplayFlags& show :
       {DisplayFlags{}, DisplayFlags{.cells = true, .routes = true, .pinlabels = true},
        DisplayFlags{.close = false, .dev = false, .backtrack = false}}) {
    DisplayRequest req = request(show);
    req.selected = &ft(1);
    const DisplayList list = build_display_list(req);
    // The estimate is an upper bound and need not be exact, so only this direction is checked.
    EXPECT_LE(list.items.size(), estimated_item_count(req));
  }
  // Highlights: ft_0001 (close) 820 pixels wide, ft_0003 (deviation) 410 pixels tall,
  // both 2 pixels wide, plus the die and four pin dots.
  const DisplayList list = build_display_list(request());
  // The 7 counts one for each item: the die, two lines and four dots. The lines then cost extra
  // for the pixels they cover, length times width.
  EXPECT_NEAR(list.draw_cost, 7.0 + (820.0 + 410.0) * 2.0 / LINE_PX_PER_COST, 1e-9);
}

TEST(LineStyleTest, CrowdedLinesTurnThinAndTranslucent) {
  EXPECT_EQ(line_style_for_crowding(0.0), (LineStyle{}));
  // The limit itself still counts as uncrowded, so lines keep their usual style up to and
  // including it.
  EXPECT_EQ(line_style_for_crowding(CROWDED_LINE_COVER), (LineStyle{}));
  // Twice the share: 1 pixel wide, and at the same ink, opaque again.
  EXPECT_EQ(line_style_for_crowding(2 * CROWDED_LINE_COVER),
            (LineStyle{.crowded = true, .alpha = 255}));
  // Thinning from 2 pixels to 1 halves the ink, which leaves four times the limit. The alpha makes
  // up for the rest: 255 / 4, cut to 63.
  EXPECT_EQ(line_style_for_crowding(8 * CROWDED_LINE_COVER),
            (LineStyle{.crowded = true, .alpha = 63}));
  // However dense the lines are, the alpha stops at a minimum, so a single line does not fade
  // away.
  EXPECT_EQ(line_style_for_crowding(100.0),
            (LineStyle{.crowded = true, .alpha = CROWDED_LINE_MIN_ALPHA}));
}

TEST_F(DisplayListTest, ManyOverlappingViolatorsAreDrawnThinTranslucentAndWithSmallDots) {
  // 60 copies of the die-wide close-pair line: 60 x 820 x 2 pixels of ink in 900 x 700.
  DisplayRequest req = crowded_request(
      0, 60, [](ViewerFeedthrough& copy, int i) { copy.id = "ft_" + std::to_string(i); });
  // This points into the crowded data, so it can be set only after crowded_request has filled it.
  req.selected = &crowded.feedthroughs[5];
  const DisplayList list = build_display_list(req);
  // The ink is 60 x 820 x 2 = 98400 pixels on a canvas of 630000, a share of about 0.156. The
  // expected alpha comes from the same rule, so the test holds if the constants change.
  const LineStyle style = line_style_for_crowding(60.0 * 820.0 * 2.0 / (900.0 * 700.0));
  ASSERT_TRUE(style.crowded);
  // Only the picture is thinned. The loop stops before the overlays, which keep their own style.
  for (std::size_t i = 0; i < list.overlay_begin; ++i) {
    const DisplayItem& item = list.items[i];
    if (item.kind == ItemKind::FtLine) {
      EXPECT_EQ(item.width, 1);
      EXPECT_EQ(item.alpha, style.alpha);
    } else if (item.kind == ItemKind::FtPin) {
      // This is the diameter, so crowded dots have the small radius of 1.4 and not 2.6.
      EXPECT_NEAR(item.x1 - item.x0, 2.8, 1e-9);
    }
  }
  // The selection stands out: opaque, 3 pixels wide, on top.
  EXPECT_EQ(list.items[list.overlay_begin].kind, ItemKind::SelFt);
  EXPECT_EQ(list.items[list.overlay_begin].width, 3);
  EXPECT_EQ(list.items[list.overlay_begin].alpha, 255);
  // A few lines stay as they were.
  const DisplayList few = build_display_list(request());
  EXPECT_EQ(few.items[1].width, 2);
  EXPECT_EQ(few.items[1].alpha, 255);
}

TEST_F(DisplayListTest, SelectedCellHasADashedOutlineAndItsRoleLabel) {
  DisplayRequest req = request();
  // One flop and one combinational cell, as the label takes its role from the cell's flop flag.
  for (const auto& [index, label] :
       {std::pair{1, "DFFX1 (flop)"}, {2, "INVX1 (combo)"}}) {
    SCOPED_TRACE(label);
    req.selected_cell = &data.components[static_cast<std::size_t>(index)];
    const DisplayList list = build_display_list(req);
    // The outline and then its label are the last two items of the list.
    const DisplayItem& outline = list.items[list.items.size() - 2];
    const DisplayItem& text = list.items.back();
    EXPECT_EQ(outline.kind, ItemKind::SelCell);
    EXPECT_EQ(outline.colour, 0xd97706u);
    EXPECT_EQ(outline.width, 2.0F);
    EXPECT_FALSE(outline.filled);
    EXPECT_EQ(outline.dash_on, 4);
    EXPECT_EQ(outline.dash_off, 3);
    EXPECT_EQ(text.kind, ItemKind::SelCell);
    EXPECT_EQ(list.text_of(text), label);
    EXPECT_EQ(text.colour, 0xd97706u);
    EXPECT_EQ(text.font_size, 8);
    EXPECT_DOUBLE_EQ(text.x0, outline.x0);  // 2 left of the cell = the grown outline
    // The outline is grown by 2 pixels, so adding 2 gives the top of the cell, and the label
    // stands 10 pixels above that.
    EXPECT_NEAR(text.y0, outline.y0 + 2 - 10, 1e-9);
  }
  // u2 spans x 204 .. 205.64 and y 471.36 .. 473 on screen.
  req.selected_cell = &data.components[1];
  const DisplayList list = build_display_list(req);
  EXPECT_EQ(box_of(list.items[list.items.size() - 2]), (Box{202, 469.36, 207.64, 475}));
}

TEST_F(DisplayListTest, ConsoleSelectionOverlayForEachKindOfReference) {
  DisplayRequest req = request();
  // Six of the ten references draw something. The name without a prefix, the unknown cell and
  // port, and a net number beyond the chain are passed over.
  const std::vector<std::string> selection = {
      "cell:u2",          "port:ft_0002_out", "ft:ft_0001", "net:ft_0001_net1",
      "net:ft_0001_net2", "net:ft_0002_net0", "u1",         "cell:nothing",
      "net:ft_0001_net9", "port:nothing"};
  req.tcl_selection = selection;
  const DisplayList list = build_display_list(req);
  std::vector<const DisplayItem*> overlay;
  for (std::size_t i = list.overlay_begin; i < list.items.size(); ++i) {
    overlay.push_back(&list.items[i]);
    EXPECT_EQ(list.items[i].kind, ItemKind::TclSel);
    EXPECT_EQ(list.items[i].colour, 0x0891b2u);
  }
  // The shapes follow the order of the selection, which the numbered checks below rely on.
  ASSERT_EQ(overlay.size(), 6u);
  EXPECT_EQ(overlay[0]->shape, ItemShape::Rect);
  // The rectangle is the cell grown by 3 pixels on each side, one more than the outline of a
  // selected cell, so the two do not hide each other.
  EXPECT_EQ(box_of(*overlay[0]), (Box{201, 468.36, 208.64, 476}));
  EXPECT_EQ(overlay[0]->width, 2.0F);
  EXPECT_FALSE(overlay[0]->filled);
  EXPECT_EQ(overlay[1]->shape, ItemShape::Oval);
  // The ring has a radius of 6 pixels around the exit pin at (860, 227).
  EXPECT_EQ(box_of(*overlay[1]), (Box{854, 221, 866, 233}));
  EXPECT_EQ(overlay[1]->width, 2.0F);
  EXPECT_FALSE(overlay[1]->filled);
  EXPECT_THAT(rounded_points(list, *overlay[2]),
              ElementsAre(Pt(40, 473), Pt(450, 473), Pt(450, 391), Pt(860, 391)));
  EXPECT_EQ(overlay[2]->width, 2.0F);
  EXPECT_EQ(overlay[2]->dash_on, 3);
  EXPECT_EQ(overlay[2]->dash_off, 2);
  // Hop 1: centre of u1 (122.246, 472.18) to centre of u2 (204.82, 472.18).
  EXPECT_THAT(rounded_points(list, *overlay[3]),
              ElementsAre(Pt(r6(40 + 100300 * 0.00082), r6(555 - 101000 * 0.00082)),
                          Pt(r6(40 + 201000 * 0.00082), r6(555 - 101000 * 0.00082))));
  EXPECT_EQ(overlay[3]->width, 3.0F);
  EXPECT_EQ(overlay[3]->dash_on, 0);
  // Hop 2: centre of u2 to the exit pin.
  EXPECT_THAT(rounded_points(list, *overlay[4]),
              ElementsAre(Pt(r6(40 + 201000 * 0.00082), r6(555 - 101000 * 0.00082)),
                          Pt(860, 473)));
  // A direct feedthrough's only hop runs pin to pin.
  EXPECT_THAT(rounded_points(list, *overlay[5]), ElementsAre(Pt(40, 227), Pt(860, 227)));
}

TEST_F(DisplayListTest, PinLabelsFromPointSixPixelsPerMicronWithinTheMargins) {
  DisplayFlags show{.close = false, .dev = false, .backtrack = false, .pinlabels = true};
  DisplayRequest req = request(show);
  // At the fit (0.82 pixels per micron) every pin is labelled, drawn or not.
  DisplayList list = build_display_list(req);
  // The die and two labels for each of the three feedthroughs make 7. No lines or dots are drawn,
  // so the labels do not depend on them.
  ASSERT_EQ(list.items.size(), 7u);
  EXPECT_EQ(list.items[1].kind, ItemKind::PinLabel);
  EXPECT_EQ(list.text_of(list.items[1]), "ft_0001_in");
  // The label is 5 pixels right of the pin at (40, 473) and 9 above it.
  EXPECT_EQ(box_of(list.items[1]), (Box{45, 464, 45, 464}));
  EXPECT_EQ(list.items[1].font_size, 7);
  EXPECT_EQ(list.items[1].colour, 0x334155u);
  EXPECT_EQ(list.text_of(list.items[6]), "ft_0003_out");

  // Below 0.6 pixels per micron: none.
  req.view = {.scale = 0.00059, .ox = 40.0, .oy = 555.0};
  // At 0.59 pixels per micron the labels are gone and just the die is left.
  EXPECT_EQ(build_display_list(req).items.size(), 1u);

  // One pixel per micron, entry pins 30 pixels left of the canvas: labelled; 50: not.
  struct MarginCase {
    double ox, oy;
    std::vector<std::string> labels;
  };
  // At this scale screen x is ox + x / 1000. With ox -30 the west pins are at -30 and still count,
  // while the east ones, at 970, are 70 pixels past the right edge and do not. In the fourth case
  // ft_0002's exit pin is at y 1120 - 400 = 720, and ft_0001's at 1020 is too far down.
  const MarginCase cases[] = {
      {-30.0, 700.0, {"ft_0001_in", "ft_0002_in", "ft_0003_in", "ft_0003_out"}},
      {-50.0, 700.0, {"ft_0003_in", "ft_0003_out"}},
      {-1000.0, 600.0, {"ft_0001_out", "ft_0002_out"}},
      // ft_0002's exit pin 20 pixels below the canvas still counts, 21 does not.
      {-1000.0, 1120.0, {"ft_0002_out"}},
      {-1000.0, 1121.0, {}},
  };
  for (const MarginCase& c : cases) {
    SCOPED_TRACE(c.ox);
    req.view = {.scale = 0.001, .ox = c.ox, .oy = c.oy};
    list = build_display_list(req);
    std::vector<std::string> labels;
    for (const DisplayItem& item : list.items) {
      if (item.kind == ItemKind::PinLabel) {
        labels.push_back(list.text_of(item));
      }
    }
    // The order is compared too, so labels must follow the feedthroughs, entry pin before exit
    // pin.
    EXPECT_EQ(labels, c.labels);
  }
}

TEST_F(DisplayListTest, CrowdedPinLabelsKeepOneLabelPerSlot) {
  // 40 entry pins 1 um apart on the west edge: at 1 pixel per micron, one label in
  // each 10-pixel slot of the column.
  DisplayRequest req = crowded_request(
      1, 40,
      [](ViewerFeedthrough& copy, int i) {
        copy.id = "p" + std::to_string(i);
        copy.in_pin = copy.id + "_in";
        copy.in_xy = {0, 200000 + 1000 * i};
        copy.out_xy = {1000000, 200000 + 1000 * i};
      },
      DisplayFlags{.pinlabels = true});
  // The entry pins are at x 100 and at y from 300 up to 261, one pixel apart, so without thinning
  // their names would cover each other.
  req.view = {.scale = 0.001, .ox = 100.0, .oy = 500.0};
  const DisplayList list = build_display_list(req);
  std::vector<double> ys;
  for (const DisplayItem& item : list.items) {
    // Keeps only the entry pins' column; the exit pins are 1000 pixels further right.
    if (item.kind == ItemKind::PinLabel && item.x0 < 200.0) {
      ys.push_back(item.y0);
    }
  }
  // The pins span 40 pixels: at most 3 labels, no two closer than a slot.
  ASSERT_FALSE(ys.empty());
  EXPECT_LE(ys.size(), 3u);
  for (std::size_t i = 1; i < ys.size(); ++i) {
    EXPECT_GE(std::abs(ys[i] - ys[i - 1]), 10.0);
  }
}

TEST_F(DisplayListTest, MappingFollowsPanAndZoomOfTheView) {
  DisplayFlags show;
  show.cells = true;
  const DisplayRequest drawn = request(show);
  const DisplayList list = build_display_list(drawn);
  // A pan and two zooms about different points are chained, so the mapping has to combine scale
  // and shift correctly.
  ViewTransform current = pan_view(drawn.view, 15.0, -7.0);
  current = zoom_view_at(current, 300.0, 200.0, WHEEL_ZOOM_IN);
  current = zoom_view_at(current, 10.0, 600.0, BUTTON_ZOOM_OUT);
  DisplayRequest fresh = drawn;
  fresh.view = current;
  const DisplayList redrawn = build_display_list(fresh);
  // Maps from the view the list was built in to the current one. The result must match a list
  // built afresh in that view.
  const ViewMapping mapping = view_mapping(list.view, current);
  ASSERT_EQ(list.items.size(), redrawn.items.size());
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    // Only rectangles are compared, here the die and the cells, as their corners come straight
    // from design coordinates.
    if (list.items[i].shape != ItemShape::Rect) {
      continue;
    }
    const RealPoint a = mapping.apply({list.items[i].x0, list.items[i].y0});
    const RealPoint b = mapping.apply({list.items[i].x1, list.items[i].y1});
    EXPECT_NEAR(a.x, redrawn.items[i].x0, 1e-9);
    EXPECT_NEAR(a.y, redrawn.items[i].y0, 1e-9);
    EXPECT_NEAR(b.x, redrawn.items[i].x1, 1e-9);
    EXPECT_NEAR(b.y, redrawn.items[i].y1, 1e-9);
  }
  // Undoing the mapping must give the point back, also for one outside the canvas.
  const RealPoint back = mapping.invert(mapping.apply({12.5, -3.0}));
  EXPECT_NEAR(back.x, 12.5, 1e-9);
  EXPECT_NEAR(back.y, -3.0, 1e-9);
}

TEST_F(DisplayListTest, ClickPicksDrawnFeedthroughsOverCells) {
  DisplayFlags show;
  show.cells = true;
  DisplayRequest req = request(show);
  const DisplayList list = build_display_list(req);
  // The grid is an index over this one list; it has to be used with that list and built again for
  // another.
  const PickGrid grid(list);
  // u1 lies under ft_0001's segment at y 473: the feedthrough wins.
  EXPECT_EQ(pick_at(list, grid, req.view, 122.2, 472.0), (PickResult{.ft = 0}));
  // 8 pixels from the line still reaches it; 11 does not (half its width is 1).
  EXPECT_EQ(pick_at(list, grid, req.view, 600.0, 481.0), (PickResult{.ft = 0}));
  EXPECT_EQ(pick_at(list, grid, req.view, 600.0, 484.0), PickResult{});
  // The filler cell alone; empty space; the hidden ft_0002.
  EXPECT_EQ(pick_at(list, grid, req.view, 450.3, 348.0), (PickResult{.cell = 2}));
  EXPECT_EQ(pick_at(list, grid, req.view, 700.0, 300.0), PickResult{});
  EXPECT_EQ(pick_at(list, grid, req.view, 600.0, 227.0), PickResult{});

  // After zooming in without a redraw, the scaled items are still found.
  const ViewTransform zoomed = zoom_view_at(req.view, 450.0, 350.0, 4.0);
  // The centre of the filler cell in the new view. The list and the grid are still those of the
  // old view.
  const RealPoint fill = w2s(500200, 251000, zoomed);
  EXPECT_EQ(pick_at(list, grid, zoomed, fill.x, fill.y), (PickResult{.cell = 2}));
  // At this zoom the cell is about 1.3 pixels wide, so 9 pixels from its centre is about 8.3
  // beyond its edge, out of reach.
  EXPECT_EQ(pick_at(list, grid, zoomed, fill.x + 9.0, fill.y), PickResult{});

  // Cells hidden: nothing to pick there.
  req.show.cells = false;
  const DisplayList no_cells = build_display_list(req);
  EXPECT_EQ(pick_at(no_cells, PickGrid(no_cells), req.view, 450.3, 348.0), PickResult{});
  // The overlays and the die map to nothing.
  req.selected = &ft(1);
  const DisplayList selected = build_display_list(req);
  // ft_0002 is clean and was not found above. Selecting it adds it to the picture, and it is that
  // line which is hit, not the overlay on top.
  EXPECT_EQ(pick_at(selected, PickGrid(selected), req.view, 600.0, 227.0),
            (PickResult{.ft = 1}));
  // This point is on the die's left outline.
  EXPECT_EQ(pick_at(selected, PickGrid(selected), req.view, 40.0, 300.0), PickResult{});
}

TEST_F(DisplayListTest,
       RightClickGivesTheNearestPortWithinTwelvePixelsElseTheFeedthrough) {
  const ViewTransform view = request().view;
  EXPECT_EQ(nearest_port_or_ft_ref(ft(0), view, 50.0, 473.0), "port:ft_0001_in");
  // Exactly 12 pixels below the pin still gives the port; at 13, in the next check, the whole
  // feedthrough is named.
  EXPECT_EQ(nearest_port_or_ft_ref(ft(0), view, 40.0, 485.0), "port:ft_0001_in");
  EXPECT_EQ(nearest_port_or_ft_ref(ft(0), view, 40.0, 486.0), "ft:ft_0001");
  EXPECT_EQ(nearest_port_or_ft_ref(ft(0), view, 855.0, 473.0), "port:ft_0001_out");
  EXPECT_EQ(nearest_port_or_ft_ref(ft(0), view, 450.0, 473.0), "ft:ft_0001");
  // A tie between two pins within reach goes to the entry pin.
  ViewerFeedthrough near = ft(0);
  near.out_xy = {10000, 100000};  // 8.2 pixels right of the entry pin
  // The click is 4.1 pixels from either pin, half of the 8.2 between them.
  EXPECT_EQ(nearest_port_or_ft_ref(near, view, 44.1, 473.0), "port:ft_0001_in");
}

TEST(PickGridTest, LongDiagonalLinesAreFoundAlongTheirLengthOnly) {
  DisplayList list;
  // With this view screen and design coordinates are the same, apart from the direction of y.
  list.view = {.scale = 1.0, .ox = 0.0, .oy = 0.0};
  list.points = {{0, 0}, {2000, 1000}};
  DisplayItem line;
  line.kind = ItemKind::FtLine;
  line.shape = ItemShape::Line;
  line.point_count = 2;
  // The item's corners give the box around its points; the top left one stays at the origin.
  line.x1 = 2000;
  line.y1 = 1000;
  line.width = 1;
  line.ref = 0;
  list.items = {line};
  const PickGrid grid(list);
  EXPECT_LT(grid.entry_count(), 400u);  // far fewer than the cells of its bounding box
  // At x 1000 the line is at y 500, so the click is 5 pixels below it, less than that measured
  // across the slope.
  EXPECT_EQ(pick_at(list, grid, list.view, 1000.0, 505.0), (PickResult{.ft = 0}));
  // This point is inside the line's bounding box but 200 pixels below the line, so the box alone
  // must not count as a hit.
  EXPECT_EQ(pick_at(list, grid, list.view, 1000.0, 700.0), PickResult{});
  // Near the end of the line and 5 pixels below its bounding box, so the reach must also hold
  // outside the box.
  EXPECT_EQ(pick_at(list, grid, list.view, 1999.0, 1005.0), (PickResult{.ft = 0}));
  // A grid made without a list can be asked too and has nothing to offer.
  EXPECT_THAT(PickGrid().candidates(0, 0, 10, 10), IsEmpty());
}

}  // namespace
}  // namespace tavrin
