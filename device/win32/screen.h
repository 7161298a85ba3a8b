// SPDX-License-Identifier: MIT
// The screen a window is drawn on: its scale, the font of its texts, and the
// colours the user chose, light, dark or of high contrast. Windows 7 lacks
// the calls for a DPI of each monitor; there the system's DPI serves.
#pragma once

#include <windows.h>

namespace plat::win32 {

// The DPI that sizes in the program's resources are drawn for.
inline constexpr UINT kBaseDpi = 96;

[[nodiscard]] UINT SystemDpi();
// The DPI of the monitor the window is on, as the system reports it.
[[nodiscard]] UINT MonitorDpiOf(HWND window);
// pixels at kBaseDpi, at dpi.
[[nodiscard]] int Scaled(int pixels, UINT dpi);
// A system metric (SM_CXICON, SM_CXSMICON, ...) at dpi.
[[nodiscard]] int MetricAt(int index, UINT dpi);
// The font of message boxes at dpi, kept for the life of the process.
[[nodiscard]] HFONT MessageFontAt(UINT dpi);

// The colours of the window's own parts. With a high-contrast theme, and
// unless the user chose dark applications, they are the system's.
struct Palette {
    bool dark = false;
    COLORREF background = 0; // the client area and the command bar
    COLORREF text = 0;       // the command bar's label, the job's file
    COLORREF quiet = 0;      // the client area's line
};
[[nodiscard]] const Palette &CurrentPalette();
// Reads the user's choice again; true when the colours changed.
bool RefreshPalette();
// A brush of that colour, kept for the life of the process.
[[nodiscard]] HBRUSH BrushOf(COLORREF colour);
// The title bar of a top-level window as dark as the palette, where the
// system draws it so.
void FollowPaletteInTitleBar(HWND window);

} // namespace plat::win32
