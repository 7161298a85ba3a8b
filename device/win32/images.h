// SPDX-License-Identifier: MIT
// The module's XPM images as Windows bitmaps and icons.
#pragma once

#include <windows.h>

namespace plat::win32 {

// A 32-bit top-down bitmap of the image, transparent pixels (colour None)
// in background, or null.
HBITMAP BitmapFromXpm(const char *const *xpm, COLORREF background);
// An icon of the image, None as its transparent parts, or null.
HICON IconFromXpm(const char *const *xpm);

} // namespace plat::win32
