// SPDX-License-Identifier: MIT
// What the pieces of the window's backend share about a top-level window:
// the ids of its parts and where they go, the DPI it is drawn for, and the
// requests held for the message loop. Private to device/win32.
#pragma once

#include <windows.h>

#include <cstdint>

namespace plat::win32 {

// Its children besides the command bar.
inline constexpr int kClientLineId = 0x4E4C;
inline constexpr int kJobPanelId = 0x4E4A;

// ---------------------------------------------------------------- desktop.cpp --

// The DPI the window is drawn for.
[[nodiscard]] UINT WindowDpi(HWND window);
// The bar along the top, a job's panel along the bottom, the line in the
// middle of what is left.
void LayOut(HWND window);
// Its command bar, or null.
[[nodiscard]] HWND BarOf(HWND window);
// The first top-level window made that is still there, or null.
[[nodiscard]] HWND FirstMainWindow();
// A layer message without parameters for window, carried out from the
// message loop once nothing waits.
void HoldForLoop(HWND window, std::uint32_t message);

// ---------------------------------------------------------------- progress.cpp --

// A close of window while a job shows its progress there: the user is
// asked, and a close agreed to waits for the job's end. False when no job
// shows there.
bool StopJobFirst(HWND window);
// The panel of a job in area of its window, drawn for dpi; its height for dpi.
[[nodiscard]] int JobPanelHeight(UINT dpi);
void PlaceJobPanel(HWND panel, const RECT &area, UINT dpi);

} // namespace plat::win32
