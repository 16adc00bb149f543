#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/def_canvas_logic.h"
#include "viewer/viewer_data.h"

namespace tavrin {

// The view operations of the DEF viewer canvas, display-free: fitting, zooming about a
// point, panning, centring, the zoom label, the rulers, the cursor readout and the
// press/motion/release gesture. Views map world DBU to canvas pixels (see
// ViewTransform).

// Padding around a fitted box, in pixels.
inline constexpr double FIT_PAD_PX = 40.0;
// Zoom factors of the mouse wheel and of the "+" and "−" buttons.
inline constexpr double WHEEL_ZOOM_IN = 1.12;
inline constexpr double WHEEL_ZOOM_OUT = 0.89;
inline constexpr double BUTTON_ZOOM_IN = 1.25;
inline constexpr double BUTTON_ZOOM_OUT = 0.8;
// A motion step longer than this many pixels on either axis turns a press into a drag.
inline constexpr double DRAG_STEP_PX = 2.0;
// Ruler geometry in pixels: the horizontal ruler's height and the vertical ruler's width.
inline constexpr double RULER_HEIGHT_PX = 22.0;
inline constexpr double RULER_WIDTH_PX = 54.0;
// The readout text while no position is shown.
inline constexpr std::string_view NO_READOUT = "X: --          Y: --";

// The keys of the picture (it takes the keyboard focus when clicked), as listed in its
// help: which keys, and what they do.
struct KeyBinding {
  std::string_view keys{};
  std::string_view action{};
};
inline constexpr KeyBinding KEY_BINDINGS[] = {
    {"F or Home", "fit the die"},
    {"Arrow keys", "pan by a tenth of the view"},
    {"Z or +", "zoom in about the centre"},
    {"Shift+Z or -", "zoom out about the centre"},
    {"Ctrl+F", "search a feedthrough"},
    {"Esc", "clear the selection"},
    {"Wheel", "zoom about the pointer"},
    {"Left or middle drag", "pan"},
    {"Click / right click", "select / commands"},
};
// The share of the view one arrow key pans.
inline constexpr double ARROW_PAN_SHARE = 0.1;

// The key help: one "{keys}: {action}" line per binding.
std::string key_help_text();

// The picture's text while no design is loaded.
inline constexpr std::string_view EMPTY_CANVAS_TEXT =
    "No design loaded. Pick a placed and/or routed DEF in RUN CHECKS above and click "
    "Run Checks: the die, its pins and the violations appear here.";

// A canvas size in pixels.
struct CanvasSize {
  double width = 0.0;
  double height = 0.0;

  bool operator==(const CanvasSize&) const = default;
};

// The canvas size to compute with: a width of 1 or less (not laid out yet) becomes 900
// and a height of 1 or less becomes 700.
CanvasSize effective_canvas_size(double width, double height);

// The view that fits the die into the canvas with 40 pixels of padding.
ViewTransform fit_view_to_die(const ViewerDie& die, CanvasSize canvas);

// The view that fits a feedthrough: its route points (at least 2) or else its two pins,
// their bounding box grown on each side by max(20 % of its extent, 25 microns) per
// axis, fitted with 40 pixels of padding. `units` is DBU per micron.
ViewTransform fit_view_to_feedthrough(const ViewerFeedthrough& ft,
                                      long long units,
                                      CanvasSize canvas);

// The view scaled by `factor` about the screen point (sx, sy): the world point under
// it stays under it. No bound on the scale.
ViewTransform zoom_view_at(const ViewTransform& view,
                           double sx,
                           double sy,
                           double factor);

// The view moved by (dx, dy) pixels.
ViewTransform pan_view(const ViewTransform& view, double dx, double dy);

// The view with the world point (x, y) on the canvas centre, zoomed in to at least the
// scale at which the canvas spans 12 % of the die width (a larger scale is kept). A die
// without width keeps the current scale.
ViewTransform center_view_on(const ViewTransform& view,
                             double x,
                             double y,
                             CanvasSize canvas,
                             double die_width_dbu);

// "--" without a base scale (or a base scale of 0); else scale / base * 100 with no
// decimals and "%" ("100%").
std::string zoom_label(double scale, std::optional<double> base_scale);

// A ruler number in the general form: at most 6 significant digits, trailing zeros and
// point dropped, exponent form below 1e-4 or from 1e6 (1500 -> "1500", -20 -> "-20").
std::string format_ruler_value(double value);

// One tick of a ruler: its position along the ruler in pixels and its label.
struct RulerTick {
  double pos = 0.0;
  std::string label{};

  bool operator==(const RulerTick&) const = default;
};

// The ticks of both rulers for the visible range of the view, in microns of `units`
// DBU. Horizontal: x = (v - lo) * pixels per micron, about max(2, w / 90) ticks.
// Vertical: y = h - (v - lo) * pixels per micron (values grow upward), about
// max(2, h / 60) ticks.
struct RulerMarks {
  std::vector<RulerTick> horizontal{};
  std::vector<RulerTick> vertical{};
};
RulerMarks ruler_marks(const ViewTransform& view, CanvasSize canvas, long long units);

// "X: " + x + " um   Y: " + y + " um" for the world point under (sx, sy) in microns,
// each number right-aligned in 9 characters with 3 decimals.
std::string cursor_readout(const ViewTransform& view,
                           double sx,
                           double sy,
                           long long units);

// The left-button gesture: a press, motion steps and a release. A step longer than 2
// pixels on either axis marks the gesture as a drag; every step pans, drag or not. A
// release of a gesture that never became a drag is a click.
class DragGesture {
 public:
  // Records the press point; the gesture is not a drag yet.
  void press(double x, double y);
  // The step since the last recorded position (the press point at first), or nullopt
  // when no gesture is under way; records the new position.
  std::optional<RealPoint> motion(double x, double y);
  // True when the gesture was a click (pressed and not dragged); forgets the gesture.
  bool release();
  bool active() const { return last_.has_value(); }
  bool dragged() const { return dragged_; }

 private:
  std::optional<RealPoint> last_{};
  bool dragged_ = false;
};

}  // namespace tavrin
