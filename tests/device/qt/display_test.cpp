// SPDX-License-Identifier: MIT
// Which display a start finds before Qt starts, and which starts share one.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nocturo/display.h"

namespace {

using plat::qt::DisplayKey;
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

TEST(Display, OneDisplayHoweverItIsWrittenAndNoOther) {
    const auto x11 = [](const char *display) { return DisplayKey("xcb", {display, ""}); };
    // One display, its screens and its local socket's names.
    EXPECT_EQ(x11(":0"), x11(":0.0"));
    EXPECT_EQ(x11(":0"), x11(":0.1"));
    EXPECT_EQ(x11(":0"), x11("unix:0"));
    EXPECT_EQ(x11("localhost:10.0"), x11("localhost:10"));
    // Other displays.
    EXPECT_NE(x11(":0"), x11(":1"));
    EXPECT_NE(x11(":1"), x11(":10"));
    EXPECT_NE(x11(":10"), x11("localhost:10"));
    EXPECT_NE(x11(":0"), x11(""));

    // Each plugin by its own display alone.
    EXPECT_EQ(DisplayKey("xcb", {":0", "wayland-0"}), DisplayKey("xcb", {":0", ""}));
    EXPECT_EQ(DisplayKey("wayland", {":0", "wayland-0"}),
              DisplayKey("wayland", {":1", "wayland-0"}));
    EXPECT_NE(DisplayKey("wayland", {"", "wayland-0"}), DisplayKey("wayland", {"", "wayland-1"}));
    EXPECT_NE(DisplayKey("wayland", {"", "wayland-0"}), DisplayKey("xcb", {"wayland-0", ""}));
    // One that draws on neither, by both.
    EXPECT_NE(DisplayKey("offscreen", {":1", ""}), DisplayKey("offscreen", {":2", ""}));
    EXPECT_NE(DisplayKey("offscreen", {"", "wayland-0"}), DisplayKey("offscreen", {"", ""}));
    EXPECT_EQ(DisplayKey("offscreen", {":1.0", ""}), DisplayKey("offscreen", {":1", ""}));
}

} // namespace
