#pragma once

#include <string_view>

namespace tavrin {

// What a build without the window says when it is asked for one.
inline constexpr std::string_view NO_WINDOW_MESSAGE =
    "tavrin: this build has no window; run a subcommand";

inline constexpr std::string_view NO_DISPLAY_MESSAGE =
    "tavrin: cannot open the window: no display (set DISPLAY, or run a subcommand)";

// Whether the window toolkit will find a display, from the values of QT_QPA_PLATFORM,
// DISPLAY and WAYLAND_DISPLAY (empty when unset). The toolkit ends the process when it
// finds none, so this is asked before it starts. A platform list ("wayland;xcb") is
// available when any of its entries is; entries other than xcb and wayland (offscreen,
// minimal, eglfs, vnc, ...) need no display server.
bool window_display_available(std::string_view qpa_platform,
                              std::string_view display,
                              std::string_view wayland_display);

// The same for this process's environment; always true where the desktop needs no
// display variable (Windows, macOS).
bool window_display_available_here();

}  // namespace tavrin
