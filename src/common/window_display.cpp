/*
 * Splits the platform list at semicolons and checks its entries in order against the display
 * values, stopping at the first usable one; only the last function reads the environment, so the
 * decision rests on arguments alone.
 */
#include "common/window_display.h"

#include <cstdlib>

namespace tavrin {
namespace {

bool entry_available(std::string_view entry,
                     std::string_view display,
                     std::string_view wayland_display) {
  // Anything after a colon is cut off, so "xcb:x" is tested as "xcb"; without a colon, find gives
  // npos and substr keeps the whole entry.
  const std::string_view name = entry.substr(0, entry.find(':'));
  if (name == "xcb") {
    return !display.empty();
  }
  if (name.starts_with("wayland")) {
    return !wayland_display.empty();
  }
  return true;
}

}  // namespace

bool window_display_available(std::string_view qpa_platform,
                              std::string_view display,
                              std::string_view wayland_display) {
  bool any_entry = false;
  std::size_t start = 0;
  // The last entry sets start to size() + 1, which ends the loop; an empty list makes one pass
  // with an empty entry.
  while (start <= qpa_platform.size()) {
    std::size_t end = qpa_platform.find(';', start);
    if (end == std::string_view::npos) {
      end = qpa_platform.size();
    }
    const std::string_view entry = qpa_platform.substr(start, end - start);
    if (!entry.empty()) {
      any_entry = true;
      if (entry_available(entry, display, wayland_display)) {
        return true;
      }
    }
    start = end + 1;
  }
  // Without a platform named, the toolkit takes the desktop's own: X11 or Wayland.
  return !any_entry && (!display.empty() || !wayland_display.empty());
}

bool window_display_available_here() {
#if defined(_WIN32) || defined(__APPLE__)
  return true;
#else
  const auto environment = [](const char* name) {
    const char* value = std::getenv(name);
    // Building a string_view from a null pointer is undefined, so an unset variable becomes an
    // empty view.
    return value == nullptr ? std::string_view{} : std::string_view(value);
  };
  return window_display_available(environment("QT_QPA_PLATFORM"), environment("DISPLAY"),
                                  environment("WAYLAND_DISPLAY"));
#endif
}

}  // namespace tavrin
