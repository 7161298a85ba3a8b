// SPDX-License-Identifier: MIT
// The window's Desktop on Win32. Every layer Window is the HWND itself. One
// window procedure and one dialog procedure of ours stand in front of the
// program's: they turn the system's messages into the layer's and back.
#include <windows.h>

#include <commctrl.h>
#include <cstring>
#include <deque>
#include <map>
#include <shellapi.h>
#include <string>
#include <vector>

#include "busy.h"
#include "images.h"
#include "nocturo/counts.h"
#include "nocturo/resources.h"
#include "nocturo/window.h"

namespace plat::win32 {
namespace {

HWND Native(Window window) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}
Window Layer(HWND window) {
    return static_cast<Window>(reinterpret_cast<std::uintptr_t>(window));
}
const wchar_t *Wide(const char16_t *text) {
    return reinterpret_cast<const wchar_t *>(text);
}

// The help adornment's button; its command becomes the layer's help message.
constexpr int kHelpCommand = 0xE100;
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
        const IconResource *found = FindIcon(instance, id);
        if (found == nullptr)
            return Icon::None;
        HICON icon = IconFromXpm(size != 0 && size <= 16 ? found->small : found->large);
        return static_cast<Icon>(reinterpret_cast<std::uintptr_t>(icon));
    }

    Brush StockBrush(int) override {
        return static_cast<Brush>(reinterpret_cast<std::uintptr_t>(GetStockObject(WHITE_BRUSH)));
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

    Window MakeWindow(const CreateRequest &request) override {
        const auto found = procedures_.find(request.className);
        if (found == procedures_.end())
            return Window::None;
        creating_ = &request;
        creatingProcedure_ = found->second;
        // A desktop window: caption, frame and close box; visible as asked.
        const DWORD style = WS_OVERLAPPEDWINDOW | (request.style & WS_VISIBLE);
        HWND window =
            CreateWindowExW(request.extendedStyle, Wide(request.className), Wide(request.title),
                            style, request.x, request.y, request.width, request.height,
                            Native(request.parent), nullptr, GetModuleHandleW(nullptr), nullptr);
        creating_ = nullptr;
        // Files dropped from Explorer reach a top-level window only.
        if (window != nullptr && request.parent == Window::None)
            DragAcceptFiles(window, TRUE);
        return Layer(window);
    }

    Window FindByClass(const char16_t *className) override {
        return Layer(FindWindowW(Wide(className), nullptr));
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

    void TranslateMessage(const Message *) override { (void)::TranslateMessage(&current_); }
    std::intptr_t DeliverMessage(const Message *) override { return DispatchMessageW(&current_); }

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

    // The command bar is a toolbar along the window's top.
    Window CreateCommandBar(Instance, Window parent, int id) override {
        HWND bar = CreateWindowExW(
            0, TOOLBARCLASSNAMEW, nullptr,
            WS_CHILD | WS_VISIBLE | TBSTYLE_TOOLTIPS | TBSTYLE_FLAT | CCS_TOP, 0, 0, 0, 0,
            Native(parent), reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)),
            GetModuleHandleW(nullptr), nullptr);
        if (bar != nullptr)
            SendMessageW(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
        return Layer(bar);
    }

    int AddBarBitmap(Window bar, Instance instance, unsigned bitmapId, int images, int width,
                     int height) override {
        const ImageResource *found = FindBitmap(instance, bitmapId);
        if (found == nullptr)
            return -1;
        HBITMAP bitmap = BitmapFromXpm(found->xpm, GetSysColor(COLOR_BTNFACE));
        if (bitmap == nullptr)
            return -1;
        SendMessageW(Native(bar), TB_SETBITMAPSIZE, 0,
                     MAKELPARAM(width > 0 ? width : 16, height > 0 ? height : 16));
        TBADDBITMAP add{nullptr, reinterpret_cast<UINT_PTR>(bitmap)};
        return static_cast<int>(SendMessageW(Native(bar), TB_ADDBITMAP, static_cast<WPARAM>(images),
                                             reinterpret_cast<LPARAM>(&add)));
    }

    bool AddBarButtons(Window bar, unsigned count, const BarButton *buttons) override {
        std::vector<TBBUTTON> native(count);
        for (unsigned i = 0; i < count; ++i) {
            native[i].iBitmap = buttons[i].image;
            native[i].idCommand = buttons[i].command;
            native[i].fsState = buttons[i].state;
            native[i].fsStyle = buttons[i].style;
            native[i].dwData = buttons[i].data;
            // No text of their own: the images say it (and index 0 is the help
            // button's label).
            native[i].iString = buttons[i].string != 0 ? buttons[i].string : -1;
        }
        return SendMessageW(Native(bar), TB_ADDBUTTONSW, count,
                            reinterpret_cast<LPARAM>(native.data())) != FALSE;
    }

    // Looked up by command when the toolbar asks for a button's tip.
    bool AddBarToolTips(Window bar, unsigned count, const char16_t *const *tips) override {
        std::vector<int> commands;
        const auto buttons = static_cast<int>(SendMessageW(Native(bar), TB_BUTTONCOUNT, 0, 0));
        for (int i = 0; i < buttons && commands.size() < count; ++i) {
            TBBUTTON button{};
            if (SendMessageW(Native(bar), TB_GETBUTTON, static_cast<WPARAM>(i),
                             reinterpret_cast<LPARAM>(&button)) &&
                (button.fsStyle & TBSTYLE_SEP) == 0)
                commands.push_back(button.idCommand);
        }
        for (std::size_t i = 0; i < commands.size(); ++i)
            tips_[commands[i]] = tips[i];
        return commands.size() == count;
    }

    // Help becomes a "?" button beside the others; the window's own close
    // box stands for the OK adornment.
    bool AddBarAdornments(Window bar, std::uint32_t flags, std::uint32_t) override {
        if ((flags & kAdornHelp) == 0)
            return true;
        const LRESULT label =
            SendMessageW(Native(bar), TB_ADDSTRINGW, 0, reinterpret_cast<LPARAM>(L"?\0"));
        TBBUTTON buttons[2] = {};
        buttons[0].fsStyle = TBSTYLE_SEP;
        buttons[1].iBitmap = I_IMAGENONE;
        buttons[1].idCommand = kHelpCommand;
        buttons[1].fsState = TBSTATE_ENABLED;
        buttons[1].fsStyle = BTNS_AUTOSIZE | BTNS_SHOWTEXT;
        buttons[1].iString = label;
        tips_[kHelpCommand] = u"Help";
        return SendMessageW(Native(bar), TB_ADDBUTTONSW, 2, reinterpret_cast<LPARAM>(buttons)) !=
               FALSE;
    }

    // A desktop has no input panel.
    bool SipQuery(std::uint32_t, SipInfo *) override { return false; }
    bool SipShow(std::uint32_t) override { return false; }

    // The handheld's help viewer is the browser here, showing the page that
    // lies beside the program.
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
        // No verb: what a double click on the page does, "open" or not.
        return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, path.c_str(), nullptr,
                                                       nullptr, SW_SHOWNORMAL)) > 32;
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

    static LRESULT CALLBACK WindowTrampoline(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
        WindowsDesktop &self = instance();
        WindowProc procedure = ProcedureOf(window);
        if (procedure == nullptr && message == WM_NCCREATE)
            procedure = self.creatingProcedure_;
        if (procedure == nullptr)
            return DefWindowProcW(window, message, wparam, lparam);
        const Window layer = Layer(window);
        switch (message) {
        case WM_CREATE:
            return procedure(layer, kMsgCreate, 0,
                             reinterpret_cast<std::intptr_t>(self.creating_)) < 0
                       ? -1
                       : 0;
        case WM_CLOSE:
            return procedure(layer, kMsgClose, 0, 0), 0;
        case WM_SETICON:
            return procedure(layer, kMsgSetIcon, wparam == ICON_BIG ? 1 : 0, lparam);
        case WM_COMMAND:
            if (LOWORD(wparam) == kHelpCommand)
                return procedure(layer, kMsgHelp, 0, 0), 0;
            return procedure(layer, kMsgCommand, wparam, lparam), 0;
        case WM_COPYDATA: {
            const auto *data = reinterpret_cast<const COPYDATASTRUCT *>(lparam);
            if (data == nullptr || data->dwData != kCopyTag || data->cbData < sizeof(Carried) + 2)
                return 0;
            Carried carried{};
            std::memcpy(&carried, data->lpData, sizeof carried);
            const std::size_t units = (data->cbData - sizeof carried) / sizeof(char16_t);
            std::u16string text(units, u'\0');
            std::memcpy(text.data(),
                        static_cast<const unsigned char *>(data->lpData) + sizeof carried,
                        units * sizeof(char16_t));
            text.resize(std::u16string(text.c_str()).size());
            if (IsBusy()) {
                const std::uint32_t number = ++self.heldNumber_;
                const HANDLE done = CreateEventW(
                    nullptr, TRUE, FALSE, HeldEventName(GetCurrentProcessId(), number).c_str());
                self.held_.push_back(Held{window, carried, std::move(text), done});
                // Without the event the sender cannot wait; it goes on at once.
                return done != nullptr ? static_cast<LRESULT>(kHeldMark | number) : 1;
            }
            return self.Carry(window, carried, text);
        }
        case WM_DROPFILES: {
            // Every file is held as a request of its own, as a second start's
            // are: they run one after another from the message loop, and a
            // drop during a box, a prompt or a job waits for its end.
            const auto drop = reinterpret_cast<HDROP>(wparam);
            const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < count; ++i) {
                const UINT length = DragQueryFileW(drop, i, nullptr, 0);
                if (length == 0)
                    continue;
                std::wstring path(length + 1, L'\0');
                if (DragQueryFileW(drop, i, path.data(), length + 1) != length)
                    continue;
                path.resize(length);
                self.held_.push_back(Held{window, Carried{kMsgDropFile, 0, 0},
                                          std::u16string(path.begin(), path.end()), nullptr});
            }
            DragFinish(drop);
            // A drop sent rather than posted is handled inside the wait for
            // the next message; this wakes that wait to carry it out.
            if (!IsBusy())
                (void)PostMessageW(window, WM_NULL, 0, 0);
            return 0;
        }
        case WM_SIZE: {
            // The toolbar follows the window's width.
            HWND bar = FindWindowExW(window, nullptr, TOOLBARCLASSNAMEW, nullptr);
            if (bar != nullptr)
                SendMessageW(bar, TB_AUTOSIZE, 0, 0);
            return DefWindowProcW(window, message, wparam, lparam);
        }
        case WM_NOTIFY: {
            auto *header = reinterpret_cast<NMHDR *>(lparam);
            if (header != nullptr && header->code == TTN_GETDISPINFOW) {
                auto *info = reinterpret_cast<NMTTDISPINFOW *>(lparam);
                const auto tip = self.tips_.find(static_cast<int>(header->idFrom));
                if (tip != self.tips_.end())
                    info->lpszText = const_cast<wchar_t *>(Wide(tip->second));
                return 0;
            }
            return DefWindowProcW(window, message, wparam, lparam);
        }
        default:
            if (message >= WM_APP && message < WM_APP + 0x100)
                return procedure(layer, message - WM_APP, wparam, lparam);
            return DefWindowProcW(window, message, wparam, lparam);
        }
    }

    static INT_PTR CALLBACK DialogTrampoline(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
        WindowsDesktop &self = instance();
        DialogProc procedure = self.dialogProcedure_;
        if (procedure == nullptr)
            return FALSE;
        switch (message) {
        case WM_INITDIALOG:
            // The program places the focus itself.
            (void)procedure(Layer(dialog), kMsgInitDialog, 0, self.dialogParameter_);
            return FALSE;
        case WM_COMMAND:
            return procedure(Layer(dialog), kMsgCommand, wparam, 0) != 0;
        default:
            return FALSE;
        }
    }

    // A DLGTEMPLATE in memory from the module's template: header, no menu,
    // the standard class, the caption, the font; then each item, aligned
    // on a DWORD, with its predefined class and its text.
    static std::vector<WORD> BuildTemplate(const DialogTemplate &source) {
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
            dword(item.style);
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
            }
            text(item.text);
            out.push_back(0); // no creation data
        }
        return out;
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
    std::map<int, const char16_t *> tips_;
    const CreateRequest *creating_ = nullptr;
    WindowProc creatingProcedure_ = nullptr;
    DialogProc dialogProcedure_ = nullptr;
    std::intptr_t dialogParameter_ = 0;
    const char16_t *messageText_ = nullptr;
    MSG current_{};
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

Desktop &WindowDesktop() {
    return WindowsDesktop::instance();
}

} // namespace plat::win32
