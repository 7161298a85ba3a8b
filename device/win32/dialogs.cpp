// SPDX-License-Identifier: MIT
#include "dialogs.h"

namespace plat::win32 {

// The header, no menu, the standard class, the caption, the font; then each
// item, aligned on a DWORD, with its predefined class and its text.
std::vector<WORD> BuildTemplate(const DialogTemplate &source) {
    std::vector<WORD> out;
    const auto dword = [&out](DWORD value) {
        out.push_back(LOWORD(value));
        out.push_back(HIWORD(value));
    };
    const auto text = [&out](const char16_t *value) {
        for (const char16_t *c = value; c != nullptr && *c != 0; ++c)
            out.push_back(*c);
        out.push_back(0);
    };
    const auto align = [&out] {
        if (out.size() % 2 != 0)
            out.push_back(0);
    };
    dword(source.style | DS_SETFONT | DS_MODALFRAME | DS_CENTER);
    dword(0); // extended style
    out.push_back(static_cast<WORD>(source.itemCount));
    out.push_back(static_cast<WORD>(source.x));
    out.push_back(static_cast<WORD>(source.y));
    out.push_back(static_cast<WORD>(source.width));
    out.push_back(static_cast<WORD>(source.height));
    out.push_back(0); // menu
    out.push_back(0); // class
    text(source.caption);
    out.push_back(static_cast<WORD>(source.pointSize));
    text(u"MS Shell Dlg"); // the system's dialog font for "System"
    for (std::size_t i = 0; i < source.itemCount; ++i) {
        const DialogItemTemplate &item = source.items[i];
        align();
        dword(item.kind == ItemKind::DropList ? item.style | CBS_DROPDOWNLIST | WS_VSCROLL
                                              : item.style);
        dword(0);
        out.push_back(static_cast<WORD>(item.x));
        out.push_back(static_cast<WORD>(item.y));
        out.push_back(static_cast<WORD>(item.width));
        out.push_back(static_cast<WORD>(item.height));
        out.push_back(static_cast<WORD>(item.id));
        out.push_back(0xFFFF);
        switch (item.kind) {
        case ItemKind::Edit:
            out.push_back(0x0081);
            break;
        case ItemKind::Button:
        case ItemKind::GroupBox:
            out.push_back(0x0080);
            break;
        case ItemKind::Static:
            out.push_back(0x0082);
            break;
        case ItemKind::DropList:
            out.push_back(0x0085);
            break;
        }
        text(item.text);
        out.push_back(0); // no creation data
    }
    return out;
}

} // namespace plat::win32
