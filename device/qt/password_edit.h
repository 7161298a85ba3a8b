// SPDX-License-Identifier: MIT
// A password edit box as desktops now have one: an eye at its end that
// shows and hides what was typed, and a mark while Caps Lock is on. Private
// to device/qt.
#pragma once

class QLineEdit;

namespace plat::qt {

// Caps Lock as the display server tells it; false in *known when it cannot.
[[nodiscard]] bool CapsLockOn(bool *known);

// Gives edit, a password box, the eye and the mark.
void DressPasswordEdit(QLineEdit *edit);

// Overwrites what edit holds of the password, what it shows included, in
// place: before a dialog goes, so that Qt frees no copy of it unwiped.
void WipePasswordEdit(QLineEdit *edit);

} // namespace plat::qt
