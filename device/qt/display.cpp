// SPDX-License-Identifier: MIT
#include "nocturo/display.h"

#include <QGuiApplication>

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

// "host:number.screen" as "host:number"; the host "unix" is the local
// socket, as no host is. A name of another form stands as it is.
std::string X11Key(std::string_view display) {
    const std::size_t colon = display.rfind(':');
    if (colon == std::string_view::npos)
        return std::string(display);
    std::string_view host = display.substr(0, colon);
    if (host == "unix")
        host = {};
    const std::string_view rest = display.substr(colon + 1);
    return std::string(host) + ":" + std::string(rest.substr(0, rest.find('.')));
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

std::string DisplayKey(std::string_view platform, const DisplayNames &names) {
    const std::string_view plugin = PluginName(platform);
    if (DrawsOnX11(plugin))
        return "x11 " + X11Key(names.x11);
    if (DrawsOnWayland(plugin))
        return "wayland " + names.wayland;
    return "x11 " + X11Key(names.x11) + " wayland " + names.wayland;
}

std::string ThisDisplay() {
    return DisplayKey(QGuiApplication::platformName().toStdString(), DisplayNamesOfEnvironment());
}

} // namespace plat::qt
