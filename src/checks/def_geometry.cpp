/*
 * Measures exact lengths between DEF points in database units and picks the die side a point lies
 * closest to.
 */
#include <algorithm>

#include "checks/def_cell_lib.h"

namespace tavrin {
namespace {

// |a - b|, exact.
unsigned long long abs_diff(long long a, long long b) {
  // Both operands turn unsigned before the subtraction, so a span wider than long long cannot
  // overflow: 5 and -3 wrap to the right 8.
  return a > b ? static_cast<unsigned long long>(a) - static_cast<unsigned long long>(b)
               : static_cast<unsigned long long>(b) - static_cast<unsigned long long>(a);
}

}  // namespace

DbuLength manhattan(DefPoint p1, DefPoint p2) {
  return DbuLength{abs_diff(p1.x, p2.x)} + DbuLength{abs_diff(p1.y, p2.y)};
}

DbuLength route_length(std::span<const RouteSeg> route) {
  DbuLength total = 0;
  for (const RouteSeg& seg : route) total += manhattan(seg.p1, seg.p2);
  return total;
}

char pin_side(long long x, long long y, const DieArea& die_area) {
  const unsigned long long west = abs_diff(x, die_area[0]);
  const unsigned long long east = abs_diff(x, die_area[2]);
  const unsigned long long south = abs_diff(y, die_area[1]);
  const unsigned long long north = abs_diff(y, die_area[3]);
  const unsigned long long nearest = std::min({west, east, south, north});
  // Ties go to the first test: a point equally near north and west gives 'N'.
  if (north == nearest)
    return 'N';
  if (south == nearest)
    return 'S';
  if (east == nearest)
    return 'E';
  return 'W';
}

}  // namespace tavrin
