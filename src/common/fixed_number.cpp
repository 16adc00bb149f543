/*
 * Appends numbers to a string in fixed notation, formatting into a stack buffer first and going
 * through snprintf only when the text does not fit there.
 */
#include "common/fixed_number.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace tavrin {

void append_fixed_number(std::string& out, double value, int decimals) {
  if (std::isnan(value)) {
    out += "nan";
    return;
  }
  if (std::isinf(value)) {
    out += value > 0 ? "inf" : "-inf";
    return;
  }
  // The largest double has 309 digits before the point, so with a sign and the point up to 201
  // decimals fit.
  char buffer[512];
  const auto printed = std::to_chars(buffer, buffer + sizeof buffer, value,
                                     std::chars_format::fixed, decimals);
  if (printed.ec == std::errc()) {
    out.append(buffer, printed.ptr);
    return;
  }
  // More digits than the buffer holds (a huge value with many decimals).
  const int size = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  const std::size_t start = out.size();
  // One byte extra for the terminator snprintf writes, cut off again below.
  out.resize(start + static_cast<std::size_t>(size) + 1);
  std::snprintf(out.data() + start, static_cast<std::size_t>(size) + 1, "%.*f", decimals,
                value);
  out.resize(start + static_cast<std::size_t>(size));
}

std::string fixed_number(double value, int decimals) {
  std::string text;
  append_fixed_number(text, value, decimals);
  return text;
}

}  // namespace tavrin
