// SPDX-License-Identifier: MIT
// The module's XPM images as the system's icons and image lists, drawn at
// the size a screen asks for.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <cstdint>
#include <vector>

namespace plat::win32 {

// An image as 0xAARRGGBB pixels, rows top first; each pixel is either
// opaque or wholly transparent. Empty when the XPM is not one of this
// program's simple ones (one colour for each "c" key).
struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;
};

[[nodiscard]] Pixels Decode(const char *const *xpm);
// The part of image at x, y, width by height.
[[nodiscard]] Pixels Cut(const Pixels &image, int x, int y, int width, int height);
// The image at width by height, each pixel the one it falls on: drawings on
// the pixel grid stay sharp, and transparency stays whole.
[[nodiscard]] Pixels Resized(const Pixels &image, int width, int height);
// rgb (0xRRGGBB) made transparent wherever it is.
void Clear(Pixels &image, std::uint32_t rgb);

// An icon of the image, or null.
[[nodiscard]] HICON IconOf(const Pixels &image);
// Appends the image to list, whose images have its size; false when not.
bool AddTo(HIMAGELIST list, const Pixels &image);

} // namespace plat::win32
