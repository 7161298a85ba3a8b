// SPDX-License-Identifier: MIT
// The help page as text in a read-only edit box. The system's HTML control
// would draw the page as it is, but it needs a browser engine that Windows
// may be set to refuse and that wine installs only on demand; the edit box
// is user32's own, there on every system, read by screen readers, and its
// text can be selected and copied.
#include <windows.h>

#include <algorithm>
#include <commctrl.h>
#include <fstream>
#include <iterator>
#include <string>

#include "frame.h"
#include "help.h"
#include "native.h"
#include "nocturo/help_text.h"
#include "nocturo/system.h"
#include "screen.h"

namespace plat::win32 {
namespace {

constexpr wchar_t kHelpClass[] = L"NocturoHelp";
constexpr int kPageId = 1;
// The window's size at kBaseDpi: about 72 characters of the message font
// across, 32 lines down.
constexpr int kWidth = 560;
constexpr int kHeight = 600;
constexpr int kMargin = 6;

HWND helpWindow = nullptr;

HWND PageOf(HWND window) {
    return GetDlgItem(window, kPageId);
}

// The page's text with the line ends an edit box draws.
std::wstring EditText(const std::u16string &text) {
    std::wstring out;
    out.reserve(text.size() + text.size() / 16);
    for (const char16_t c : text) {
        if (c == u'\n')
            out += L"\r\n";
        else
            out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

bool ReadPage(const std::wstring &path, HelpText *text) {
    std::ifstream file(path.c_str(), std::ios::binary);
    if (!file)
        return false;
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    std::u16string page;
    if (file.bad() || !FromUtf8(bytes, &page))
        return false;
    *text = HelpPageText(page);
    return true;
}

void PlacePage(HWND window) {
    RECT area;
    if (!GetClientRect(window, &area))
        return;
    const int margin = Scaled(kMargin, WindowDpi(window));
    MoveWindow(PageOf(window), margin, margin,
               std::max(0, static_cast<int>(area.right) - 2 * margin),
               std::max(0, static_cast<int>(area.bottom) - 2 * margin), TRUE);
}

// Escape closes the page, as it closes a box; the edit box would take it.
LRESULT CALLBACK PageKeys(HWND page, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                          DWORD_PTR) {
    if (message == WM_KEYDOWN && wparam == VK_ESCAPE) {
        PostMessageW(GetParent(page), WM_CLOSE, 0, 0);
        return 0;
    }
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(page, PageKeys, 0);
    return DefSubclassProc(page, message, wparam, lparam);
}

LRESULT CALLBACK HelpProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_SIZE:
        PlacePage(window);
        return 0;
    case WM_SETFOCUS:
        SetFocus(PageOf(window));
        return 0;
    case WM_CTLCOLORSTATIC: {
        // A read-only edit box asks as a static control does.
        const Palette &palette = CurrentPalette();
        SetTextColor(reinterpret_cast<HDC>(wparam), palette.text);
        SetBkColor(reinterpret_cast<HDC>(wparam), palette.background);
        return reinterpret_cast<LRESULT>(BrushOf(palette.background));
    }
    case WM_ERASEBKGND: {
        RECT area;
        GetClientRect(window, &area);
        FillRect(reinterpret_cast<HDC>(wparam), &area, BrushOf(CurrentPalette().background));
        return 1;
    }
    case WM_DPICHANGED: {
        const auto *place = reinterpret_cast<const RECT *>(lparam);
        SendMessageW(PageOf(window), WM_SETFONT,
                     reinterpret_cast<WPARAM>(MessageFontAt(LOWORD(wparam))), TRUE);
        SetWindowPos(window, nullptr, place->left, place->top, place->right - place->left,
                     place->bottom - place->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DESTROY:
        if (helpWindow == window)
            helpWindow = nullptr;
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

bool RegisterHelpClass() {
    static const bool registered = [] {
        WNDCLASSEXW native{};
        native.cbSize = sizeof native;
        native.lpfnWndProc = HelpProcedure;
        native.hInstance = GetModuleHandleW(nullptr);
        native.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        native.lpszClassName = kHelpClass;
        return RegisterClassExW(&native) != 0;
    }();
    return registered;
}

HWND MakePage(HWND window, const std::wstring &text, UINT dpi) {
    HWND page = CreateWindowExW(0, L"EDIT", nullptr,
                                WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE |
                                    ES_READONLY | ES_AUTOVSCROLL,
                                0, 0, 0, 0, window,
                                reinterpret_cast<HMENU>(static_cast<std::intptr_t>(kPageId)),
                                GetModuleHandleW(nullptr), nullptr);
    if (page == nullptr)
        return nullptr;
    SendMessageW(page, WM_SETFONT, reinterpret_cast<WPARAM>(MessageFontAt(dpi)), FALSE);
    // No limit but the system's: the default one is for what a user types.
    SendMessageW(page, EM_SETLIMITTEXT, 0, 0);
    SetWindowTextW(page, text.c_str());
    (void)SetWindowSubclass(page, PageKeys, 0, 0);
    return page;
}

} // namespace

bool ShowHelpWindow(const std::wstring &path) {
    if (IsWindow(helpWindow)) {
        ShowWindow(helpWindow, IsIconic(helpWindow) ? SW_RESTORE : SW_SHOW);
        SetForegroundWindow(helpWindow);
        return true;
    }
    HelpText text;
    if (!ReadPage(path, &text) || !RegisterHelpClass())
        return false;
    HWND owner = FirstMainWindow();
    const UINT dpi = owner != nullptr ? WindowDpi(owner) : SystemDpi();
    const std::wstring title =
        text.title.empty() ? path.substr(path.find_last_of(L'\\') + 1) : EditText(text.title);
    HWND window = CreateWindowExW(0, kHelpClass, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, Scaled(kWidth, dpi), Scaled(kHeight, dpi), owner,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr)
        return false;
    HWND page = MakePage(window, EditText(text.body), dpi);
    if (page == nullptr) {
        DestroyWindow(window);
        return false;
    }
    helpWindow = window;
    FollowPaletteInTitleBar(window);
    PlacePage(window);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    SetFocus(page);
    SendMessageW(page, EM_SETSEL, 0, 0);
    return true;
}

} // namespace plat::win32
