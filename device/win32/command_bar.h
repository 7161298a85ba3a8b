// SPDX-License-Identifier: MIT
// The command bar on Win32: a toolbar along the top of its window, its
// images drawn for the window's DPI, its tips and its keys. Private to the
// window's backend.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "nocturo/desktop.h"
#include "nocturo/resources.h"

namespace plat::win32 {

// The help adornment's button; its command becomes the layer's help message.
inline constexpr int kHelpCommand = 0xE100;

class CommandBars {
  public:
    HWND Create(HWND parent, int id, UINT dpi);
    // The strip's images appended to the bar's; the index of the first.
    int AddBitmap(HWND bar, const ImageResource &strip, int images, int width, int height);
    bool AddButtons(HWND bar, unsigned count, const BarButton *buttons);
    bool AddTips(HWND bar, unsigned count, const char16_t *const *tips);
    bool AddNames(HWND bar, unsigned count, const char16_t *const *names);
    bool AddAdornments(HWND bar, std::uint32_t flags);
    bool AddShortcuts(HWND bar, unsigned count, const char16_t *const *keys);

    // The bar of a top-level window, or null.
    [[nodiscard]] HWND BarOf(HWND parent) const;
    // A key pressed in a window whose top-level window has a bar: a key of
    // the bar's runs what it stands for, Tab and Shift+Tab move from button
    // to button, Space and Enter press the one reached. True when taken.
    bool TakeKey(const MSG &message);
    // What the bar asks its parent: a button's tip, and the colours it is
    // drawn in. Empty when the notice is not a bar's.
    std::optional<LRESULT> Notify(NMHDR *header);
    // The bar of parent drawn for dpi.
    void FollowDpi(HWND parent, UINT dpi);
    // The bar of parent, gone with it.
    void Forget(HWND parent);

  private:
    std::optional<LRESULT> InfoTip(NMTBGETINFOTIPW *request);
    struct Strip {
        const ImageResource *resource;
        int images, width, height;
    };
    enum class Action { Command, Close };
    struct Key {
        UINT vk = 0;
        bool ctrl = false, shift = false, alt = false;
        Action action = Action::Command;
        int command = 0;
    };
    struct Bar {
        HWND parent = nullptr;
        UINT dpi = 0;
        std::vector<Strip> strips;
        HIMAGELIST images = nullptr;
        std::vector<int> commands; // of the buttons, in order
        std::map<int, std::u16string> tips;
        std::vector<Key> keys;
    };

    Bar *Find(HWND bar);
    void DrawImages(HWND window, Bar &bar);
    void MoveItem(HWND window, int step) const;
    bool PressItem(HWND window) const;
    static void Act(HWND window, const Key &key);

    std::map<HWND, Bar> bars_;
};

} // namespace plat::win32
