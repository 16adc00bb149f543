/*
 * Measures distances and route lengths between DEF points, with sums that stop at the largest long
 * long instead of wrapping, and names the die edge nearest to a point.
 */
#include <algorithm>
#include <limits>

#include "checks/def_cell_lib.h"

namespace tavrin {
namespace {

constexpr long long LONG_MAX_VALUE = std::numeric_limits<long long>::max();

}  // namespace

long long saturating_add(long long a, long long b) {
  // Overflow in either direction gives the maximum, so the terms must be non-negative, as
  // distances are.
  long long sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? LONG_MAX_VALUE : sum;
}

namespace {

// |a - b| without overflow, saturating.
long long abs_diff(long long a, long long b) {
  // Subtracts the smaller from the larger in unsigned arithmetic: the largest long long minus -1
  // gives 2^63, which is then capped.
  const unsigned long long d =
      a > b ? static_cast<unsigned long long>(a) - static_cast<unsigned long long>(b)
            : static_cast<unsigned long long>(b) - static_cast<unsigned long long>(a);
  return d > static_cast<unsigned long long>(LONG_MAX_VALUE) ? LONG_MAX_VALUE
                                                             : static_cast<long long>(d);
}

}  // namespace

long long manhattan(DefPoint p1, DefPoint p2) {
  return saturating_add(abs_diff(p1.x, p2.x), abs_diff(p1.y, p2.y));
}

long long route_length(std::span<const RouteSeg> route) {
  long long total = 0;
  for (const RouteSeg& seg : route)
    total = saturating_add(total, manhattan(seg.p1, seg.p2));
  return total;
}

char pin_side(long long x, long long y, const DieArea& die_area) {
  const long long west = abs_diff(x, die_area[0]);
  const long long east = abs_diff(x, die_area[2]);
  const long long south = abs_diff(y, die_area[1]);
  const long long north = abs_diff(y, die_area[3]);
  const long long nearest = std::min({west, east, south, north});
  // Ties resolve in the order N, S, E, W: point (0, 50) on die 0 0 100 50 is 0 from west and
  // north, giving N.
  if (north == nearest)
    return 'N';
  if (south == nearest)
    return 'S';
  if (east == nearest)
    return 'E';
  return 'W';
}

}  // namespace tavrin
