// SPDX-License-Identifier: MIT
// A program module's resources, as the backends read them.
//
// The program describes its dialog template, string table, bitmaps and icons
// in one resource script (a C++ source of static tables) and hands a pointer
// to its Module around as its instance handle. Images are XPM arrays: text,
// palette-indexed, and readable by every backend.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nocturo/desktop.h"

namespace plat {

// A DropList is a list that opens below its box; its height in a template
// is the open list's, and the box itself is as high as the font wants.
enum class ItemKind { Edit, Button, GroupBox, Static, DropList };

// Dialog and control style bits the backends honour.
inline constexpr std::uint32_t kStyleVisible = 0x10000000;
inline constexpr std::uint32_t kStyleChild = 0x40000000;
inline constexpr std::uint32_t kStylePopup = 0x80000000;
inline constexpr std::uint32_t kStyleCaption = 0x00C00000;
inline constexpr std::uint32_t kStyleSysMenu = 0x00080000; // the close box
inline constexpr std::uint32_t kStyleBorder = 0x00800000;
inline constexpr std::uint32_t kStyleTabStop = 0x00010000;
inline constexpr std::uint32_t kStyleModalFrame = 0x80; // dialog
inline constexpr std::uint32_t kStyleSetFont = 0x40;    // dialog
inline constexpr std::uint32_t kEditPassword = 0x20;
inline constexpr std::uint32_t kEditAutoHScroll = 0x80;
inline constexpr std::uint32_t kButtonGroupBox = 0x7;

struct DialogItemTemplate {
    int id;
    ItemKind kind;
    const char16_t *text;
    int x, y, width, height; // dialog units
    std::uint32_t style;
    // What the control does, for a screen reader; null for nothing more
    // than its text says. A control without text of its own is named by
    // the static just before it in the template, or by the group box it
    // lies in.
    const char16_t *description = nullptr;
};

struct DialogTemplate {
    unsigned id;
    const char16_t *caption;
    const char16_t *font;
    int pointSize;
    int x, y, width, height; // dialog units
    std::uint32_t style;
    const DialogItemTemplate *items; // template order is tab order
    std::size_t itemCount;
};

struct StringResource {
    unsigned id;
    const char16_t *text;
};

// One image: an XPM array (header line, colours, rows), and optionally the
// same image drawn at twice its width and height for a screen that scales.
struct ImageResource {
    unsigned id;
    const char *const *xpm;
    const char *const *xpm2x = nullptr;
};

// An icon resource holds one image per size.
struct IconResource {
    unsigned id;
    const char *const *large; // 32 x 32
    const char *const *small; // 16 x 16
};

struct Module {
    unsigned language; // 1036
    const StringResource *strings;
    std::size_t stringCount;
    const DialogTemplate *dialogs;
    std::size_t dialogCount;
    const ImageResource *bitmaps;
    std::size_t bitmapCount;
    const IconResource *icons;
    std::size_t iconCount;
};

// Lookups shared by every backend; null when the module has no such id.
const StringResource *FindString(Instance instance, unsigned id);
const DialogTemplate *FindDialog(Instance instance, unsigned id);
const ImageResource *FindBitmap(Instance instance, unsigned id);
const IconResource *FindIcon(Instance instance, unsigned id);

} // namespace plat
