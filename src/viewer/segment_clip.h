#pragma once

#include <optional>
#include <utility>

#include "viewer/def_canvas_logic.h"

namespace tavrin {

// The part of the segment a-b inside the box [x0, x1] x [y0, y1] (Liang-Barsky): the
// parameters (t0, t1), 0 <= t0 <= t1 <= 1, of its first and last points inside, or
// nullopt when the segment misses the box. A segment on the box's edge meets it.
std::optional<std::pair<double, double>> clip_segment(
    RealPoint a, RealPoint b, double x0, double y0, double x1, double y1);

}  // namespace tavrin
