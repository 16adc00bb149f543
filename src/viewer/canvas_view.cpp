/*
 * Derives views from a die, a feedthrough or an earlier view, and derives ruler ticks, a zoom
 * label and a cursor readout from a view. The view functions change nothing in place: each returns
 * a new ViewTransform for the caller to keep and pass on. World y grows upward while screen y
 * grows downward, so a world y enters an offset with the opposite sign to a world x. Only
 * DragGesture keeps state between calls, and it expects a press, then motion steps, then a
 * release.
 */
#include "viewer/canvas_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tavrin {

namespace {

constexpr double DEFAULT_CANVAS_WIDTH = 900.0;
constexpr double DEFAULT_CANVAS_HEIGHT = 700.0;
constexpr double FEEDTHROUGH_MARGIN_FRACTION = 0.2;
constexpr double FEEDTHROUGH_MARGIN_UM = 25.0;
constexpr double CENTRE_DIE_FRACTION = 0.12;
constexpr double HORIZONTAL_TICK_SPACING_PX = 90.0;
constexpr double VERTICAL_TICK_SPACING_PX = 60.0;

// A count of zero or less is read as 1000 DBU per micron, which also keeps the divisions by this
// result away from zero.
double units_or_default(long long units) {
  return units > 0 ? static_cast<double>(units) : 1000.0;
}

// The ticks of one ruler over [lo, hi] microns drawn along `pixels`; `flip` counts the
// position from the far end (the vertical ruler grows upward).
std::vector<RulerTick> ruler_ticks(
    double a, double b, double pixels, int target, bool flip) {
  // The ends may come in either order: the vertical ruler passes the top of the canvas first,
  // which is its larger world value.
  const double lo = std::min(a, b);
  const double hi = std::max(a, b);
  // An empty span would divide by zero, so it gets a factor of 1 instead.
  const double per_micron = hi == lo ? 1.0 : pixels / (hi - lo);
  const double step = nice_ruler_step(hi - lo, target);
  std::vector<RulerTick> ticks;
  for (double v : ruler_tick_values(lo, hi, step)) {
    // With 900 pixels over 0 to 450 microns the factor is 2, so the tick for 100 sits at 200, or
    // at 700 when flipped.
    const double offset = (v - lo) * per_micron;
    ticks.push_back({flip ? pixels - offset : offset, format_ruler_value(v)});
  }
  return ticks;
}

}  // namespace

CanvasSize effective_canvas_size(double width, double height) {
  return {width <= 1.0 ? DEFAULT_CANVAS_WIDTH : width,
          height <= 1.0 ? DEFAULT_CANVAS_HEIGHT : height};
}

ViewTransform fit_view_to_die(const ViewerDie& die, CanvasSize canvas) {
  return fit_scale_offset(static_cast<double>(die.x0), static_cast<double>(die.y0),
                          static_cast<double>(die.x1), static_cast<double>(die.y1),
                          canvas.width, canvas.height, FIT_PAD_PX);
}

ViewTransform fit_view_to_feedthrough(const ViewerFeedthrough& ft,
                                      long long units,
                                      CanvasSize canvas) {
  // This is a copy, so the fallback to the two pins leaves the feedthrough's own route untouched.
  std::vector<DbuPoint> points = ft.route_pts;
  if (points.size() < 2) {
    points = {ft.in_xy, ft.out_xy};
  }
  // The box starts inside out, so the first point sets all four sides. There are at least two
  // points by now, so it always ends up finite.
  double x0 = std::numeric_limits<double>::infinity();
  double y0 = x0;
  double x1 = -x0;
  double y1 = -x0;
  for (const DbuPoint& p : points) {
    x0 = std::min(x0, static_cast<double>(p.x));
    y0 = std::min(y0, static_cast<double>(p.y));
    x1 = std::max(x1, static_cast<double>(p.x));
    y1 = std::max(y1, static_cast<double>(p.y));
  }
  // A straight route has no extent on one axis, where the share alone would give no margin. At
  // 1000 units per micron the least margin is 25000 DBU on each side.
  const double least = FEEDTHROUGH_MARGIN_UM * units_or_default(units);
  const double mx = std::max(FEEDTHROUGH_MARGIN_FRACTION * (x1 - x0), least);
  const double my = std::max(FEEDTHROUGH_MARGIN_FRACTION * (y1 - y0), least);
  return fit_scale_offset(x0 - mx, y0 - my, x1 + mx, y1 + my, canvas.width, canvas.height,
                          FIT_PAD_PX);
}

ViewTransform zoom_view_at(const ViewTransform& view,
                           double sx,
                           double sy,
                           double factor) {
  // The world point must be taken with the old view, before the scale changes. The new offsets
  // then solve the screen equations for that point: with scale 1, ox 0, sx 100 and factor 2, ox
  // becomes 100 - 200 = -100, and world x 100 still lands on 100 * 2 - 100 = 100.
  const RealPoint world = s2w(sx, sy, view);
  const double scale = view.scale * factor;
  return {scale, sx - world.x * scale, sy + world.y * scale};
}

ViewTransform pan_view(const ViewTransform& view, double dx, double dy) {
  return {view.scale, view.ox + dx, view.oy + dy};
}

ViewTransform center_view_on(const ViewTransform& view,
                             double x,
                             double y,
                             CanvasSize canvas,
                             double die_width_dbu) {
  double scale = view.scale;
  if (die_width_dbu > 0.0) {
    // For a canvas 900 wide and a die of 1000000 DBU the least scale is 900 / 120000 = 0.0075.
    // Taking the maximum means centring never zooms out.
    scale = std::max(scale, canvas.width / (CENTRE_DIE_FRACTION * die_width_dbu));
  }
  return {scale, canvas.width / 2.0 - x * scale, canvas.height / 2.0 + y * scale};
}

std::string zoom_label(double scale, std::optional<double> base_scale) {
  if (!base_scale || *base_scale == 0.0) {
    return "--";
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.0f%%", scale / *base_scale * 100.0);
  return buffer;
}

std::string format_ruler_value(double value) {
  char buffer[64];
  // Negative zero compares equal to 0.0, so it is replaced here and prints as "0" rather than
  // "-0".
  std::snprintf(buffer, sizeof buffer, "%g", value == 0.0 ? 0.0 : value);
  return buffer;
}

RulerMarks ruler_marks(const ViewTransform& view, CanvasSize canvas, long long units) {
  const double per_micron = units_or_default(units);
  const RealPoint top_left = s2w(0.0, 0.0, view);
  const RealPoint bottom_right = s2w(canvas.width, canvas.height, view);
  // A canvas 900 wide aims at 10 ticks, and the minimum of 2 keeps a target for very narrow ones.
  const int x_target = std::max(
      2, static_cast<int>(std::floor(canvas.width / HORIZONTAL_TICK_SPACING_PX)));
  const int y_target =
      std::max(2, static_cast<int>(std::floor(canvas.height / VERTICAL_TICK_SPACING_PX)));
  RulerMarks marks;
  marks.horizontal = ruler_ticks(top_left.x / per_micron, bottom_right.x / per_micron,
                                 canvas.width, x_target, false);
  marks.vertical = ruler_ticks(top_left.y / per_micron, bottom_right.y / per_micron,
                               canvas.height, y_target, true);
  return marks;
}

std::string cursor_readout(const ViewTransform& view,
                           double sx,
                           double sy,
                           long long units) {
  const double per_micron = units_or_default(units);
  const RealPoint world = s2w(sx, sy, view);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "X: %9.3f um   Y: %9.3f um", world.x / per_micron,
                world.y / per_micron);
  return buffer;
}

void DragGesture::press(double x, double y) {
  last_ = RealPoint{x, y};
  dragged_ = false;
}

std::optional<RealPoint> DragGesture::motion(double x, double y) {
  if (!last_) {
    return std::nullopt;
  }
  const RealPoint step{x - last_->x, y - last_->y};
  // The threshold applies to each step and not to the total distance from the press. Once set, the
  // flag stays set until the next press or release.
  if (std::fabs(step.x) > DRAG_STEP_PX || std::fabs(step.y) > DRAG_STEP_PX) {
    dragged_ = true;
  }
  last_ = RealPoint{x, y};
  return step;
}

bool DragGesture::release() {
  // The answer has to be read before the state is cleared. A release without a press gives false,
  // because no position is recorded.
  const bool click = last_.has_value() && !dragged_;
  last_.reset();
  dragged_ = false;
  return click;
}

std::string key_help_text() {
  std::string text;
  for (const KeyBinding& binding : KEY_BINDINGS) {
    if (!text.empty()) {
      text += '\n';
    }
    text.append(binding.keys).append(": ").append(binding.action);
  }
  return text;
}

}  // namespace tavrin
