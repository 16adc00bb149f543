#include "common/window_display.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

struct DisplayCase {
  const char* platform;
  const char* display;
  const char* wayland;
  bool available;
};

TEST(WindowDisplayTest, NeedsADisplayServerOnlyForXcbAndWayland) {
  const DisplayCase cases[] = {
      // Nothing named: the desktop's own X11 or Wayland display.
      {"", "", "", false},
      {"", ":0", "", true},
      {"", "", "wayland-0", true},
      // A platform that draws without a display server.
      {"offscreen", "", "", true},
      {"minimal", "", "", true},
      {"vnc:size=800x600", "", "", true},
      {"eglfs", "", "", true},
      // X11 and Wayland by name need their own variable.
      {"xcb", "", "", false},
      {"xcb", "", "wayland-0", false},
      {"xcb", ":1", "", true},
      {"wayland", ":0", "", false},
      {"wayland", "", "wayland-1", true},
      {"wayland-egl", "", "wayland-1", true},
      // A fallback list is available when any entry is.
      {"wayland;xcb", ":0", "", true},
      {"wayland;xcb", "", "", false},
      {"xcb;offscreen", "", "", true},
      {";", ":0", "", true},
  };
  for (const DisplayCase& c : cases) {
    EXPECT_EQ(window_display_available(c.platform, c.display, c.wayland), c.available)
        << "platform '" << c.platform << "' DISPLAY '" << c.display
        << "' WAYLAND_DISPLAY '" << c.wayland << "'";
  }
}

}  // namespace
}  // namespace tavrin
