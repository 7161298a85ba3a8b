// SPDX-License-Identifier: MIT
// The display the window is drawn on, as the environment names it.
//
// Qt draws through a platform plugin: xcb on the X server that DISPLAY
// names, the wayland plugins on the compositor that WAYLAND_DISPLAY names,
// the others (offscreen, minimal, vnc, eglfs) on nothing a desktop session
// gives. A plugin that finds no display ends the process inside Qt, so the
// program asks here before it starts Qt.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plat::qt {

// DISPLAY and WAYLAND_DISPLAY; empty when unset.
struct DisplayNames {
    std::string x11;
    std::string wayland;
};

// The two names as this process's environment gives them.
[[nodiscard]] DisplayNames DisplayNamesOfEnvironment();

// The platform Qt is asked for: the value after the last "-platform" or
// "--platform" among arguments (the program's name first), else
// environment (QT_QPA_PLATFORM's value, or null). Empty: Qt's own choice.
[[nodiscard]] std::string RequestedPlatform(const std::vector<std::string> &arguments,
                                            const char *environment);

// The variables that would name a display for platform, when none of them
// is set: "DISPLAY", "WAYLAND_DISPLAY", or both for Qt's own choice. Empty
// when one is set or the platform needs none. platform may list plugins to
// try in turn, separated by ';', each with options after ':'.
[[nodiscard]] std::vector<std::string_view> MissingDisplay(std::string_view platform,
                                                           const DisplayNames &names);

// What tells one display from another for a window drawn through platform
// (the plugin Qt started): the X display without its screen, "unix" being
// the local one, so ":0", ":0.0" and "unix:0" are one; or the Wayland
// display's name. A plugin that draws on neither is keyed on both, so that
// starts from different sessions still stay apart.
[[nodiscard]] std::string DisplayKey(std::string_view platform, const DisplayNames &names);

// The key of the display this process draws on, once Qt has started.
[[nodiscard]] std::string ThisDisplay();

} // namespace plat::qt
