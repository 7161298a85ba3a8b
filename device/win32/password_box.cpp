// SPDX-License-Identifier: MIT
#include "password_box.h"

#include <algorithm>
#include <commctrl.h>
#include <map>
#include <string>

#include "native.h"
#include "nocturo/desktop.h"

namespace plat::win32 {
namespace {

// The parts of one dialog's password box.
struct Box {
    HWND edit = nullptr;
    HWND eye = nullptr;
    HWND mark = nullptr;
    HWND tips = nullptr;
    RECT place{};      // the box where the template put it, in the dialog
    WPARAM bullet = 0; // what masks each character
    bool capsOn = false;
};

// By dialog. The window's one thread alone reaches it.
std::map<HWND, Box> boxes;

constexpr UINT_PTR kEditWatch = 1;
constexpr UINT_PTR kEyeWatch = 2;

HWND PasswordEditOf(HWND dialog) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t name[16];
        if (GetClassNameW(child, name, 16) != 0 && lstrcmpiW(name, L"Edit") == 0 &&
            (GetWindowLongW(child, GWL_STYLE) & ES_PASSWORD) != 0)
            return child;
    }
    return nullptr;
}

bool Shown(const Box &box) {
    return SendMessageW(box.edit, EM_GETPASSWORDCHAR, 0, 0) == 0;
}

void Tip(HWND tips, HWND tool, const char16_t *text, UINT message) {
    TOOLINFOW info{};
    info.cbSize = sizeof info;
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = GetParent(tool);
    info.uId = reinterpret_cast<UINT_PTR>(tool);
    info.lpszText = const_cast<wchar_t *>(Wide(text));
    (void)SendMessageW(tips, message, 0, reinterpret_cast<LPARAM>(&info));
}

// Along the template's place: the box, the mark while Caps Lock is on, the
// eye; each a square as tall as the box, so drawn at the dialog's scale.
void Place(const Box &box) {
    const int side = box.place.bottom - box.place.top;
    const int gap = std::max(1, side / 8);
    int left = box.place.right - side;
    MoveWindow(box.eye, left, box.place.top, side, side, TRUE);
    if (box.capsOn) {
        left -= side + gap;
        MoveWindow(box.mark, left, box.place.top, side, side, TRUE);
    }
    ShowWindow(box.mark, box.capsOn ? SW_SHOWNA : SW_HIDE);
    MoveWindow(box.edit, box.place.left, box.place.top, left - gap - box.place.left, side, TRUE);
}

void FollowCapsLock(Box &box) {
    const bool on = (GetKeyState(VK_CAPITAL) & 1) != 0;
    if (on == box.capsOn)
        return;
    box.capsOn = on;
    Place(box);
}

void Reveal(Box &box, bool shown) {
    (void)SendMessageW(box.edit, EM_SETPASSWORDCHAR, shown ? 0 : box.bullet, 0);
    const char16_t *tip = shown ? kHidePasswordTip : kShowPasswordTip;
    (void)SetWindowTextW(box.eye, Wide(tip));
    Tip(box.tips, box.eye, tip, TTM_UPDATETIPTEXTW);
    InvalidateRect(box.edit, nullptr, TRUE);
    InvalidateRect(box.eye, nullptr, TRUE);
}

// Caps Lock is asked again at each key, wherever the focus is. Enter on the
// eye validates as it does in the box: the eye answers as a check box
// would, not as a push button, which Enter would press.
LRESULT CALLBACK Watch(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                       DWORD_PTR dialog) {
    LRESULT result = DefSubclassProc(window, message, wparam, lparam);
    switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SETFOCUS:
        if (const auto found = boxes.find(reinterpret_cast<HWND>(dialog)); found != boxes.end())
            FollowCapsLock(found->second);
        break;
    case WM_GETDLGCODE:
        if (id == kEyeWatch)
            result = (result & ~(DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) | DLGC_BUTTON;
        break;
    case WM_NCDESTROY:
        (void)RemoveWindowSubclass(window, Watch, id);
        break;
    default:
        break;
    }
    return result;
}

HWND MakePart(HWND dialog, const wchar_t *className, DWORD style, int id, const char16_t *text) {
    return CreateWindowExW(0, className, Wide(text), WS_CHILD | style, 0, 0, 0, 0, dialog,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleW(nullptr), nullptr);
}

// The system's warning icon drawn at side pixels, kept for the life of the
// process.
HICON WarningIcon(int side) {
    static std::map<int, HICON> icons;
    HICON &icon = icons[side];
    if (icon == nullptr)
        icon = static_cast<HICON>(LoadImageW(nullptr, IDI_WARNING, IMAGE_ICON, side, side, 0));
    return icon;
}

// An eye, open, or struck through while the password shows, in the
// button's text colour; its lids are two curves of a 16-unit drawing.
void DrawEye(const DRAWITEMSTRUCT &item, bool struck) {
    HDC dc = item.hDC;
    RECT area = item.rcItem;
    FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &area, (item.itemState & ODS_SELECTED) != 0 ? EDGE_SUNKEN : EDGE_RAISED,
             BF_RECT | BF_ADJUST);
    if ((item.itemState & ODS_FOCUS) != 0) {
        RECT focus = area;
        InflateRect(&focus, -1, -1);
        DrawFocusRect(dc, &focus);
    }
    const double scale = std::min(area.right - area.left, area.bottom - area.top) / 16.0;
    const double left = (area.left + area.right) / 2.0 - 8 * scale;
    const double top = (area.top + area.bottom) / 2.0 - 8 * scale;
    const auto at = [&](double x, double y) {
        return POINT{static_cast<LONG>(left + x * scale + 0.5),
                     static_cast<LONG>(top + y * scale + 0.5)};
    };
    const COLORREF ink = GetSysColor(COLOR_BTNTEXT);
    HPEN pen = CreatePen(PS_SOLID, std::max(1, static_cast<int>(1.2 * scale + 0.5)), ink);
    HBRUSH fill = CreateSolidBrush(ink);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, fill);
    const POINT lids[] = {at(1.5, 8),     at(5.8, 3.7),  at(10.2, 3.7), at(14.5, 8),
                          at(10.2, 12.3), at(5.8, 12.3), at(1.5, 8)};
    (void)PolyBezier(dc, lids, 7);
    const POINT corner = at(5.8, 5.8);
    const POINT opposite = at(10.2, 10.2);
    (void)Ellipse(dc, corner.x, corner.y, opposite.x, opposite.y);
    if (struck) {
        const POINT from = at(2.5, 13.5);
        const POINT to = at(13.5, 2.5);
        (void)MoveToEx(dc, from.x, from.y, nullptr);
        (void)LineTo(dc, to.x, to.y);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(fill);
    DeleteObject(pen);
}

void DrawMark(const DRAWITEMSTRUCT &item) {
    const RECT &area = item.rcItem;
    FillRect(item.hDC, &area, GetSysColorBrush(COLOR_BTNFACE));
    const int side = std::min(area.right - area.left, area.bottom - area.top);
    const int icon = side * 7 / 8;
    DrawIconEx(item.hDC, area.left + (area.right - area.left - icon) / 2,
               area.top + (area.bottom - area.top - icon) / 2, WarningIcon(icon), icon, icon, 0,
               nullptr, DI_NORMAL);
}

} // namespace

void DressPasswordBoxes(HWND dialog) {
    HWND edit = PasswordEditOf(dialog);
    if (edit == nullptr)
        return;
    Box box;
    box.edit = edit;
    box.bullet = static_cast<WPARAM>(SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0));
    GetWindowRect(edit, &box.place);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&box.place), 2);
    box.eye = MakePart(dialog, L"BUTTON", WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, kPasswordEyeId,
                       kShowPasswordTip);
    box.mark = MakePart(dialog, L"STATIC", SS_OWNERDRAW | SS_NOTIFY, kCapsLockMarkId, kCapsLockTip);
    if (box.eye == nullptr || box.mark == nullptr)
        return;
    // Tab goes from the box to its eye, then on as the template says.
    SetWindowPos(box.eye, edit, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(box.mark, box.eye, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    box.tips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                               WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    Tip(box.tips, box.eye, kShowPasswordTip, TTM_ADDTOOLW);
    Tip(box.tips, box.mark, kCapsLockTip, TTM_ADDTOOLW);
    const auto data = reinterpret_cast<DWORD_PTR>(dialog);
    (void)SetWindowSubclass(edit, Watch, kEditWatch, data);
    (void)SetWindowSubclass(box.eye, Watch, kEyeWatch, data);
    box.capsOn = (GetKeyState(VK_CAPITAL) & 1) != 0;
    Place(box);
    boxes[dialog] = box;
}

std::optional<INT_PTR> PasswordBoxPart(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    const auto found = boxes.find(dialog);
    if (found == boxes.end())
        return std::nullopt;
    Box &box = found->second;
    if (message == WM_COMMAND && LOWORD(wparam) == kPasswordEyeId) {
        if (HIWORD(wparam) == BN_CLICKED)
            Reveal(box, !Shown(box));
        return TRUE;
    }
    if (message != WM_DRAWITEM)
        return std::nullopt;
    const auto &item = *reinterpret_cast<const DRAWITEMSTRUCT *>(lparam);
    if (item.hwndItem == box.eye)
        DrawEye(item, Shown(box));
    else if (item.hwndItem == box.mark)
        DrawMark(item);
    else
        return std::nullopt;
    return TRUE;
}

// The box keeps its text in one buffer of its own, which a text of the same
// length overwrites where it is. What the system copied elsewhere, to draw
// the text or to undo an erasure, is out of reach.
void WipePasswordBoxes(HWND dialog) {
    const auto found = boxes.find(dialog);
    HWND edit = found != boxes.end() ? found->second.edit : PasswordEditOf(dialog);
    if (found != boxes.end()) {
        if (Shown(found->second))
            Reveal(found->second, false);
        boxes.erase(found);
    }
    if (edit == nullptr)
        return;
    const int length = GetWindowTextLengthW(edit);
    if (length > 0) {
        const std::wstring filler(static_cast<std::size_t>(length), L' ');
        (void)SetWindowTextW(edit, filler.c_str());
    }
    (void)SendMessageW(edit, EM_EMPTYUNDOBUFFER, 0, 0);
}

} // namespace plat::win32
