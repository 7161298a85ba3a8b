// SPDX-License-Identifier: MIT
// Which display a start finds before Qt starts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nocturo/display.h"

namespace {

using plat::qt::DisplayNames;
using plat::qt::MissingDisplay;

TEST(Display, WhatIsMissingForThePlatformAskedFor) {
    struct Case {
        const char *platform;
        DisplayNames names;
        std::vector<std::string_view> missing;
    };
    const Case cases[] = {
        {"", {"", ""}, {"DISPLAY", "WAYLAND_DISPLAY"}},
        {"", {":0", ""}, {}},
        {"", {"", "wayland-0"}, {}},
        {"xcb", {"", "wayland-0"}, {"DISPLAY"}},
        {"xcb", {"localhost:10.0", ""}, {}},
        {"wayland", {":0", ""}, {"WAYLAND_DISPLAY"}},
        {"wayland-egl", {"", "wayland-1"}, {}},
        // A list is tried in turn: one plugin with its display will do.
        {"wayland;xcb", {"", ""}, {"DISPLAY", "WAYLAND_DISPLAY"}},
        {"wayland;xcb", {":1", ""}, {}},
        {"xcb;offscreen", {"", ""}, {}},
        // Plugins that draw on no desktop's display, options and all.
        {"offscreen", {"", ""}, {}},
        {"vnc:size=800x600", {"", ""}, {}},
        {"xcb:nograb", {"", ""}, {"DISPLAY"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MissingDisplay(c.platform, c.names), c.missing)
            << "'" << c.platform << "' DISPLAY='" << c.names.x11 << "' WAYLAND_DISPLAY='"
            << c.names.wayland << "'";
}

TEST(Display, AskedByTheLastPlatformArgumentOverTheEnvironment) {
    using plat::qt::RequestedPlatform;
    EXPECT_EQ(RequestedPlatform({"nocturo", "a.noc"}, nullptr), "");
    EXPECT_EQ(RequestedPlatform({"nocturo", "a.noc"}, "offscreen"), "offscreen");
    EXPECT_EQ(RequestedPlatform({"nocturo", "-platform", "xcb", "a.noc"}, "offscreen"), "xcb");
    EXPECT_EQ(RequestedPlatform({"nocturo", "--platform", "vnc", "-platform", "offscreen"}, "xcb"),
              "offscreen");
    // Without a value it is no option of Qt's, and nothing is asked.
    EXPECT_EQ(RequestedPlatform({"nocturo", "-platform"}, nullptr), "");
}

} // namespace
