/*
 * Checks the arithmetic behind the viewer's canvas: fitting, zooming, panning and centring, the
 * ruler and readout texts, and telling a click from a drag. A ViewTransform carries the state from
 * step to step: screen x is ox + x * scale and screen y is oy - y * scale, so world y grows
 * upward. Several tests fit one die first and hand that transform to the function under test. A
 * DragGesture holds its own state and has to be pressed before its motions yield steps.
 */
#include "viewer/canvas_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

constexpr CanvasSize CANVAS{900.0, 700.0};
// Corners are in DBU; at 1000 DBU per micron the die measures 1000 by 500 um.
constexpr ViewerDie DIE_1000_BY_500{
    .x0 = 0, .y0 = 0, .x1 = 1000000, .y1 = 500000, .units = 1000};

// Pulls out the label texts in tick order, so that a whole ruler can be compared at once.
std::vector<std::string> labels(const std::vector<RulerTick>& ticks) {
  std::vector<std::string> out;
  for (const RulerTick& tick : ticks) {
    out.push_back(tick.label);
  }
  return out;
}

TEST(CanvasViewTest, UnlaidCanvasCountsAsNineHundredBySevenHundred) {
  // A canvas of 1.0 by 0.0 is replaced as a pair, width and height together, whereas 1.5 by 2.0 is
  // kept as it is.
  EXPECT_EQ(effective_canvas_size(1.0, 0.0), (CanvasSize{900.0, 700.0}));
  EXPECT_EQ(effective_canvas_size(1.5, 2.0), (CanvasSize{1.5, 2.0}));
}

TEST(CanvasViewTest, FitsTheDieWithFortyPixelsOfPadding) {
  const ViewTransform view = fit_view_to_die(DIE_1000_BY_500, CANVAS);
  // Padding leaves 820 by 620 pixels. The width allows 820 / 1000000 = 0.00082 and the height 620
  // / 500000 = 0.00124; the smaller wins so that both sides fit. The die is then 410 pixels high,
  // centred from y = 145 to 555, and its lower edge gives oy.
  EXPECT_DOUBLE_EQ(view.scale, 0.00082);
  EXPECT_DOUBLE_EQ(view.ox, 40.0);
  EXPECT_DOUBLE_EQ(view.oy, 555.0);
  EXPECT_EQ(zoom_label(view.scale, view.scale), "100%");
}

TEST(CanvasViewTest, RulersCountMicronsOfTheVisibleRange) {
  const ViewTransform view = fit_view_to_die(DIE_1000_BY_500, CANVAS);
  const RulerMarks marks = ruler_marks(view, CANVAS, 1000);
  // The visible x range is about -48.8 to 1048.8 um. A tenth of that span is near 110, which
  // rounds up to a step of 200, so the first tick inside the range is 0.
  EXPECT_THAT(labels(marks.horizontal),
              testing::ElementsAre("0", "200", "400", "600", "800", "1000"));
  EXPECT_NEAR(marks.horizontal.front().pos, 40.0, 1e-9);
  EXPECT_NEAR(marks.horizontal.back().pos, 860.0, 1e-9);
  // Vertical: about 11 ticks over -176.8 .. 676.8 um, growing upward from y = 700.
  EXPECT_THAT(labels(marks.vertical), testing::ElementsAre("-100", "0", "100", "200",
                                                           "300", "400", "500", "600"));
  // Tick 1 is world 0, at oy. Tick 6 is 500 um, which lies 500000 * 0.00082 = 410 pixels higher,
  // at 145.
  EXPECT_NEAR(marks.vertical[1].pos, 555.0, 1e-9);
  EXPECT_NEAR(marks.vertical[6].pos, 145.0, 1e-9);

  // At 2000 DBU per micron the same view spans half as many microns.
  EXPECT_EQ(ruler_marks(view, CANVAS, 2000).horizontal.back().label, "500");
}

// The texts follow the %g form of printf: six significant digits, no trailing zeros, and an
// exponent from 1e6 upward or below 1e-4. Negative zero needs its own handling, since %g would
// print "-0".
TEST(CanvasViewTest, RulerLabelsUseTheGeneralNumberForm) {
  EXPECT_EQ(format_ruler_value(1500.0), "1500");
  EXPECT_EQ(format_ruler_value(0.5), "0.5");
  EXPECT_EQ(format_ruler_value(-20.0), "-20");
  EXPECT_EQ(format_ruler_value(1e6), "1e+06");
  EXPECT_EQ(format_ruler_value(0.00001), "1e-05");
  EXPECT_EQ(format_ruler_value(-0.0), "0");
}

TEST(CanvasViewTest, ReadoutShowsMicronsRightAligned) {
  const ViewTransform view{.scale = 0.01, .ox = 0.0, .oy = 100.0};
  // World x = 3000 DBU at 2000 DBU per micron; world y = 0.
  EXPECT_EQ(cursor_readout(view, 30.0, 100.0, 2000), "X:     1.500 um   Y:     0.000 um");
  // Zero units count as 1000 DBU per micron: -12345 / 0.01 = -1234500 DBU, or -1234.5 um. Numbers
  // are padded to nine characters, so the text keeps its width as the pointer moves.
  EXPECT_EQ(cursor_readout(view, -12345.0, 0.0, 0), "X: -1234.500 um   Y:    10.000 um");
  EXPECT_EQ(NO_READOUT, "X: --          Y: --");
}

// The label is the scale relative to a base scale. A missing or zero base gives no ratio, so
// dashes appear instead of a division by zero.
TEST(CanvasViewTest, ZoomLabelWithoutBaseScaleIsDashes) {
  EXPECT_EQ(zoom_label(2.0, std::nullopt), "--");
  EXPECT_EQ(zoom_label(2.0, 0.0), "--");
  EXPECT_EQ(zoom_label(0.00082 * 1.25, 0.00082), "125%");
}

// Zooming multiplies the scale and shifts the origin so that the world point below the pointer
// stays put. Both conversions use the same screen position, once before and once after the zoom.
TEST(CanvasViewTest, ZoomKeepsTheWorldPointUnderThePointer) {
  const ViewTransform view = fit_view_to_die(DIE_1000_BY_500, CANVAS);
  const RealPoint before = s2w(123.0, 456.0, view);
  for (double factor : {WHEEL_ZOOM_IN, WHEEL_ZOOM_OUT, BUTTON_ZOOM_IN, BUTTON_ZOOM_OUT}) {
    SCOPED_TRACE(factor);
    const ViewTransform zoomed = zoom_view_at(view, 123.0, 456.0, factor);
    const RealPoint after = s2w(123.0, 456.0, zoomed);
    EXPECT_NEAR(after.x, before.x, 1e-6);
    EXPECT_NEAR(after.y, before.y, 1e-6);
    EXPECT_DOUBLE_EQ(zoomed.scale, view.scale * factor);
  }
  // The button factors are reciprocal, so in and out restores the scale. The wheel factors are
  // not: their product is 0.9968, and one step in and out leaves the view 0.32 percent smaller.
  const ViewTransform in_out = zoom_view_at(zoom_view_at(view, 450, 350, BUTTON_ZOOM_IN),
                                            450, 350, BUTTON_ZOOM_OUT);
  EXPECT_DOUBLE_EQ(in_out.scale, view.scale);
  const ViewTransform wheel =
      zoom_view_at(zoom_view_at(view, 10, 10, WHEEL_ZOOM_IN), 10, 10, WHEEL_ZOOM_OUT);
  EXPECT_DOUBLE_EQ(wheel.scale / view.scale, 0.9968);
}

// Pan distances are screen pixels and are added to the origin directly, whatever the scale is.
TEST(CanvasViewTest, PanMovesTheOrigin) {
  const ViewTransform view{.scale = 2.0, .ox = 10.0, .oy = 20.0};
  const ViewTransform moved = pan_view(view, 3.0, -4.0);
  EXPECT_EQ(moved.scale, 2.0);
  EXPECT_EQ(moved.ox, 13.0);
  EXPECT_EQ(moved.oy, 16.0);
}

TEST(CanvasViewTest, CentringZoomsInToTwelvePercentOfTheDieAtLeast) {
  const ViewTransform fitted = fit_view_to_die(DIE_1000_BY_500, CANVAS);
  const ViewTransform centred = center_view_on(fitted, 250000, 100000, CANVAS, 1000000);
  // Twelve percent of 1000000 DBU is 120000 DBU, which must fill the 900 pixel width. That gives
  // 0.0075, more than the fitted 0.00082, so the view zooms in.
  EXPECT_DOUBLE_EQ(centred.scale, 900.0 / 120000.0);
  const RealPoint at = w2s(250000, 100000, centred);
  EXPECT_NEAR(at.x, 450.0, 1e-9);
  EXPECT_NEAR(at.y, 350.0, 1e-9);
  // A larger scale is kept; a die without width keeps the scale.
  const ViewTransform close{.scale = 1.0, .ox = 0.0, .oy = 0.0};
  EXPECT_EQ(center_view_on(close, 0, 0, CANVAS, 1000000).scale, 1.0);
  EXPECT_EQ(center_view_on(close, 0, 0, CANVAS, 0).scale, 1.0);
}

TEST(CanvasViewTest, FitToFeedthroughGrowsItsBoxByTwentyPercentOrTwentyFiveMicrons) {
  ViewerFeedthrough ft;
  ft.in_xy = {0, 100000};
  ft.out_xy = {1000000, 100000};
  // Pins only: 1000 um wide (margin 200 um), 0 high (margin 25 um).
  ViewTransform view = fit_view_to_feedthrough(ft, 1000, CANVAS);
  // The width with margins is 1000000 + 2 * 200000 DBU. The height of 50000 DBU would allow a far
  // larger scale, so the width decides.
  EXPECT_DOUBLE_EQ(view.scale, 820.0 / 1400000.0);
  EXPECT_NEAR(w2s(500000, 100000, view).x, 450.0, 1e-9);
  EXPECT_NEAR(w2s(500000, 100000, view).y, 350.0, 1e-9);
  // Route points take over from the pins; at 2000 DBU per micron 25 um is 50000 DBU.
  ft.route_pts = {{0, 0}, {0, 10000}};
  view = fit_view_to_feedthrough(ft, 2000, CANVAS);
  // The box is now 0 by 10000 DBU. Twenty percent of that is below the 50000 DBU minimum, so it
  // grows to 100000 by 110000 and the height decides.
  EXPECT_DOUBLE_EQ(view.scale, 620.0 / 110000.0);
}

struct GestureCase {
  const char* name;
  std::vector<RealPoint> motions;  // pointer positions after a press at (100, 100)
  bool click;
  RealPoint panned;  // sum of the steps
  friend void PrintTo(const GestureCase& c, std::ostream* os) { *os << c.name; }
};

class DragGestureTest : public testing::TestWithParam<GestureCase> {};

// Motion returns the distance from the previous pointer position, not from the press, and the
// caller sums these steps to pan. Whether release reports a click depends on the length of single
// steps, not on the total travelled.
TEST_P(DragGestureTest, StepsPanAndLongStepsMakeADrag) {
  DragGesture gesture;
  gesture.press(100.0, 100.0);
  RealPoint panned;
  for (const RealPoint& p : GetParam().motions) {
    const std::optional<RealPoint> step = gesture.motion(p.x, p.y);
    ASSERT_TRUE(step.has_value());
    panned.x += step->x;
    panned.y += step->y;
  }
  EXPECT_EQ(panned.x, GetParam().panned.x);
  EXPECT_EQ(panned.y, GetParam().panned.y);
  EXPECT_EQ(gesture.release(), GetParam().click);
  // Release ends the gesture: later motion yields no step, and a second release is not a click.
  EXPECT_FALSE(gesture.active());
  EXPECT_FALSE(gesture.motion(1.0, 1.0).has_value());
  EXPECT_FALSE(gesture.release());
}

// TwoPixelStepsOnly travels 6 pixels on each axis and is still a click, because no single step is
// long. SlowThenFast has one step of 9 pixels, from 101 to 110; the short step after it does not
// turn the drag back into a click.
const GestureCase GESTURE_CASES[] = {
    {"PressAndRelease", {}, true, {0, 0}},
    {"ThreePixelStep", {{103, 100}}, false, {3, 0}},
    {"TwoPixelStepsOnly", {{102, 98}, {104, 96}, {106, 94}}, true, {6, -6}},
    {"OnePixelStepsFarAway",
     {{101, 100}, {102, 100}, {103, 100}, {104, 101}},
     true,
     {4, 1}},
    {"SlowThenFast", {{101, 100}, {110, 100}, {111, 100}}, false, {11, 0}},
};

INSTANTIATE_TEST_SUITE_P(CanvasView,
                         DragGestureTest,
                         testing::ValuesIn(GESTURE_CASES),
                         [](const testing::TestParamInfo<GestureCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tavrin
