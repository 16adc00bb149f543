/*
 * Clips a segment to a box by narrowing a parameter range, one box side at a time.
 */
#include "viewer/segment_clip.h"

#include <algorithm>

namespace tavrin {

std::optional<std::pair<double, double>> clip_segment(
    RealPoint a, RealPoint b, double x0, double y0, double x1, double y1) {
  double t0 = 0.0;
  double t1 = 1.0;
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double p[] = {-dx, dx, -dy, dy};
  const double q[] = {a.x - x0, x1 - a.x, a.y - y0, y1 - a.y};
  for (int i = 0; i < 4; ++i) {
    // Parallel to this side: it either misses the box or sets no limit, and dividing by 0 is
    // avoided.
    if (p[i] == 0.0) {
      if (q[i] < 0.0) {
        return std::nullopt;
      }
      continue;
    }
    const double t = q[i] / p[i];
    // Negative p enters across this side, positive p leaves.
    if (p[i] < 0.0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
    if (t0 > t1) {
      return std::nullopt;
    }
  }
  return std::pair{t0, t1};
}

}  // namespace tavrin
