// SPDX-License-Identifier: MIT
// A password edit box as desktops now have one: an eye at its end that
// shows and hides what was typed, and a mark while Caps Lock is on. Private
// to device/win32.
#pragma once

#include <windows.h>

#include <optional>

namespace plat::win32 {

// Ids of the parts added to a dialog, beside the template's own.
inline constexpr int kPasswordEyeId = 0x4E45;
inline constexpr int kCapsLockMarkId = 0x4E43;

// Gives each password box of dialog the eye and the mark, the eye next in
// the tab order after its box.
void DressPasswordBoxes(HWND dialog);

// What the eye and the mark ask of their dialog; empty for the program's
// messages.
[[nodiscard]] std::optional<INT_PTR> PasswordBoxPart(HWND dialog, UINT message, WPARAM wparam,
                                                     LPARAM lparam);

// Hides each password box of dialog and overwrites its text where the box
// keeps it: before the dialog goes, which frees it unwiped.
void WipePasswordBoxes(HWND dialog);

} // namespace plat::win32
