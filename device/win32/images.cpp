// SPDX-License-Identifier: MIT
#include "images.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace plat::win32 {
namespace {

// A 32-bit top-down bitmap of the pixels. A transparent pixel is zero in
// every channel, so the bitmap is premultiplied as blending wants it.
HBITMAP DibOf(const Pixels &image) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = image.width;
    info.bmiHeader.biHeight = -image.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr)
        return nullptr;
    auto *out = static_cast<std::uint32_t *>(bits);
    for (std::size_t i = 0; i < image.argb.size(); ++i)
        out[i] = (image.argb[i] >> 24) == 0 ? 0 : image.argb[i];
    return bitmap;
}

// The mask of an icon: set where transparent, one bit a pixel, rows
// word-aligned.
HBITMAP MaskOf(const Pixels &image) {
    const int stride = ((image.width + 15) / 16) * 2;
    std::vector<unsigned char> bits(static_cast<std::size_t>(stride * image.height), 0);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if ((image.argb[static_cast<std::size_t>(y * image.width + x)] >> 24) == 0)
                bits[static_cast<std::size_t>(y * stride + x / 8)] |=
                    static_cast<unsigned char>(0x80 >> (x % 8));
        }
    }
    return CreateBitmap(image.width, image.height, 1, 1, bits.data());
}

} // namespace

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

Pixels Cut(const Pixels &image, int x, int y, int width, int height) {
    Pixels part;
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > image.width ||
        y + height > image.height)
        return part;
    part.width = width;
    part.height = height;
    for (int row = y; row < y + height; ++row) {
        const auto begin = image.argb.begin() + row * image.width + x;
        part.argb.insert(part.argb.end(), begin, begin + width);
    }
    return part;
}

Pixels Resized(const Pixels &image, int width, int height) {
    Pixels out;
    if (image.argb.empty() || width <= 0 || height <= 0)
        return out;
    out.width = width;
    out.height = height;
    out.argb.reserve(static_cast<std::size_t>(width * height));
    for (int y = 0; y < height; ++y) {
        const int from = y * image.height / height;
        for (int x = 0; x < width; ++x)
            out.argb.push_back(
                image.argb[static_cast<std::size_t>(from * image.width + x * image.width / width)]);
    }
    return out;
}

void Clear(Pixels &image, std::uint32_t rgb) {
    for (std::uint32_t &pixel : image.argb) {
        if ((pixel >> 24) != 0 && (pixel & 0xFFFFFF) == rgb)
            pixel = 0;
    }
}

HICON IconOf(const Pixels &image) {
    if (image.argb.empty())
        return nullptr;
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = DibOf(image);
    info.hbmMask = MaskOf(image);
    HICON icon =
        info.hbmColor != nullptr && info.hbmMask != nullptr ? CreateIconIndirect(&info) : nullptr;
    if (info.hbmColor != nullptr)
        DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr)
        DeleteObject(info.hbmMask);
    return icon;
}

bool AddTo(HIMAGELIST list, const Pixels &image) {
    int width = 0, height = 0;
    if (list == nullptr || image.argb.empty() || !ImageList_GetIconSize(list, &width, &height) ||
        width != image.width || height != image.height)
        return false;
    HBITMAP bitmap = DibOf(image);
    if (bitmap == nullptr)
        return false;
    const int index = ImageList_Add(list, bitmap, nullptr);
    DeleteObject(bitmap);
    return index >= 0;
}

} // namespace plat::win32
