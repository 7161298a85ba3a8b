// SPDX-License-Identifier: MIT
// The window's Desktop on Win32. One window procedure and one dialog
// procedure of ours stand in front of the program's: they turn the system's
// messages into the layer's and back, and draw the window's own parts (its
// line, its colours, its scale) around what the program asks for.
#include <windows.h>

#include <algorithm>
#include <commctrl.h>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <shellapi.h>
#include <string>
#include <vector>

#include "busy.h"
#include "command_bar.h"
#include "dialogs.h"
#include "frame.h"
#include "help.h"
#include "images.h"
#include "native.h"
#include "nocturo/counts.h"
#include "nocturo/resources.h"
#include "nocturo/system.h"
#include "nocturo/window.h"
#include "password_box.h"
#include "placing.h"
#include "screen.h"

namespace plat::win32 {
namespace {

// WM_COPYDATA's tag for a layer message that carries a text.
constexpr ULONG_PTR kCopyTag = 0x4E4F4331; // "NOC1"

struct Carried {
    std::uint32_t message;
    std::uint64_t wparam;
    std::int64_t lparam;
    // the text follows, terminated
};

int busyDepth = 0; // the one thread of the window is the only one to count

// A held request's answer to its sender: this mark and a number, which names
// the event that is set once the request has been carried out. The sender
// waits for it, so the send stays synchronous as the start-up asks.
constexpr std::uint64_t kHeldMark = 0x4E4F434800000000; // "NOCH"

std::wstring HeldEventName(DWORD process, std::uint32_t number) {
    std::wstring name = L"Local\\nocturo-held-";
    name += std::to_wstring(process);
    name += L'-';
    name += std::to_wstring(number);
    return name;
}

// The sender's side: until the request is done, or its window's process is
// gone. An event that cannot be opened is one already set and closed.
void WaitUntilCarriedOut(HWND window, std::uint32_t number) {
    DWORD process = 0;
    (void)GetWindowThreadProcessId(window, &process);
    const HANDLE done = OpenEventW(SYNCHRONIZE, FALSE, HeldEventName(process, number).c_str());
    if (done == nullptr)
        return;
    const HANDLE owner = OpenProcess(SYNCHRONIZE, FALSE, process);
    const HANDLE waits[2] = {done, owner};
    (void)WaitForMultipleObjects(owner != nullptr ? 2 : 1, waits, FALSE, INFINITE);
    if (owner != nullptr)
        CloseHandle(owner);
    CloseHandle(done);
}

// How long a start waits for a window it found to answer. One that does not
// is stopped or stuck, and a request sent to it would wait for ever: the
// start opens a window of its own, where its container is opened, rather
// than hand it to a window that may never take it.
constexpr UINT kAnswerWaitMs = 5000;

bool Answers(HWND window) {
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId())
        return true;
    DWORD_PTR ignored = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_ERRORONEXIT,
                               kAnswerWaitMs, &ignored) != 0;
}

// An icon as the program asked for it, to be drawn again for another DPI.
struct IconSource {
    Instance instance;
    unsigned id;
    int size; // 0: the standard size; else pixels at kBaseDpi
};

// The icon at the size the DPI asks for, from the drawing nearest it.
HICON MakeIcon(const IconSource &source, UINT dpi) {
    const IconResource *found = FindIcon(source.instance, source.id);
    if (found == nullptr)
        return nullptr;
    const int pixels = source.size == 0    ? MetricAt(SM_CXICON, dpi)
                       : source.size == 16 ? MetricAt(SM_CXSMICON, dpi)
                                           : Scaled(source.size, dpi);
    const Pixels small = Decode(found->small);
    const Pixels large = Decode(found->large);
    const bool useSmall = !small.argb.empty() && (small.width >= pixels || large.argb.empty());
    return IconOf(Resized(useSmall ? small : large, pixels, pixels));
}

// A size at kBaseDpi at dpi; the system's default stays what it is.
int ScaledSize(int pixels, UINT dpi) {
    return pixels == CW_USEDEFAULT ? pixels : Scaled(pixels, dpi);
}

// Where a top-level window left to the system's default goes: in the middle
// of the main screen's work area, like any desktop program's first window.
POINT Centred(int width, int height) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (width == CW_USEDEFAULT || height == CW_USEDEFAULT ||
        !GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor))
        return {CW_USEDEFAULT, CW_USEDEFAULT};
    const RECT &work = monitor.rcWork;
    return {work.left + (work.right - work.left - width) / 2,
            work.top + (work.bottom - work.top - height) / 2};
}

class WindowsDesktop final : public Desktop {
  public:
    std::size_t LoadText(Instance instance, unsigned id, char16_t *buffer,
                         std::size_t capacity) override {
        if (buffer == nullptr || capacity == 0)
            return 0;
        buffer[0] = 0;
        const StringResource *found = FindString(instance, id);
        if (found == nullptr)
            return 0;
        std::size_t length = 0;
        while (length + 1 < capacity && found->text[length] != 0) {
            buffer[length] = found->text[length];
            ++length;
        }
        buffer[length] = 0;
        return length;
    }

    Icon ResourceIcon(Instance instance, unsigned id, int size) override {
        const IconSource source{instance, id, size};
        HICON icon = MakeIcon(source, SystemDpi());
        if (icon != nullptr)
            icons_[icon] = source;
        return static_cast<Icon>(reinterpret_cast<std::uintptr_t>(icon));
    }

    // The device's white is the user's window colour here.
    Brush StockBrush(int) override {
        return static_cast<Brush>(reinterpret_cast<std::uintptr_t>(GetSysColorBrush(COLOR_WINDOW)));
    }

    bool AddClass(const WindowClass &windowClass) override {
        WNDCLASSEXW native{};
        native.cbSize = sizeof native;
        native.style = windowClass.style;
        native.lpfnWndProc = WindowTrampoline;
        native.hInstance = GetModuleHandleW(nullptr);
        native.hIcon = reinterpret_cast<HICON>(static_cast<std::uintptr_t>(windowClass.icon));
        native.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        native.hbrBackground =
            reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(windowClass.background));
        native.lpszClassName = Wide(windowClass.className);
        if (RegisterClassExW(&native) == 0)
            return false;
        procedures_[windowClass.className] = windowClass.procedure;
        return true;
    }

    void InitCommonControls() override {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
        (void)InitCommonControlsEx(&controls);
    }

    // A top-level window's size is the device's, in pixels at kBaseDpi: it
    // is drawn at the scale of the screen it opens on.
    Window MakeWindow(const CreateRequest &request) override {
        const auto found = procedures_.find(request.className);
        if (found == procedures_.end())
            return Window::None;
        const bool top = request.parent == Window::None;
        const UINT dpi = SystemDpi();
        creating_ = &request;
        creatingProcedure_ = found->second;
        creatingDpi_ = dpi;
        // A desktop window: caption, frame and close box; visible as asked.
        const DWORD style = WS_OVERLAPPEDWINDOW | (request.style & WS_VISIBLE);
        const int width = top ? ScaledSize(request.width, dpi) : request.width;
        const int height = top ? ScaledSize(request.height, dpi) : request.height;
        POINT at{request.x, request.y};
        if (top && at.x == CW_USEDEFAULT && at.y == CW_USEDEFAULT)
            at = Centred(width, height);
        HWND window = CreateWindowExW(
            request.extendedStyle, Wide(request.className), Wide(request.title), style, at.x, at.y,
            width, height, Native(request.parent), nullptr, GetModuleHandleW(nullptr), nullptr);
        creating_ = nullptr;
        if (window == nullptr || !top)
            return Layer(window);
        made_.push_back(window);
        // Files dropped from Explorer reach a top-level window only.
        DragAcceptFiles(window, TRUE);
        FollowPaletteInTitleBar(window);
        if (const UINT actual = MonitorDpiOf(window); actual != dpi)
            FollowDpi(window, actual, nullptr);
        return Layer(window);
    }

    // FindWindowEx looks on the caller's desktop alone, and a desktop lies
    // in one session: a start in another session never reaches this one's
    // window. Of the windows of the class, the first that answers.
    Window FindByClass(const char16_t *className) override {
        const wchar_t *name = Wide(className);
        for (HWND window = FindWindowExW(nullptr, nullptr, name, nullptr); window != nullptr;
             window = FindWindowExW(nullptr, window, name, nullptr)) {
            if (Answers(window))
                return Layer(window);
        }
        return Window::None;
    }

    bool ShowWindow(Window window, int show) override {
        (void)::ShowWindow(Native(window), show);
        return true;
    }
    bool UpdateWindow(Window window) override { return ::UpdateWindow(Native(window)) != FALSE; }
    bool BringToForeground(Window window) override {
        return SetForegroundWindow(Native(window)) != FALSE;
    }

    std::intptr_t DefaultProcedure(Window window, std::uint32_t message, std::uintptr_t wparam,
                                   std::intptr_t lparam) override {
        switch (message) {
        case kMsgSetIcon:
            return DefWindowProcW(Native(window), WM_SETICON,
                                  static_cast<WPARAM>(wparam ? ICON_BIG : ICON_SMALL), lparam);
        case kMsgClose:
            return DefWindowProcW(Native(window), WM_CLOSE, 0, 0);
        case kMsgCreate:
        case kMsgCommand:
        case kMsgHelp:
            return 0;
        default:
            return DefWindowProcW(Native(window), message, wparam, lparam);
        }
    }

    std::intptr_t Send(Window window, std::uint32_t message, std::uintptr_t wparam,
                       std::intptr_t lparam, const char16_t *text) override {
        if (text == nullptr) {
            const NativeMessage native = ToNative(message, wparam, lparam);
            return SendMessageW(Native(window), native.code, native.wparam, native.lparam);
        }
        // A text travels by WM_COPYDATA, also to another process's window.
        std::size_t length = 0;
        while (text[length] != 0)
            ++length;
        std::vector<unsigned char> payload(sizeof(Carried) + (length + 1) * sizeof(char16_t));
        const Carried carried{message, wparam, lparam};
        std::memcpy(payload.data(), &carried, sizeof carried);
        std::memcpy(payload.data() + sizeof carried, text, (length + 1) * sizeof(char16_t));
        COPYDATASTRUCT data{kCopyTag, static_cast<DWORD>(payload.size()), payload.data()};
        const auto result = static_cast<std::uint64_t>(
            SendMessageW(Native(window), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)));
        if ((result & 0xFFFFFFFF00000000) != kHeldMark)
            return static_cast<std::intptr_t>(result);
        WaitUntilCarriedOut(Native(window), static_cast<std::uint32_t>(result));
        return 0;
    }

    const char16_t *MessageText() override { return messageText_; }

    bool Post(Window window, std::uint32_t message, std::uintptr_t wparam,
              std::intptr_t lparam) override {
        const NativeMessage native = ToNative(message, wparam, lparam);
        return PostMessageW(Native(window), native.code, native.wparam, native.lparam) != FALSE;
    }

    void PostQuit(int exitCode) override { PostQuitMessage(exitCode); }

    int NextMessage(Message *message) override {
        // What was held during a wait goes first, in the order it came.
        while (!held_.empty() && !IsBusy()) {
            const Held request = std::move(held_.front());
            held_.pop_front();
            if (IsWindow(request.window))
                (void)Carry(request.window, request.carried, request.text);
            if (request.done != nullptr) {
                (void)SetEvent(request.done);
                CloseHandle(request.done);
            }
        }
        const BOOL got = GetMessageW(&current_, nullptr, 0, 0);
        message->window = Layer(current_.hwnd);
        message->message = current_.message;
        message->wparam = current_.wParam;
        message->lparam = current_.lParam;
        return got == -1 ? -1 : (got == 0 ? 0 : 1);
    }

    // The bar's keys are taken here, from the loop only: a box, a dialog, a
    // picker or a job runs a loop of its own, and no key starts a command
    // inside one.
    void TranslateMessage(const Message *) override {
        keyTaken_ = bars_.TakeKey(current_);
        if (!keyTaken_)
            (void)::TranslateMessage(&current_);
    }
    std::intptr_t DeliverMessage(const Message *) override {
        if (keyTaken_) {
            keyTaken_ = false;
            return 0;
        }
        return DispatchMessageW(&current_);
    }

    std::intptr_t RunDialog(Instance instance, unsigned templateId, Window owner,
                            DialogProc procedure, std::intptr_t parameter) override {
        const DialogTemplate *found = FindDialog(instance, templateId);
        if (found == nullptr)
            return -1;
        const std::vector<WORD> native = BuildTemplate(*found);
        dialogProcedure_ = procedure;
        dialogParameter_ = parameter;
        const Busy busy;
        return DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                       reinterpret_cast<const DLGTEMPLATE *>(native.data()),
                                       Native(owner), DialogTrampoline, 0);
    }

    Window DialogItem(Window dialog, int id) override {
        return Layer(GetDlgItem(Native(dialog), id));
    }
    bool SetText(Window window, const char16_t *text) override {
        return SetWindowTextW(Native(window), Wide(text)) != FALSE;
    }
    std::size_t GetText(Window window, char16_t *buffer, std::size_t capacity) override {
        if (buffer == nullptr || capacity == 0)
            return 0;
        const int copied = GetWindowTextW(Native(window), reinterpret_cast<wchar_t *>(buffer),
                                          noc::ClampedCount<int>(capacity));
        return copied > 0 ? static_cast<std::size_t>(copied) : 0;
    }
    Window SetFocus(Window window) override { return Layer(::SetFocus(Native(window))); }
    bool EndDialog(Window dialog, std::intptr_t result) override {
        return ::EndDialog(Native(dialog), result) != FALSE;
    }
    bool AddChoice(Window list, const char16_t *text) override {
        const LRESULT added =
            SendMessageW(Native(list), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(text)));
        return added != CB_ERR && added != CB_ERRSPACE;
    }
    bool Choose(Window list, int index) override {
        const LRESULT chosen =
            SendMessageW(Native(list), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        return index == -1 || chosen == index;
    }
    int Chosen(Window list) override {
        const LRESULT chosen = SendMessageW(Native(list), CB_GETCURSEL, 0, 0);
        return chosen == CB_ERR ? -1 : static_cast<int>(chosen);
    }

    Window CreateCommandBar(Instance, Window parent, int id) override {
        return Layer(bars_.Create(Native(parent), id, WindowDpi(Native(parent))));
    }
    int AddBarBitmap(Window bar, Instance instance, unsigned bitmapId, int images, int width,
                     int height) override {
        const ImageResource *found = FindBitmap(instance, bitmapId);
        return found == nullptr ? -1 : bars_.AddBitmap(Native(bar), *found, images, width, height);
    }
    bool AddBarButtons(Window bar, unsigned count, const BarButton *buttons) override {
        return bars_.AddButtons(Native(bar), count, buttons);
    }
    bool AddBarToolTips(Window bar, unsigned count, const char16_t *const *tips) override {
        return bars_.AddTips(Native(bar), count, tips);
    }
    bool AddBarNames(Window bar, unsigned count, const char16_t *const *names) override {
        return bars_.AddNames(Native(bar), count, names);
    }
    bool AddBarAdornments(Window bar, std::uint32_t flags, std::uint32_t) override {
        return bars_.AddAdornments(Native(bar), flags);
    }
    bool AddBarShortcuts(Window bar, unsigned count, const char16_t *const *keys) override {
        return bars_.AddShortcuts(Native(bar), count, keys);
    }

    // A static control: what it says is the window's text of it, for a
    // screen reader as for a test.
    bool SetClientText(Window window, const char16_t *text) override {
        HWND top = Native(window);
        if (!IsWindow(top) || GetParent(top) != nullptr)
            return false;
        HWND &line = tops_[top].line;
        if (line == nullptr) {
            line = CreateWindowExW(
                0, L"STATIC", nullptr,
                WS_CHILD | WS_VISIBLE | SS_CENTER | SS_NOPREFIX | SS_EDITCONTROL, 0, 0, 0, 0, top,
                reinterpret_cast<HMENU>(static_cast<std::intptr_t>(kClientLineId)),
                GetModuleHandleW(nullptr), nullptr);
            if (line == nullptr)
                return false;
            SendMessageW(line, WM_SETFONT, reinterpret_cast<WPARAM>(MessageFontAt(WindowDpi(top))),
                         FALSE);
        }
        (void)SetWindowTextW(line, text != nullptr ? Wide(text) : L"");
        LayOutWindow(top);
        return true;
    }

    // A desktop has no input panel.
    bool SipQuery(std::uint32_t, SipInfo *) override { return false; }
    bool SipShow(std::uint32_t) override { return false; }

    // The handheld's help viewer is the browser here, showing the page that
    // lies beside the program, as a double click on it would; where none
    // takes it, a window of the program's shows it.
    bool StartProgram(const char16_t *program, const char16_t *commandLine) override {
        if (std::u16string_view(program) != u"peghelp" || commandLine == nullptr)
            return false;
        const std::wstring page(Wide(commandLine));
        if (page.empty() || page.find_first_of(L"\\/:") != std::wstring::npos || page[0] == L'.')
            return false;
        wchar_t self[MAX_PATH];
        const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
        if (length == 0 || length >= MAX_PATH)
            return false;
        std::wstring path(self, length);
        path = path.substr(0, path.find_last_of(L'\\') + 1) + page;
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
            return false;
        {
            const Busy busy;
            if (OpenWithViewer(reinterpret_cast<const char16_t *>(path.c_str())))
                return true;
        }
        return ShowHelpWindow(path);
    }

    const char16_t *CommandLine() override {
        return reinterpret_cast<const char16_t *>(GetCommandLineW());
    }

    int StartupShowState() override {
        STARTUPINFOW info{};
        info.cb = sizeof info;
        GetStartupInfoW(&info);
        return (info.dwFlags & STARTF_USESHOWWINDOW) != 0 ? info.wShowWindow : kShowDefault;
    }

    // ------------------------------------------------------------ frame.h --

    UINT DpiOf(HWND window) const {
        const auto found = tops_.find(window);
        return found != tops_.end() && found->second.dpi != 0 ? found->second.dpi
                                                              : MonitorDpiOf(window);
    }

    void LayOutWindow(HWND window) {
        RECT area;
        if (!GetClientRect(window, &area))
            return;
        const UINT dpi = DpiOf(window);
        if (HWND bar = bars_.BarOf(window); bar != nullptr) {
            SendMessageW(bar, TB_AUTOSIZE, 0, 0);
            RECT drawn;
            GetWindowRect(bar, &drawn);
            area.top += drawn.bottom - drawn.top;
        }
        if (HWND panel = GetDlgItem(window, kJobPanelId);
            panel != nullptr && IsWindowVisible(panel)) {
            const RECT place{area.left, area.bottom - JobPanelHeight(dpi), area.right, area.bottom};
            PlaceJobPanel(panel, place, dpi);
            area.bottom = place.top;
        }
        const auto top = tops_.find(window);
        if (top != tops_.end() && top->second.line != nullptr)
            PlaceLine(top->second.line, area, dpi);
    }

    HWND BarOf(HWND window) const { return bars_.BarOf(window); }

    HWND FirstMain() const {
        for (HWND window : made_) {
            if (IsWindow(window))
                return window;
        }
        return nullptr;
    }

    void Hold(HWND window, std::uint32_t message) {
        held_.push_back(Held{window, Carried{message, 0, 0}, u"", nullptr});
        // The loop may be waiting for a message already.
        (void)PostMessageW(window, WM_NULL, 0, 0);
    }

  private:
    struct NativeMessage {
        UINT code;
        WPARAM wparam;
        LPARAM lparam;
    };

    // A layer message as the system's: what the program posts or sends.
    static NativeMessage ToNative(std::uint32_t message, std::uintptr_t wparam,
                                  std::intptr_t lparam) {
        switch (message) {
        case kMsgClose:
            return {WM_CLOSE, 0, 0};
        case kMsgCommand:
            return {WM_COMMAND, wparam, lparam};
        case kMsgSetIcon:
            return {WM_SETICON, static_cast<WPARAM>(wparam ? ICON_BIG : ICON_SMALL), lparam};
        case kMsgQuit:
            return {WM_QUIT, wparam, 0};
        default:
            return {WM_APP + message, wparam, lparam};
        }
    }

    static WindowProc ProcedureOf(HWND window) {
        wchar_t name[256];
        if (GetClassNameW(window, name, 256) == 0)
            return nullptr;
        const auto found =
            instance().procedures_.find(std::u16string(reinterpret_cast<char16_t *>(name)));
        return found == instance().procedures_.end() ? nullptr : found->second;
    }

    // The line in the middle of area, as tall as its text wrapped to the width.
    static void PlaceLine(HWND line, const RECT &area, UINT dpi) {
        const int margin = Scaled(8, dpi);
        const int width = std::max(0, static_cast<int>(area.right - area.left) - 2 * margin);
        const int room = std::max(0, static_cast<int>(area.bottom - area.top));
        std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(line)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(
            GetWindowTextW(line, text.data(), static_cast<int>(text.size()))));
        RECT needed{0, 0, width, 0};
        HDC dc = GetDC(line);
        HGDIOBJ before =
            SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(line, WM_GETFONT, 0, 0)));
        (void)DrawTextW(dc, text.c_str(), -1, &needed,
                        DT_CALCRECT | DT_CENTER | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
        SelectObject(dc, before);
        ReleaseDC(line, dc);
        const int height = std::min(room, static_cast<int>(needed.bottom));
        MoveWindow(line, area.left + margin, area.top + (room - height) / 2, width, height, TRUE);
    }

    // Everything of the window drawn for dpi: its size (suggested by the
    // system, else kept at the same scale), its bar, its line, its icons.
    void FollowDpi(HWND window, UINT dpi, const RECT *suggested) {
        Top &top = tops_[window];
        const UINT before = top.dpi != 0 ? top.dpi : dpi;
        top.dpi = dpi;
        RECT place;
        if (suggested != nullptr) {
            place = *suggested;
        } else {
            GetWindowRect(window, &place);
            place.right = place.left + MulDiv(place.right - place.left, static_cast<int>(dpi),
                                              static_cast<int>(before));
            place.bottom = place.top + MulDiv(place.bottom - place.top, static_cast<int>(dpi),
                                              static_cast<int>(before));
        }
        bars_.FollowDpi(window, dpi);
        if (top.line != nullptr)
            SendMessageW(top.line, WM_SETFONT, reinterpret_cast<WPARAM>(MessageFontAt(dpi)), FALSE);
        FollowDpiInIcons(window, dpi);
        SetWindowPos(window, nullptr, place.left, place.top, place.right - place.left,
                     place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
        LayOutWindow(window);
        InvalidateRect(window, nullptr, TRUE);
    }

    void FollowDpiInIcons(HWND window, UINT dpi) {
        for (const WPARAM which : {WPARAM{ICON_SMALL}, WPARAM{ICON_BIG}}) {
            auto current = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, which, 0));
            if (current == nullptr && which == ICON_BIG)
                current = reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICON));
            const auto source = icons_.find(current);
            if (source == icons_.end())
                continue;
            const IconSource asked = source->second;
            HICON icon = MakeIcon(asked, dpi);
            if (icon == nullptr)
                continue;
            icons_[icon] = asked;
            (void)DefWindowProcW(window, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
        }
    }

    // The colours the user chose anew: every window drawn again in them.
    void FollowPalette() {
        if (!RefreshPalette())
            return;
        for (const auto &[window, top] : tops_) {
            if (!IsWindow(window))
                continue;
            FollowPaletteInTitleBar(window);
            if (HWND bar = bars_.BarOf(window); bar != nullptr)
                SendMessageW(bar, WM_SYSCOLORCHANGE, 0, 0);
            RedrawWindow(window, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
        }
    }

    // What the window's own parts ask of it; empty for the program's messages.
    std::optional<LRESULT> OwnPart(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        const Palette &palette = CurrentPalette();
        switch (message) {
        case WM_SIZE:
            LayOutWindow(window);
            return std::nullopt;
        case WM_ERASEBKGND: {
            RECT area;
            GetClientRect(window, &area);
            FillRect(reinterpret_cast<HDC>(wparam), &area, BrushOf(palette.background));
            return 1;
        }
        case WM_CTLCOLORSTATIC: {
            const auto top = tops_.find(window);
            if (top == tops_.end() || reinterpret_cast<HWND>(lparam) != top->second.line)
                return std::nullopt;
            SetTextColor(reinterpret_cast<HDC>(wparam), palette.quiet);
            SetBkColor(reinterpret_cast<HDC>(wparam), palette.background);
            return reinterpret_cast<LRESULT>(BrushOf(palette.background));
        }
        case WM_DPICHANGED:
            FollowDpi(window, LOWORD(wparam), reinterpret_cast<const RECT *>(lparam));
            return 0;
        case WM_SETTINGCHANGE:
        case WM_SYSCOLORCHANGE:
        case WM_THEMECHANGED:
            FollowPalette();
            return std::nullopt;
        case WM_NOTIFY:
            return bars_.Notify(reinterpret_cast<NMHDR *>(lparam));
        case WM_NCDESTROY:
            // A handle the system may give another window later.
            tops_.erase(window);
            bars_.Forget(window);
            return std::nullopt;
        default:
            return std::nullopt;
        }
    }

    static LRESULT CALLBACK WindowTrampoline(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
        WindowsDesktop &self = instance();
        WindowProc procedure = ProcedureOf(window);
        if (procedure == nullptr && message == WM_NCCREATE) {
            procedure = self.creatingProcedure_;
            if (GetParent(window) == nullptr)
                self.tops_[window].dpi = self.creatingDpi_;
        }
        if (procedure == nullptr)
            return DefWindowProcW(window, message, wparam, lparam);
        if (const std::optional<LRESULT> own = self.OwnPart(window, message, wparam, lparam))
            return *own;
        const Window layer = Layer(window);
        switch (message) {
        case WM_CREATE:
            return procedure(layer, kMsgCreate, 0,
                             reinterpret_cast<std::intptr_t>(self.creating_)) < 0
                       ? -1
                       : 0;
        case WM_CLOSE:
            // A job under way is stopped first, if the user agrees.
            if (StopJobFirst(window))
                return 0;
            return procedure(layer, kMsgClose, 0, 0), 0;
        case WM_SETICON:
            return procedure(layer, kMsgSetIcon, wparam == ICON_BIG ? 1 : 0, lparam);
        case WM_COMMAND:
            if (LOWORD(wparam) == kHelpCommand)
                return procedure(layer, kMsgHelp, 0, 0), 0;
            return procedure(layer, kMsgCommand, wparam, lparam), 0;
        case WM_COPYDATA:
            return self.TakeCopyData(window, reinterpret_cast<const COPYDATASTRUCT *>(lparam));
        case WM_DROPFILES:
            self.TakeDrop(window, reinterpret_cast<HDROP>(wparam));
            return 0;
        default:
            if (message >= WM_APP && message < WM_APP + 0x100)
                return procedure(layer, message - WM_APP, wparam, lparam);
            return DefWindowProcW(window, message, wparam, lparam);
        }
    }

    // A second start's request: carried out now, or held while the window
    // waits, its sender told what to wait for.
    LRESULT TakeCopyData(HWND window, const COPYDATASTRUCT *data) {
        if (data == nullptr || data->dwData != kCopyTag || data->cbData < sizeof(Carried) + 2)
            return 0;
        Carried carried{};
        std::memcpy(&carried, data->lpData, sizeof carried);
        const std::size_t units = (data->cbData - sizeof carried) / sizeof(char16_t);
        std::u16string text(units, u'\0');
        std::memcpy(text.data(), static_cast<const unsigned char *>(data->lpData) + sizeof carried,
                    units * sizeof(char16_t));
        text.resize(std::u16string(text.c_str()).size());
        if (!IsBusy())
            return Carry(window, carried, text);
        const std::uint32_t number = ++heldNumber_;
        const HANDLE done = CreateEventW(nullptr, TRUE, FALSE,
                                         HeldEventName(GetCurrentProcessId(), number).c_str());
        held_.push_back(Held{window, carried, std::move(text), done});
        // Without the event the sender cannot wait; it goes on at once.
        return done != nullptr ? static_cast<LRESULT>(kHeldMark | number) : 1;
    }

    // Every file is held as a request of its own, as a second start's are:
    // they run one after another from the message loop, and a drop during a
    // box, a prompt or a job waits for its end. Each says how many of its
    // drop follow it, so that the shell takes them together.
    void TakeDrop(HWND window, HDROP drop) {
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        std::vector<std::u16string> paths;
        for (UINT i = 0; i < count; ++i) {
            const UINT length = DragQueryFileW(drop, i, nullptr, 0);
            if (length == 0)
                continue;
            std::wstring path(length + 1, L'\0');
            if (DragQueryFileW(drop, i, path.data(), length + 1) != length)
                continue;
            path.resize(length);
            paths.emplace_back(path.begin(), path.end());
        }
        DragFinish(drop);
        for (std::size_t i = 0; i < paths.size(); ++i)
            held_.push_back(Held{window, Carried{kMsgDropFile, paths.size() - 1 - i, 0},
                                 std::move(paths[i]), nullptr});
        // A drop sent rather than posted is handled inside the wait for the
        // next message; this wakes that wait to carry it out.
        if (!IsBusy())
            (void)PostMessageW(window, WM_NULL, 0, 0);
    }

    static INT_PTR CALLBACK DialogTrampoline(HWND dialog, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
        WindowsDesktop &self = instance();
        DialogProc procedure = self.dialogProcedure_;
        if (procedure == nullptr)
            return FALSE;
        if (const std::optional<INT_PTR> own = PasswordBoxPart(dialog, message, wparam, lparam))
            return *own;
        switch (message) {
        case WM_INITDIALOG:
            DressPasswordBoxes(dialog);
            // The program places the focus itself.
            (void)procedure(Layer(dialog), kMsgInitDialog, 0, self.dialogParameter_);
            CentreOver(dialog, GetWindow(dialog, GW_OWNER));
            return FALSE;
        case WM_COMMAND:
            return procedure(Layer(dialog), kMsgCommand, wparam, 0) != 0;
        case WM_DESTROY:
            // The box frees its text unwiped once it is gone.
            WipePasswordBoxes(dialog);
            return FALSE;
        default:
            return FALSE;
        }
    }

  public:
    static WindowsDesktop &instance();

  private:
    // A message that came with a text, for the window's procedure: a second
    // start's request or a dropped file.
    struct Held {
        HWND window;
        Carried carried;
        std::u16string text;
        HANDLE done; // set once carried out; null when none could be made
    };

    // What the backend keeps of a top-level window.
    struct Top {
        UINT dpi = 0;
        HWND line = nullptr;
    };

    std::intptr_t Carry(HWND window, const Carried &carried, const std::u16string &text) {
        WindowProc procedure = ProcedureOf(window);
        if (procedure == nullptr)
            return 0;
        const char16_t *saved = messageText_;
        messageText_ = text.c_str();
        const std::intptr_t result =
            procedure(Layer(window), carried.message, static_cast<std::uintptr_t>(carried.wparam),
                      static_cast<std::intptr_t>(carried.lparam));
        messageText_ = saved;
        return result;
    }

    std::deque<Held> held_;
    std::uint32_t heldNumber_ = 0;
    std::map<std::u16string, WindowProc> procedures_;
    CommandBars bars_;
    std::map<HWND, Top> tops_;
    std::vector<HWND> made_;
    std::map<HICON, IconSource> icons_;
    const CreateRequest *creating_ = nullptr;
    WindowProc creatingProcedure_ = nullptr;
    UINT creatingDpi_ = kBaseDpi;
    DialogProc dialogProcedure_ = nullptr;
    std::intptr_t dialogParameter_ = 0;
    const char16_t *messageText_ = nullptr;
    MSG current_{};
    bool keyTaken_ = false;
};

WindowsDesktop &WindowsDesktop::instance() {
    static WindowsDesktop desktop;
    return desktop;
}

} // namespace

Busy::Busy() {
    ++busyDepth;
}

Busy::~Busy() {
    --busyDepth;
}

bool IsBusy() {
    return busyDepth > 0;
}

UINT WindowDpi(HWND window) {
    return WindowsDesktop::instance().DpiOf(window);
}

void LayOut(HWND window) {
    WindowsDesktop::instance().LayOutWindow(window);
}

HWND BarOf(HWND window) {
    return WindowsDesktop::instance().BarOf(window);
}

HWND FirstMainWindow() {
    return WindowsDesktop::instance().FirstMain();
}

void HoldForLoop(HWND window, std::uint32_t message) {
    WindowsDesktop::instance().Hold(window, message);
}

Desktop &WindowDesktop() {
    return WindowsDesktop::instance();
}

} // namespace plat::win32
