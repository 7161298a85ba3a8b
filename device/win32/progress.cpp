// SPDX-License-Identifier: MIT
// The panel along the bottom of a window while a job runs: its file's name,
// the bar, and Cancel, which Escape presses too. What could start a command
// is out of reach meanwhile (the command bar and its keys); the window
// still moves, draws itself, and may be asked to close, which stops the job
// first.
#include "progress.h"

#include <algorithm>
#include <commctrl.h>
#include <optional>
#include <string>

#include "busy.h"
#include "frame.h"
#include "native.h"
#include "nocturo/desktop.h"
#include "placing.h"
#include "screen.h"

namespace plat::win32 {
namespace {

constexpr wchar_t kPanelClass[] = L"NocturoJobPanel";
constexpr int kFileId = 1;
constexpr int kBarId = 2;
constexpr int kCancelId = 3;
constexpr int kPermille = 1000;

struct Display {
    HWND owner = nullptr; // while a job shows its progress
    HWND panel = nullptr;
    HWND file = nullptr;
    HWND bar = nullptr;
    HWND cancel = nullptr;
    HWND tips = nullptr;
    std::wstring nextFile;
    std::wstring shownName; // the whole name, the tip over the file's line
    bool cancelRequested = false;
    bool closeAfterJob = false;
    std::optional<int> quit; // a quit message taken while pumping
    std::optional<Busy> busy;
};

Display &State() {
    static Display display;
    return display;
}

// The last component, by either separator: a name, not the path, in a
// window this narrow; the tip has the whole name.
std::wstring NameOf(const std::wstring &path) {
    const std::size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

void RequestCancel() {
    Display &state = State();
    state.cancelRequested = true;
    if (state.cancel != nullptr)
        EnableWindow(state.cancel, FALSE);
}

int TextHeight(HFONT font) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ before = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    (void)GetTextMetricsW(dc, &metrics);
    SelectObject(dc, before);
    ReleaseDC(nullptr, dc);
    return metrics.tmHeight;
}

LRESULT CALLBACK PanelProcedure(HWND panel, UINT message, WPARAM wparam, LPARAM lparam) {
    const Palette &palette = CurrentPalette();
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wparam) == kCancelId && HIWORD(wparam) == BN_CLICKED)
            RequestCancel();
        return 0;
    case WM_ERASEBKGND: {
        RECT area;
        GetClientRect(panel, &area);
        FillRect(reinterpret_cast<HDC>(wparam), &area, BrushOf(palette.background));
        return 1;
    }
    case WM_CTLCOLORSTATIC:
        SetTextColor(reinterpret_cast<HDC>(wparam), palette.text);
        SetBkColor(reinterpret_cast<HDC>(wparam), palette.background);
        return reinterpret_cast<LRESULT>(BrushOf(palette.background));
    case WM_CTLCOLORBTN:
        return reinterpret_cast<LRESULT>(BrushOf(palette.background));
    default:
        return DefWindowProcW(panel, message, wparam, lparam);
    }
}

HWND Child(HWND panel, const wchar_t *className, const wchar_t *text, DWORD style, int id) {
    return CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, panel,
                           reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)),
                           GetModuleHandleW(nullptr), nullptr);
}

void Tip(HWND tips, HWND tool, const wchar_t *text, UINT message) {
    TOOLINFOW info{};
    info.cbSize = sizeof info;
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = GetParent(tool);
    info.uId = reinterpret_cast<UINT_PTR>(tool);
    info.lpszText = const_cast<wchar_t *>(text);
    (void)SendMessageW(tips, message, 0, reinterpret_cast<LPARAM>(&info));
}

void BuildPanel(Display &state, HWND owner) {
    static const bool registered = [] {
        WNDCLASSEXW panelClass{};
        panelClass.cbSize = sizeof panelClass;
        panelClass.lpfnWndProc = PanelProcedure;
        panelClass.hInstance = GetModuleHandleW(nullptr);
        panelClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        panelClass.lpszClassName = kPanelClass;
        return RegisterClassExW(&panelClass) != 0;
    }();
    if (!registered)
        return;
    state.panel =
        CreateWindowExW(WS_EX_CONTROLPARENT, kPanelClass, nullptr, WS_CHILD, 0, 0, 0, 0, owner,
                        reinterpret_cast<HMENU>(static_cast<std::intptr_t>(kJobPanelId)),
                        GetModuleHandleW(nullptr), nullptr);
    if (state.panel == nullptr)
        return;
    state.file = Child(state.panel, L"STATIC", L"",
                       SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS | SS_NOTIFY, kFileId);
    state.bar = Child(state.panel, PROGRESS_CLASSW, nullptr, 0, kBarId);
    SendMessageW(state.bar, PBM_SETRANGE32, 0, kPermille);
    state.cancel = Child(state.panel, L"BUTTON", L"Cancel", WS_TABSTOP | BS_PUSHBUTTON, kCancelId);
    state.tips = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0,
                                 state.panel, nullptr, GetModuleHandleW(nullptr), nullptr);
    Tip(state.tips, state.file, L"", TTM_ADDTOOLW);
    Tip(state.tips, state.cancel, Wide(kStopJobTip), TTM_ADDTOOLW);
}

void Begin(Display &state, HWND owner) {
    if (state.panel == nullptr || GetParent(state.panel) != owner) {
        if (state.panel != nullptr)
            DestroyWindow(state.panel);
        state.panel = nullptr;
        BuildPanel(state, owner);
    }
    if (state.panel == nullptr)
        return;
    // Sent messages come in while the bar is drawn: a second start's
    // request waits for the job's end.
    state.busy.emplace();
    state.owner = owner;
    state.shownName = NameOf(state.nextFile);
    state.nextFile.clear();
    SetWindowTextW(state.file, state.shownName.c_str());
    Tip(state.tips, state.file, state.shownName.c_str(), TTM_UPDATETIPTEXTW);
    ShowWindow(state.file, state.shownName.empty() ? SW_HIDE : SW_SHOWNA);
    SendMessageW(state.bar, PBM_SETPOS, 0, 0);
    EnableWindow(state.cancel, state.cancelRequested ? FALSE : TRUE);
    if (HWND commands = BarOf(owner); commands != nullptr)
        EnableWindow(commands, FALSE);
    ShowWindow(state.panel, SW_SHOWNA);
    LayOut(owner);
}

void End(Display &state) {
    HWND owner = state.owner;
    if (owner != nullptr) {
        ShowWindow(state.panel, SW_HIDE);
        if (HWND commands = BarOf(owner); commands != nullptr)
            EnableWindow(commands, TRUE);
        LayOut(owner);
        // The close goes on once the job is over and has said so.
        if (state.closeAfterJob)
            HoldForLoop(owner, kMsgClose);
    }
    state.owner = nullptr;
    state.cancelRequested = false;
    state.closeAfterJob = false;
    state.busy.reset();
    if (state.quit.has_value())
        PostQuitMessage(*state.quit);
    state.quit.reset();
}

// The window's messages, Escape taken as Cancel. Nothing here starts a
// command: the bar is disabled, and its keys are only read by the loop.
void Pump(Display &state) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            state.quit = static_cast<int>(message.wParam);
            return;
        }
        if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE) {
            RequestCancel();
            continue;
        }
        (void)TranslateMessage(&message);
        (void)DispatchMessageW(&message);
    }
}

} // namespace

void NameNextJob(const char16_t *path) {
    State().nextFile = path != nullptr ? Wide(path) : L"";
}

void ShowJobProgress(HWND owner, std::uint64_t done, std::uint64_t total) {
    Display &state = State();
    if (done >= total) {
        End(state);
        return;
    }
    if (state.owner == nullptr)
        Begin(state, owner != nullptr ? owner : FirstMainWindow());
    if (state.owner == nullptr)
        return;
    SendMessageW(state.bar, PBM_SETPOS, static_cast<WPARAM>(done * kPermille / total), 0);
    Pump(state);
}

bool JobCancelRequested() {
    return State().cancelRequested;
}

bool StopJobFirst(HWND window) {
    Display &state = State();
    if (state.owner == nullptr || state.owner != window)
        return false;
    if (state.cancelRequested)
        return true; // stopping already
    const CentredBoxes centred(window);
    if (MessageBoxW(window, Wide(kStopJobQuestion), L"Info",
                    MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_SETFOREGROUND) == IDYES &&
        state.owner == window) {
        RequestCancel();
        state.closeAfterJob = true;
    }
    return true;
}

int JobPanelHeight(UINT dpi) {
    const int text = TextHeight(MessageFontAt(dpi));
    return Scaled(6, dpi) + text + Scaled(4, dpi) +
           std::max(Scaled(23, dpi), text + Scaled(8, dpi)) + Scaled(6, dpi);
}

void PlaceJobPanel(HWND panel, const RECT &area, UINT dpi) {
    Display &state = State();
    MoveWindow(panel, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    if (panel != state.panel)
        return;
    HFONT font = MessageFontAt(dpi);
    SendMessageW(state.file, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SendMessageW(state.cancel, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    const int margin = Scaled(6, dpi);
    const int width = area.right - area.left;
    const int text = TextHeight(font);
    const int row = std::max(Scaled(23, dpi), text + Scaled(8, dpi));
    const int rowTop = margin + text + Scaled(4, dpi);
    const int button = Scaled(75, dpi);
    const int barHeight = Scaled(16, dpi);
    MoveWindow(state.file, margin, margin, width - 2 * margin, text, TRUE);
    MoveWindow(state.bar, margin, rowTop + (row - barHeight) / 2,
               std::max(0, width - 3 * margin - button), barHeight, TRUE);
    MoveWindow(state.cancel, width - margin - button, rowTop, button, row, TRUE);
}

} // namespace plat::win32
