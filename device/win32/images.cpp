// SPDX-License-Identifier: MIT
#include "images.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace plat::win32 {
namespace {

// The pixels of an XPM as 0xAARRGGBB, rows top first; empty when the image
// is not one this program's simple XPMs are (one colour per "c" key).
struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;
};

Pixels Decode(const char *const *xpm) {
    Pixels image;
    int colours = 0, perPixel = 0;
    if (xpm == nullptr ||
        std::sscanf(xpm[0], "%d %d %d %d", &image.width, &image.height, &colours, &perPixel) != 4 ||
        image.width <= 0 || image.height <= 0 || colours <= 0 || perPixel <= 0)
        return {};
    std::vector<std::pair<std::string, std::uint32_t>> palette;
    for (int i = 1; i <= colours; ++i) {
        const std::string line = xpm[i];
        const std::string key = line.substr(0, static_cast<std::size_t>(perPixel));
        const std::size_t c = line.find(" c ", static_cast<std::size_t>(perPixel));
        if (c == std::string::npos)
            return {};
        const std::string value = line.substr(c + 3);
        std::uint32_t argb = 0; // None: transparent
        if (value.size() == 7 && value[0] == '#')
            argb =
                0xFF000000u | static_cast<std::uint32_t>(std::stoul(value.substr(1), nullptr, 16));
        palette.emplace_back(key, argb);
    }
    for (int y = 0; y < image.height; ++y) {
        const char *row = xpm[1 + colours + y];
        if (std::strlen(row) < static_cast<std::size_t>(image.width * perPixel))
            return {};
        for (int x = 0; x < image.width; ++x) {
            const std::string key(row + x * perPixel, static_cast<std::size_t>(perPixel));
            std::uint32_t argb = 0;
            for (const auto &entry : palette) {
                if (entry.first == key)
                    argb = entry.second;
            }
            image.argb.push_back(argb);
        }
    }
    return image;
}

HBITMAP DibOf(const Pixels &image, const std::vector<std::uint32_t> &pixels) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = image.width;
    info.bmiHeader.biHeight = -image.height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr)
        std::memcpy(bits, pixels.data(), pixels.size() * sizeof(std::uint32_t));
    return bitmap;
}

} // namespace

HBITMAP BitmapFromXpm(const char *const *xpm, COLORREF background) {
    const Pixels image = Decode(xpm);
    if (image.argb.empty())
        return nullptr;
    const std::uint32_t fill = 0xFF000000u | (GetRValue(background) << 16) |
                               (GetGValue(background) << 8) | GetBValue(background);
    std::vector<std::uint32_t> pixels = image.argb;
    for (std::uint32_t &p : pixels) {
        if ((p >> 24) == 0)
            p = fill;
    }
    return DibOf(image, pixels);
}

HICON IconFromXpm(const char *const *xpm) {
    const Pixels image = Decode(xpm);
    if (image.argb.empty())
        return nullptr;
    HBITMAP colour = DibOf(image, image.argb);
    // The mask: set where transparent, one bit per pixel, rows word-aligned.
    const int stride = ((image.width + 15) / 16) * 2;
    std::vector<unsigned char> maskBits(static_cast<std::size_t>(stride * image.height), 0);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if ((image.argb[static_cast<std::size_t>(y * image.width + x)] >> 24) == 0)
                maskBits[static_cast<std::size_t>(y * stride + x / 8)] |=
                    static_cast<unsigned char>(0x80 >> (x % 8));
        }
    }
    HBITMAP mask = CreateBitmap(image.width, image.height, 1, 1, maskBits.data());
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask;
    HICON icon = colour != nullptr && mask != nullptr ? CreateIconIndirect(&info) : nullptr;
    if (colour != nullptr)
        DeleteObject(colour);
    if (mask != nullptr)
        DeleteObject(mask);
    return icon;
}

} // namespace plat::win32
