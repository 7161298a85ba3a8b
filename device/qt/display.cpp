// SPDX-License-Identifier: MIT
#include "nocturo/display.h"

#include <algorithm>
#include <cstdlib>

namespace plat::qt {
namespace {

std::string Variable(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// A plugin's name without the options that may follow it ("vnc:size=800x600").
std::string_view PluginName(std::string_view entry) {
    return entry.substr(0, entry.find(':'));
}

bool DrawsOnX11(std::string_view plugin) {
    return plugin == "xcb";
}

bool DrawsOnWayland(std::string_view plugin) {
    return plugin.starts_with("wayland");
}

} // namespace

DisplayNames DisplayNamesOfEnvironment() {
    return {Variable("DISPLAY"), Variable("WAYLAND_DISPLAY")};
}

std::string RequestedPlatform(const std::vector<std::string> &arguments, const char *environment) {
    std::string platform = environment != nullptr ? environment : "";
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "-platform" || arguments[i] == "--platform")
            platform = arguments[++i];
    }
    return platform;
}

std::vector<std::string_view> MissingDisplay(std::string_view platform, const DisplayNames &names) {
    if (platform.empty()) {
        if (!names.x11.empty() || !names.wayland.empty())
            return {};
        return {"DISPLAY", "WAYLAND_DISPLAY"};
    }
    bool x11 = false;
    bool wayland = false;
    for (std::size_t start = 0; start <= platform.size();) {
        const std::size_t end = std::min(platform.find(';', start), platform.size());
        const std::string_view plugin = PluginName(platform.substr(start, end - start));
        start = end + 1;
        if (DrawsOnX11(plugin)) {
            if (!names.x11.empty())
                return {};
            x11 = true;
        } else if (DrawsOnWayland(plugin)) {
            if (!names.wayland.empty())
                return {};
            wayland = true;
        } else if (!plugin.empty()) {
            return {}; // a plugin that draws on no desktop's display
        }
    }
    std::vector<std::string_view> missing;
    if (x11)
        missing.emplace_back("DISPLAY");
    if (wayland)
        missing.emplace_back("WAYLAND_DISPLAY");
    return missing;
}

} // namespace plat::qt
