// SPDX-License-Identifier: MIT
// Boxes and dialogs over the middle of the window that owns them. The
// system puts a message box in the middle of the screen and a dialog with
// DS_CENTER in the middle of its monitor, wherever the window is. Private to
// device/win32.
#pragma once

#include <windows.h>

namespace plat::win32 {

// Moves window so that its middle is the owner's, inside the work area of
// the owner's monitor.
void CentreOver(HWND window, HWND owner);

// While it lives, each box this thread shows is centred over owner as it
// becomes active: by then it has its size, its text wrapped.
class CentredBoxes {
  public:
    explicit CentredBoxes(HWND owner);
    ~CentredBoxes();
    CentredBoxes(const CentredBoxes &) = delete;
    CentredBoxes &operator=(const CentredBoxes &) = delete;

  private:
    HHOOK hook_;
    HWND previous_;
};

} // namespace plat::win32
