// SPDX-License-Identifier: MIT
// The window's Win32 backend with real windows, under wine on an X server:
// the bar's keys, the client area's line, a job's panel and its Cancel, the
// password box's eye and Caps Lock mark, the screen's scale, the user's
// colours, the pickers, and the system's own boxes kept out of the
// program's way.
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "native_files.h"
#include "nocturo/desktop.h"
#include "nocturo/filejob.h"
#include "nocturo/services.h"
#include "nocturo/shell.h"
#include "nocturo/system.h"
#include "nocturo/window.h"

namespace {

namespace fs = std::filesystem;
using plat::Window;

HWND Native(Window window) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

const wchar_t *Wide(const char16_t *text) {
    return reinterpret_cast<const wchar_t *>(text);
}

// What reached the window's procedure besides its creation, which the
// shell's own procedure handles: the bar, its images, its line.
struct Received {
    std::uint32_t message;
    std::uintptr_t wparam;
    std::intptr_t lparam;
};
std::vector<Received> received;

std::intptr_t Procedure(Window window, std::uint32_t message, std::uintptr_t wparam,
                        std::intptr_t lparam) {
    switch (message) {
    case plat::kMsgCreate:
        return noc::MainWndProc(window, message, wparam, lparam);
    case plat::kMsgCommand:
    case plat::kMsgHelp:
    case plat::kMsgClose:
        received.push_back({message, wparam, lparam});
        return 1;
    default:
        return plat::DesktopInForce().DefaultProcedure(window, message, wparam, lparam);
    }
}

// Acts on each dialog of this thread once, when it shows, from a timer
// that the dialog's own loop runs: a message box, a picker.
class DialogWatch {
  public:
    explicit DialogWatch(std::function<void(HWND)> act) : act_(std::move(act)) {
        current_ = this;
        timer_ = SetTimer(nullptr, 0, 50, Tick);
    }
    ~DialogWatch() {
        KillTimer(nullptr, timer_);
        current_ = nullptr;
    }
    DialogWatch(const DialogWatch &) = delete;
    DialogWatch &operator=(const DialogWatch &) = delete;

    std::vector<HWND> seen;

  private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        if (current_ != nullptr)
            (void)EnumThreadWindows(GetCurrentThreadId(), Found, 0);
    }
    static BOOL CALLBACK Found(HWND window, LPARAM) {
        wchar_t name[32];
        DialogWatch *self = current_;
        if (self == nullptr || !IsWindowVisible(window) || GetClassNameW(window, name, 32) == 0 ||
            std::wstring(name) != L"#32770" || self->done_.count(window) != 0)
            return TRUE;
        self->done_.insert(window);
        self->seen.push_back(window);
        self->act_(window);
        return TRUE;
    }

    static inline DialogWatch *current_ = nullptr;
    std::function<void(HWND)> act_;
    std::set<HWND> done_;
    UINT_PTR timer_ = 0;
};

std::wstring TextOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// A message box's text: the longest of its static controls.
std::wstring BoxText(HWND box) {
    std::wstring longest;
    for (HWND child = FindWindowExW(box, nullptr, L"STATIC", nullptr); child != nullptr;
         child = FindWindowExW(box, child, L"STATIC", nullptr)) {
        const std::wstring text = TextOf(child);
        if (text.size() > longest.size())
            longest = text;
    }
    return longest;
}

// The boxes of a job, answered and noted instead of shown; the rest of the
// Ui is the window's own.
class NotedBoxes final : public plat::Ui {
  public:
    explicit NotedBoxes(plat::Ui &window) : window_(window) {}
    std::vector<std::u16string> texts;
    int ShowBox(Window, const char16_t *text, const char16_t *, std::uint32_t) override {
        texts.emplace_back(text);
        return plat::kAnswerNo;
    }
    bool PickFileToSave(plat::PickerRequest &) override { return false; }
    bool PickFileToOpen(plat::PickerRequest &) override { return false; }
    bool OpenWithDefaultHandler(const plat::ShellOpenRequest &) override { return false; }
    void ProgressFile(Window owner, const char16_t *path) override {
        window_.ProgressFile(owner, path);
    }
    void Progress(Window owner, std::uint64_t done, std::uint64_t total) override {
        window_.Progress(owner, done, total);
    }
    bool CancelRequested() override { return window_.CancelRequested(); }

  private:
    plat::Ui &window_;
};

RECT RectOf(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

int IconWidth(HICON icon) {
    ICONINFO info{};
    if (icon == nullptr || !GetIconInfo(icon, &info))
        return 0;
    BITMAP bitmap{};
    GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    if (info.hbmColor != nullptr)
        DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return bitmap.bmWidth;
}

// The DPI this process sees the screen at.
UINT ScreenDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return static_cast<UINT>(dpi);
}

int AtDpi(int pixels, UINT dpi) {
    return MulDiv(pixels, static_cast<int>(dpi), 96);
}

int FontHeight(HWND window) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof font, &font);
    return std::abs(font.lfHeight);
}

class WindowTest : public testing::Test {
  protected:
    void SetUp() override {
        noc::AppInstance = &noc::ProgramModule;
        static const bool registered = [this] {
            plat::WindowClass windowClass{};
            windowClass.procedure = Procedure;
            windowClass.instance = &noc::ProgramModule;
            windowClass.icon = desktop.ResourceIcon(&noc::ProgramModule, noc::kIconKey, 0);
            windowClass.background = desktop.StockBrush(plat::kStockWhiteBrush);
            windowClass.className = u"Nocturo window test";
            desktop.InitCommonControls();
            return desktop.AddClass(windowClass);
        }();
        ASSERT_TRUE(registered);
        plat::CreateRequest request{};
        request.className = u"Nocturo window test";
        request.title = u"Nocturo 1.2";
        request.style = plat::kWindowVisible;
        request.x = request.y = plat::kDefaultPosition;
        request.width = 240;
        request.height = 268;
        window = desktop.MakeWindow(request);
        ASSERT_NE(window, Window::None);
        const plat::Icon small = desktop.ResourceIcon(&noc::ProgramModule, noc::kIconKey, 16);
        (void)desktop.Send(window, plat::kMsgSetIcon, 0, static_cast<std::intptr_t>(small),
                           nullptr);
        Drain();
        received.clear();
    }

    void TearDown() override {
        DestroyWindow(Main());
        Drain();
        received.clear();
    }

    HWND Main() const { return Native(window); }
    HWND Bar() const { return FindWindowExW(Main(), nullptr, TOOLBARCLASSNAMEW, nullptr); }
    HWND Line() const { return FindWindowExW(Main(), nullptr, L"STATIC", nullptr); }
    HWND Panel() const { return FindWindowExW(Main(), nullptr, L"NocturoJobPanel", nullptr); }
    HWND InPanel(const wchar_t *className) const {
        return FindWindowExW(Panel(), nullptr, className, nullptr);
    }

    // The program's loop, until nothing waits.
    void Drain() {
        MSG peek;
        plat::Message message{};
        while (PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
            if (desktop.NextMessage(&message) <= 0)
                break;
            desktop.TranslateMessage(&message);
            (void)desktop.DeliverMessage(&message);
        }
    }

    // A key pressed in the window, the modifiers held, taken by the loop.
    void Press(UINT vk, bool ctrl = false, bool shift = false, HWND to = nullptr) {
        BYTE keys[256] = {};
        keys[VK_CONTROL] = keys[VK_LCONTROL] = ctrl ? 0x80 : 0;
        keys[VK_SHIFT] = keys[VK_LSHIFT] = shift ? 0x80 : 0;
        SetKeyboardState(keys);
        PostMessageW(to != nullptr ? to : Main(), WM_KEYDOWN, vk, 1);
        Drain();
        BYTE none[256] = {};
        SetKeyboardState(none);
    }

    plat::Desktop &desktop = plat::win32::WindowDesktop();
    plat::Ui &ui = plat::win32::WindowUi();
    const plat::Installed installed{plat::Services{nullptr, &ui, &desktop}};
    Window window = Window::None;
};

// ---------------------------------------------------------------- the window --

TEST_F(WindowTest, TheWindowOpensInTheMiddleOfTheScreen) {
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    const RECT outer = RectOf(Main());
    EXPECT_LE(std::abs((outer.left + outer.right) - (work.left + work.right)), 2);
    EXPECT_LE(std::abs((outer.top + outer.bottom) - (work.top + work.bottom)), 2);
}

// ---------------------------------------------------------------- the bar --

TEST_F(WindowTest, TheBarsKeysDoWhatItsButtonsDo) {
    struct Row {
        const char *keys;
        UINT vk;
        bool ctrl, shift;
        std::vector<std::uint32_t> messages;
        std::uintptr_t command;
    };
    const Row rows[] = {
        {"Ctrl+E", 'E', true, false, {plat::kMsgCommand}, noc::CMD_ENCRYPT},
        {"Ctrl+D", 'D', true, false, {plat::kMsgCommand}, noc::CMD_DECRYPT},
        {"F1", VK_F1, false, false, {plat::kMsgHelp}, 0},
        {"Ctrl+Q", 'Q', true, false, {plat::kMsgClose}, 0},
        {"E alone", 'E', false, false, {}, 0},
        {"Ctrl+Shift+E", 'E', true, true, {}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.keys);
        received.clear();
        Press(row.vk, row.ctrl, row.shift);
        ASSERT_EQ(received.size(), row.messages.size());
        if (row.messages.empty())
            continue;
        EXPECT_EQ(received[0].message, row.messages[0]);
        if (row.messages[0] == plat::kMsgCommand) {
            // As from the button: from the bar, which the shell takes for a
            // press, never for the start command.
            EXPECT_EQ(received[0].wparam & 0xFFFF, row.command);
            EXPECT_EQ(received[0].lparam, reinterpret_cast<std::intptr_t>(Bar()));
        }
    }
}

TEST_F(WindowTest, TabGoesRoundTheBarAndSpaceOrEnterPressesWhatItReached) {
    const auto hot = [this] { return static_cast<int>(SendMessageW(Bar(), TB_GETHOTITEM, 0, 0)); };
    Press(VK_TAB);
    EXPECT_EQ(hot(), 0);
    EXPECT_EQ(GetFocus(), Bar());
    Press(VK_SPACE, false, false, GetFocus());
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].wparam & 0xFFFF, static_cast<std::uintptr_t>(noc::CMD_ENCRYPT));
    Press(VK_TAB, false, false, GetFocus());
    EXPECT_EQ(hot(), 1);
    Press(VK_TAB, false, false, GetFocus());
    EXPECT_EQ(hot(), 2) << "the settings";
    // The separator is passed over: the help button comes next.
    Press(VK_TAB, false, false, GetFocus());
    const int help = hot();
    TBBUTTON button{};
    SendMessageW(Bar(), TB_GETBUTTON, static_cast<WPARAM>(help), reinterpret_cast<LPARAM>(&button));
    EXPECT_EQ(button.fsStyle & BTNS_SEP, 0);
    Press(VK_RETURN, false, false, GetFocus());
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].message, plat::kMsgHelp);
    Press(VK_TAB, false, false, GetFocus());
    EXPECT_EQ(hot(), 0) << "round again";
    Press(VK_TAB, false, true, GetFocus());
    EXPECT_EQ(hot(), help) << "and back";
    EXPECT_EQ(received.size(), 2u);
}

TEST_F(WindowTest, TheTipsNameTheKeys) {
    HWND tips = reinterpret_cast<HWND>(SendMessageW(Bar(), TB_GETTOOLTIPS, 0, 0));
    ASSERT_NE(tips, nullptr);
    std::vector<std::wstring> shown;
    for (const int command : {noc::CMD_ENCRYPT, noc::CMD_DECRYPT, 0xE100}) {
        NMTTDISPINFOW info{};
        info.hdr.hwndFrom = tips;
        info.hdr.idFrom = static_cast<UINT_PTR>(command);
        info.hdr.code = TTN_GETDISPINFOW;
        SendMessageW(Main(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
        shown.emplace_back(info.lpszText != nullptr ? info.lpszText : L"");
    }
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"Encrypt a file (Ctrl+E)",
                                                L"Decrypt a file (Ctrl+D)", L"Help (F1)"}));
}

// A screen reader names a bar's button by its text; the image buttons keep
// it unshown and their tips, which the bar asks for before it would take
// the text.
TEST_F(WindowTest, TheButtonsAreNamedByTextTheyDoNotShow) {
    struct Case {
        int command;
        const wchar_t *name;
        const wchar_t *tip;
    };
    const Case cases[] = {
        {noc::CMD_ENCRYPT, L"Encrypt", L"Encrypt a file (Ctrl+E)"},
        {noc::CMD_DECRYPT, L"Decrypt", L"Decrypt a file (Ctrl+D)"},
        {noc::kCommandSettings, L"Settings", L"Choose the handheld's code page (Ctrl+,)"},
    };
    for (const Case &one : cases) {
        wchar_t text[64] = {};
        SendMessageW(Bar(), TB_GETBUTTONTEXTW, static_cast<WPARAM>(one.command),
                     reinterpret_cast<LPARAM>(text));
        EXPECT_STREQ(text, one.name);
        TBBUTTONINFOW info{};
        info.cbSize = sizeof info;
        info.dwMask = TBIF_STYLE | TBIF_SIZE;
        SendMessageW(Bar(), TB_GETBUTTONINFOW, static_cast<WPARAM>(one.command),
                     reinterpret_cast<LPARAM>(&info));
        EXPECT_EQ(info.fsStyle & BTNS_SHOWTEXT, 0) << "the image alone shows";
        wchar_t tip[80] = L"unanswered";
        NMTBGETINFOTIPW request{};
        request.hdr.hwndFrom = Bar();
        request.hdr.code = TBN_GETINFOTIPW;
        request.iItem = one.command;
        request.pszText = tip;
        request.cchTextMax = static_cast<int>(std::size(tip));
        SendMessageW(Main(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&request));
        EXPECT_STREQ(tip, one.tip);
    }
}

// ---------------------------------------------------------------- the line --

TEST_F(WindowTest, TheLineSaysWhatTheProgramSetsBelowTheBar) {
    ASSERT_NE(Line(), nullptr);
    EXPECT_EQ(TextOf(Line()), L"Drop a file to encrypt it, or a .noc container to restore it");
    const RECT bar = RectOf(Bar());
    const RECT line = RectOf(Line());
    RECT client;
    GetClientRect(Main(), &client);
    MapWindowPoints(Main(), nullptr, reinterpret_cast<POINT *>(&client), 2);
    EXPECT_GE(line.top, bar.bottom);
    EXPECT_LE(line.bottom, client.bottom);
    EXPECT_LE(std::abs((line.left - client.left) - (client.right - line.right)), 1) << "centred";
    const int oneLine = line.bottom - line.top;
    const std::u16string restored =
        u"Restored C:\\Users\\someone\\Documents\\Reports\\" + std::u16string(150, u'r') + u".txt";
    ASSERT_TRUE(desktop.SetClientText(window, restored.c_str()));
    EXPECT_EQ(TextOf(Line()), std::wstring(restored.begin(), restored.end()));
    EXPECT_GT(RectOf(Line()).bottom - RectOf(Line()).top, oneLine) << "a long name wraps, not cut";
    EXPECT_FALSE(desktop.SetClientText(static_cast<Window>(reinterpret_cast<std::uintptr_t>(Bar())),
                                       u"not a top-level window"));
}

// ---------------------------------------------------------------- a job --

TEST_F(WindowTest, AJobShowsItsFileAboveTheBarAndCancelWhileTheBarIsOutOfReach) {
    ui.ProgressFile(window, u"C:\\Users\\someone\\quarterly report.txt");
    ui.Progress(window, 0, 1000);
    ASSERT_NE(Panel(), nullptr);
    EXPECT_TRUE(IsWindowVisible(Panel()));
    HWND file = InPanel(L"STATIC");
    HWND bar = InPanel(PROGRESS_CLASSW);
    HWND cancel = InPanel(L"BUTTON");
    ASSERT_NE(file, nullptr);
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(TextOf(file), L"quarterly report.txt") << "the name, not the folder";
    EXPECT_LE(RectOf(file).bottom, RectOf(bar).top) << "above the bar";
    EXPECT_EQ(TextOf(cancel), L"Cancel");
    EXPECT_TRUE(IsWindowEnabled(cancel));
    EXPECT_TRUE(IsWindowEnabled(Main())) << "Cancel and the close box stay in reach";
    EXPECT_FALSE(IsWindowEnabled(Bar()));
    EXPECT_LE(RectOf(Line()).bottom, RectOf(Panel()).top) << "the line makes room";
    ui.Progress(window, 500, 1000);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 500);
    // A key of the bar does nothing meanwhile, now or later.
    BYTE keys[256] = {};
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    PostMessageW(Main(), WM_KEYDOWN, 'E', 1);
    ui.Progress(window, 600, 1000);
    BYTE none[256] = {};
    SetKeyboardState(none);
    ui.Progress(window, 1000, 1000);
    EXPECT_FALSE(IsWindowVisible(Panel()));
    EXPECT_TRUE(IsWindowEnabled(Bar()));
    Drain();
    EXPECT_TRUE(received.empty());
    // The next job that names no file shows none.
    ui.Progress(window, 0, 1000);
    EXPECT_FALSE(IsWindowVisible(InPanel(L"STATIC")));
    ui.Progress(window, 1000, 1000);
}

TEST_F(WindowTest, CancelOrEscapeAsksTheJobToStop) {
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        ui.Progress(window, 0, 1000);
        EXPECT_FALSE(ui.CancelRequested());
        HWND cancel = InPanel(L"BUTTON");
        if (escape)
            PostMessageW(Main(), WM_KEYDOWN, VK_ESCAPE, 1);
        else
            PostMessageW(cancel, BM_CLICK, 0, 0);
        ui.Progress(window, 10, 1000);
        EXPECT_TRUE(ui.CancelRequested());
        EXPECT_FALSE(IsWindowEnabled(cancel)) << "asked once";
        ui.Progress(window, 10, 10);
        EXPECT_FALSE(ui.CancelRequested()) << "the next job starts afresh";
    }
}

TEST_F(WindowTest, AJobStoppedHalfwayLeavesNoOutput) {
    const fs::path folder = nativefs::NewScratchFolder();
    ASSERT_FALSE(folder.empty());
    const fs::path input = folder / "large.bin";
    std::ofstream(input, std::ios::binary) << std::string(4 << 20, 'x');
    NotedBoxes boxes(ui);
    const plat::Installed job{plat::Services{&nativefs::RealFiles(), &boxes}};
    char password[] = "pw";
    PostMessageW(Main(), WM_KEYDOWN, VK_ESCAPE, 1);

    const noc::FileJobResult result =
        noc::RunFileJob(window, 0, nativefs::Wide(input).c_str(), password);

    EXPECT_EQ(result.outcome, noc::JobOutcome::Aborted);
    EXPECT_EQ(boxes.texts, std::vector<std::u16string>{u"Operation aborted"});
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"large.bin"});
    EXPECT_EQ(fs::file_size(input), 4u << 20);
    fs::remove_all(folder);
}

TEST_F(WindowTest, ClosingDuringAJobAsksFirstAndClosesOnceItHasStopped) {
    for (const bool agree : {false, true}) {
        SCOPED_TRACE(agree ? "Yes" : "No");
        std::vector<std::wstring> asked;
        DialogWatch watch([&](HWND box) {
            asked.push_back(BoxText(box));
            PostMessageW(box, WM_COMMAND, agree ? IDYES : IDNO, 0);
        });
        ui.Progress(window, 0, 1000);
        PostMessageW(Main(), WM_CLOSE, 0, 0);
        ui.Progress(window, 10, 1000);
        EXPECT_EQ(asked,
                  std::vector<std::wstring>{L"A file is being processed. Stop it and quit ?"});
        EXPECT_EQ(ui.CancelRequested(), agree);
        EXPECT_TRUE(received.empty()) << "not while the job runs";
        ui.Progress(window, 10, 10);
        Drain();
        ASSERT_EQ(received.size(), agree ? 1u : 0u);
        if (agree) {
            EXPECT_EQ(received[0].message, plat::kMsgClose);
        }
        received.clear();
    }
}

// ---------------------------------------------------------------- the system's boxes --

HWND EditIn(HWND window);

// The program's own help window, if one is on show.
HWND HelpWindow() {
    return FindWindowW(L"NocturoHelp", nullptr);
}

// A page beside the program that no program of the system takes.
class UnopenedPage {
  public:
    explicit UnopenedPage(const std::string &html) {
        wchar_t self[MAX_PATH];
        const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
        path_ = fs::path(std::wstring(self, length)).parent_path() / "Page.nocturo-test-type";
        std::ofstream(path_, std::ios::binary) << html;
    }
    ~UnopenedPage() { fs::remove(path_); }
    UnopenedPage(const UnopenedPage &) = delete;
    UnopenedPage &operator=(const UnopenedPage &) = delete;

  private:
    fs::path path_;
};

// Ends a dialog at Escape, as the watch below sends.
std::intptr_t EndingProcedure(Window dialog, std::uint32_t message, std::uintptr_t wparam,
                              std::intptr_t) {
    if (message == plat::kMsgCommand && (wparam & 0xFFFF) == plat::kCommandCancel)
        (void)plat::DesktopInForce().EndDialog(dialog, 0);
    return 0;
}

// The system centres a box on the screen and a dialog on its monitor; the
// window is elsewhere here, and each must sit over its middle all the same,
// a box whose text wraps as well as one of a line.
TEST_F(WindowTest, BoxesAndDialogsSitOverTheWindowAtAnyDpi) {
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    const RECT outer = RectOf(Main());
    ASSERT_TRUE(SetWindowPos(Main(), nullptr, work.left + (work.right - work.left) / 4 - 60,
                             work.top + 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    Drain();
    const RECT moved = RectOf(Main());
    ASSERT_NE(moved.left, outer.left);
    std::vector<std::wstring> offCentre;
    int seen = 0;
    // A watch for each: a handle of a window gone may come back as the next.
    const auto measured = [&](const std::function<void()> &show) {
        const DialogWatch watch([&](HWND box) {
            ++seen;
            const RECT rect = RectOf(box);
            const int dx = (rect.left + rect.right) - (moved.left + moved.right);
            const int dy = (rect.top + rect.bottom) - (moved.top + moved.bottom);
            if (std::abs(dx) > 2 || std::abs(dy) > 2)
                offCentre.push_back(TextOf(box) + L" by " + std::to_wstring(dx / 2) + L"," +
                                    std::to_wstring(dy / 2));
            PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
        });
        show();
    };
    measured([&] { (void)ui.ShowBox(window, u"Operation aborted", u"Info", 0x10040); });
    measured([&] {
        (void)ui.ShowBox(window,
                         u"photo-from-the-card-of-the-old-handheld.jpg does not look like a JPEG "
                         u"image with this password. The password may be wrong. Restore anyway?",
                         u"Warning", 0x10134);
    });
    for (const unsigned dialog : {noc::kDialogPassword, noc::kDialogSettings})
        measured([&] {
            EXPECT_EQ(desktop.RunDialog(&noc::ProgramModule, dialog, window, EndingProcedure, 0),
                      0);
        });
    EXPECT_EQ(seen, 4);
    EXPECT_TRUE(offCentre.empty())
        << std::string(offCentre.front().begin(), offCentre.front().end());
}

TEST_F(WindowTest, NoProgramForAFileShowsNoBoxOfTheSystems) {
    const fs::path folder = nativefs::NewScratchFolder();
    const fs::path file = folder / "restored.nocturo-test-type";
    std::ofstream(file) << "no program takes this";
    const UnopenedPage page("nor this");
    DialogWatch watch([](HWND box) { PostMessageW(box, WM_COMMAND, IDOK, 0); });

    EXPECT_FALSE(ui.OpenWithDefaultHandler({window, nativefs::Wide(file).c_str(), 1, nullptr}));
    EXPECT_TRUE(desktop.StartProgram(u"peghelp", u"Page.nocturo-test-type"));
    Drain();

    EXPECT_TRUE(watch.seen.empty()) << "the program's own box is the one that says it";
    DestroyWindow(HelpWindow());
    fs::remove_all(folder);
}

// Where no program shows the help page, a window of the program's shows its
// text, titled as the page is, beside the main window and not over it.
TEST_F(WindowTest, HelpThatNoProgramShowsIsShownInAWindowOfTheProgram) {
    const UnopenedPage page("<html><head><title>Test help</title></head>"
                            "<body><h1>Test</h1><p>What the page\nsays.</p></body></html>");
    ASSERT_TRUE(desktop.StartProgram(u"peghelp", u"Page.nocturo-test-type"));
    Drain();
    HWND help = HelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(IsWindowVisible(help));
    EXPECT_EQ(TextOf(help), L"Test help");
    EXPECT_EQ(GetWindow(help, GW_OWNER), Main());
    EXPECT_TRUE(IsWindowEnabled(Main())) << "the program is used while the page is read";
    HWND text = EditIn(help);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(TextOf(text), L"Test\r\n\r\nWhat the page says.\r\n");
    EXPECT_NE(GetWindowLongW(text, GWL_STYLE) & ES_READONLY, 0);

    // Asked again, the same window comes forward.
    ASSERT_TRUE(desktop.StartProgram(u"peghelp", u"Page.nocturo-test-type"));
    Drain();
    EXPECT_EQ(HelpWindow(), help);
    EXPECT_EQ(FindWindowExW(nullptr, help, L"NocturoHelp", nullptr), nullptr);

    // Escape closes it, as it closes a box.
    SetFocus(text);
    PostMessageW(text, WM_KEYDOWN, VK_ESCAPE, 0);
    Drain();
    EXPECT_FALSE(IsWindow(help));
    EXPECT_EQ(HelpWindow(), nullptr);
}

// ---------------------------------------------------------------- the password box --

// The password dialog with the shell's own procedure, acted on once it
// shows; what it left in PasswordBuffer.
std::string RunPasswordDialog(Window owner, const std::function<void(HWND)> &act) {
    (void)plat::DesktopInForce().LoadText(&noc::ProgramModule, noc::kStringFirstPrompt,
                                          noc::DialogText, noc::kTextCapacity);
    noc::PasswordBuffer[0] = 0;
    int shown = 0;
    {
        const DialogWatch watch([&](HWND dialog) {
            ++shown;
            act(dialog);
            // A check that failed halfway left it open.
            if (IsWindowVisible(dialog))
                PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        (void)plat::DesktopInForce().RunDialog(&noc::ProgramModule, noc::kDialogPassword, owner,
                                               noc::PasswordDlgProc, 0);
    }
    EXPECT_EQ(shown, 1);
    return noc::PasswordBuffer;
}

// What the dialog's own loop does with what was posted to it.
void PumpDialog(HWND dialog) {
    MSG message;
    while (IsWindow(dialog) && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (!IsDialogMessageW(dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

// A key pressed where the focus is, Shift and Caps Lock as given.
void PressInDialog(HWND dialog, UINT vk, bool shift = false, bool capsLock = false) {
    BYTE keys[256] = {};
    keys[VK_SHIFT] = keys[VK_LSHIFT] = shift ? 0x80 : 0;
    keys[VK_CAPITAL] = capsLock ? 0x01 : 0;
    SetKeyboardState(keys);
    PostMessageW(GetFocus(), WM_KEYDOWN, vk, 1);
    PumpDialog(dialog);
}

void SetCapsLock(bool on) {
    BYTE keys[256] = {};
    keys[VK_CAPITAL] = on ? 0x01 : 0;
    SetKeyboardState(keys);
}

void Type(HWND dialog, const wchar_t *text) {
    HWND edit = GetDlgItem(dialog, noc::kControlPasswordEdit);
    for (const wchar_t *c = text; *c != 0; ++c)
        SendMessageW(edit, WM_CHAR, *c, 1);
}

HWND Eye(HWND dialog) {
    HWND eye = FindWindowExW(dialog, nullptr, L"BUTTON", Wide(plat::kShowPasswordTip));
    return eye != nullptr ? eye
                          : FindWindowExW(dialog, nullptr, L"BUTTON", Wide(plat::kHidePasswordTip));
}

HWND CapsLockMark(HWND dialog) {
    return FindWindowExW(dialog, nullptr, L"STATIC", Wide(plat::kCapsLockTip));
}

// A rectangle in the dialog's client area.
RECT PlaceIn(HWND dialog, HWND child) {
    RECT rect = RectOf(child);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&rect), 2);
    return rect;
}

// How many pixels of colour the eye has when its dialog draws it.
int InkOfEye(HWND dialog, HWND eye, COLORREF colour) {
    RECT area{};
    GetClientRect(eye, &area);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, area.right, area.bottom);
    HGDIOBJ before = SelectObject(dc, bitmap);
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = static_cast<UINT>(GetDlgCtrlID(eye));
    item.itemAction = ODA_DRAWENTIRE;
    item.hwndItem = eye;
    item.hDC = dc;
    item.rcItem = area;
    SendMessageW(dialog, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
    int count = 0;
    for (int y = 0; y < area.bottom; ++y)
        for (int x = 0; x < area.right; ++x)
            count += GetPixel(dc, x, y) == colour ? 1 : 0;
    SelectObject(dc, before);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return count;
}

// What a box held as it went.
struct LastWords {
    std::wstring text;
    LRESULT passwordChar = -1;
};

LRESULT CALLBACK NoteLastWords(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                               DWORD_PTR data) {
    if (message == WM_DESTROY) {
        auto &words = *reinterpret_cast<LastWords *>(data);
        words.text = TextOf(window);
        words.passwordChar = SendMessageW(window, EM_GETPASSWORDCHAR, 0, 0);
        RemoveWindowSubclass(window, NoteLastWords, id);
    }
    return DefSubclassProc(window, message, wparam, lparam);
}

// The eye, at the end of the box where the template puts it and as tall,
// shows what was typed and hides it again; drawn in the user's colours.
// Shown as Enter is pressed, the password is still what validates, and the
// box is masked and overwritten before it goes.
TEST_F(WindowTest, TheEyeShowsAndHidesThePasswordAtAnyDpi) {
    LastWords lastWords;
    LRESULT bullet = 0;
    const int elements[] = {COLOR_BTNTEXT};
    const COLORREF were[] = {GetSysColor(COLOR_BTNTEXT)};
    const COLORREF ink[] = {RGB(0, 255, 0)};
    const std::string validated = RunPasswordDialog(window, [&](HWND dialog) {
        HWND edit = GetDlgItem(dialog, noc::kControlPasswordEdit);
        HWND eye = Eye(dialog);
        ASSERT_NE(eye, nullptr);
        RECT templated{10, 10, 110, 21};
        MapDialogRect(dialog, &templated);
        const RECT eyePlace = PlaceIn(dialog, eye);
        EXPECT_EQ(eyePlace.right, templated.right);
        EXPECT_EQ(eyePlace.top, templated.top);
        EXPECT_EQ(eyePlace.bottom - eyePlace.top, templated.bottom - templated.top);
        EXPECT_EQ(eyePlace.right - eyePlace.left, eyePlace.bottom - eyePlace.top) << "a square";
        EXPECT_LT(PlaceIn(dialog, edit).right, eyePlace.left);

        bullet = SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0);
        SetWindowSubclass(edit, NoteLastWords, 1, reinterpret_cast<DWORD_PTR>(&lastWords));
        EXPECT_NE(bullet, 0) << "masked when it opens";
        Type(dialog, L"s3cret");
        ASSERT_TRUE(SetSysColors(1, elements, ink));
        const int open = InkOfEye(dialog, eye, ink[0]);
        SendMessageW(eye, BM_CLICK, 0, 0);
        const int struck = InkOfEye(dialog, eye, ink[0]);
        SetSysColors(1, elements, were);
        EXPECT_EQ(SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0), 0) << "shown";
        EXPECT_EQ(TextOf(eye), Wide(plat::kHidePasswordTip));
        EXPECT_GT(open, 0) << "the eye is drawn in the button text's colour";
        EXPECT_GT(struck, open) << "struck through while the password shows";
        SendMessageW(eye, BM_CLICK, 0, 0);
        EXPECT_EQ(SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0), bullet) << "hidden again";
        EXPECT_EQ(TextOf(eye), Wide(plat::kShowPasswordTip));
        SendMessageW(eye, BM_CLICK, 0, 0);
        SetFocus(edit);
        PressInDialog(dialog, VK_RETURN);
    });
    EXPECT_EQ(validated, "s3cret");
    EXPECT_EQ(lastWords.text, L"      ") << "overwritten where the box keeps it";
    EXPECT_EQ(lastWords.passwordChar, bullet) << "masked before it went";
}

// Caps Lock is asked as the dialog opens and at each key, in the box or on
// the eye; the mark shows beside the eye while it is on, the box giving it
// room, and says why in its tip.
TEST_F(WindowTest, CapsLockIsMarkedAsTheDialogOpensAndAtEachKey) {
    struct Step {
        const char *what;
        bool onEye;
        UINT vk;
        bool capsLock;
    };
    const Step steps[] = {
        {"a letter with Caps Lock off", false, 'A', false},
        {"Caps Lock pressed", false, VK_CAPITAL, true},
        {"a letter with Caps Lock on", false, 'A', true},
        {"Caps Lock pressed on the eye", true, VK_CAPITAL, false},
        {"a key on the eye with Caps Lock on", true, VK_SPACE, true},
    };
    std::vector<std::string> wrong;
    SetCapsLock(true);
    (void)RunPasswordDialog(window, [&](HWND dialog) {
        HWND edit = GetDlgItem(dialog, noc::kControlPasswordEdit);
        HWND mark = CapsLockMark(dialog);
        ASSERT_NE(mark, nullptr);
        const auto marked = [&] {
            return IsWindowVisible(mark) != FALSE &&
                   PlaceIn(dialog, edit).right < PlaceIn(dialog, mark).left &&
                   PlaceIn(dialog, mark).right < PlaceIn(dialog, Eye(dialog)).left;
        };
        if (!marked())
            wrong.push_back("on as the dialog opens");
        HWND tips = nullptr;
        for (HWND popup = FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr);
             popup != nullptr; popup = FindWindowExW(nullptr, popup, TOOLTIPS_CLASSW, nullptr))
            if (GetWindow(popup, GW_OWNER) == dialog)
                tips = popup;
        wchar_t tip[80] = {};
        TOOLINFOW info{};
        info.cbSize = sizeof info;
        info.hwnd = dialog;
        info.uId = reinterpret_cast<UINT_PTR>(mark);
        info.lpszText = tip;
        SendMessageW(tips, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&info));
        EXPECT_EQ(std::wstring(tip), Wide(plat::kCapsLockTip));
        for (const Step &step : steps) {
            SetFocus(step.onEye ? Eye(dialog) : edit);
            PressInDialog(dialog, step.vk, false, step.capsLock);
            if (marked() != step.capsLock)
                wrong.push_back(step.what);
        }
        SetCapsLock(false);
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    SetCapsLock(false);
    for (const std::string &step : wrong)
        ADD_FAILURE() << "the mark was wrong after " << step;
}

// Tab goes from the box to the eye and on through the buttons; Enter on the
// eye validates, as in the box, and Escape cancels wherever the focus is.
TEST_F(WindowTest, TabReachesTheEyeAndEnterOrEscapeEndsThePromptFromIt) {
    std::vector<HWND> round, expected;
    const std::string validated = RunPasswordDialog(window, [&](HWND dialog) {
        HWND edit = GetDlgItem(dialog, noc::kControlPasswordEdit);
        HWND cancel = GetDlgItem(dialog, noc::kControlCancel);
        expected = {Eye(dialog), GetDlgItem(dialog, noc::kControlValidate), cancel, edit, cancel};
        Type(dialog, L"pw");
        ASSERT_EQ(GetFocus(), edit);
        for (int i = 0; i < 4; ++i) {
            PressInDialog(dialog, VK_TAB);
            round.push_back(GetFocus());
        }
        PressInDialog(dialog, VK_TAB, true);
        round.push_back(GetFocus());
        PressInDialog(dialog, VK_TAB);
        PressInDialog(dialog, VK_TAB);
        ASSERT_EQ(GetFocus(), Eye(dialog));
        PressInDialog(dialog, VK_RETURN);
    });
    EXPECT_EQ(round, expected) << "box, eye, Validate, Cancel; Shift+Tab back";
    EXPECT_EQ(validated, "pw");

    const std::string cancelled = RunPasswordDialog(window, [&](HWND dialog) {
        Type(dialog, L"pw");
        SetFocus(Eye(dialog));
        PressInDialog(dialog, VK_ESCAPE);
    });
    EXPECT_EQ(cancelled, "");
}

// ---------------------------------------------------------------- pickers --

// A file whose full path has length characters, in folder.
fs::path FileOfLength(const fs::path &folder, std::size_t length) {
    const fs::path deep = folder / std::string(100, 'a');
    fs::create_directories(deep);
    const std::size_t used = nativefs::Wide(deep).size() + 1;
    const fs::path file = deep / std::string(length - used, 'c');
    std::ofstream(file) << "x";
    return file;
}

// The first edit box among the window's descendants.
HWND EditIn(HWND window) {
    HWND found = nullptr;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM out) {
            wchar_t kind[16];
            if (GetClassNameW(child, kind, 16) == 0 || std::wstring(kind) != L"Edit")
                return TRUE;
            *reinterpret_cast<HWND *>(out) = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Typed into the picker's box for the name, as keys type it, then OK.
void TypeName(HWND picker, const std::wstring &typed) {
    HWND box = EditIn(GetDlgItem(picker, 0x47C));
    if (box == nullptr) {
        ADD_FAILURE() << "the picker has no box for the name";
        PostMessageW(picker, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    for (const wchar_t c : typed)
        SendMessageW(box, WM_CHAR, c, 1);
    PostMessageW(picker, WM_COMMAND, IDOK, 0);
}

// A path typed into the picker, however long, crashes nothing; one that
// outgrows the caller's buffer is not handed back, cut or whole. The
// picker belongs to the window meanwhile.
TEST_F(WindowTest, APickerTakesAnyPathTypedAndHandsBackOnlyOneThatFits) {
    const fs::path folder = nativefs::NewScratchFolder();
    const fs::path fits = FileOfLength(folder, 255);
    const fs::path over = FileOfLength(folder, 256);
    // What the box takes of a longer path names a file: that file is not
    // chosen either.
    const fs::path longest = FileOfLength(folder, MAX_PATH - 1);
    struct Row {
        const char *what;
        std::wstring typed;
        bool picked;
    };
    const Row rows[] = {
        {"255 characters", fits.wstring(), true},
        {"256 characters", over.wstring(), false},
        {"300 characters", longest.wstring() + std::wstring(300 - (MAX_PATH - 1), L'x'), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        bool ownerEnabled = true;
        DialogWatch watch([&](HWND picker) {
            ownerEnabled = IsWindowEnabled(Main()) != FALSE;
            TypeName(picker, row.typed);
        });
        char16_t chosen[256] = {};
        plat::PickerRequest request{Window::None, u"All Documents (*.*)\0*.*\0", chosen, 256,
                                    plat::kPickPathMustExist | plat::kPickFileMustExist};
        EXPECT_EQ(ui.PickFileToOpen(request), row.picked);
        EXPECT_EQ(watch.seen.size(), 1u) << "no box of the picker's own";
        EXPECT_FALSE(ownerEnabled);
        if (row.picked) {
            EXPECT_EQ(std::u16string(chosen), nativefs::Wide(fits));
        }
    }
    fs::remove_all(folder);
}

// The folder a picker shows, as it tells it.
fs::path FolderShown(HWND picker) {
    wchar_t folder[MAX_PATH] = {};
    if (SendMessageW(picker, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder)) <= 0)
        return {};
    return fs::path(folder);
}

// Each picker starts in the folder of the file chosen last, unless it is
// proposed a full path; one the program opens unasked says why in its title.
TEST_F(WindowTest, APickerStartsInTheLastFolderAndTakesTheTitleItIsGiven) {
    const fs::path first = nativefs::NewScratchFolder();
    const fs::path second = nativefs::NewScratchFolder();
    std::ofstream(first / "a.txt") << "a";
    struct Shown {
        fs::path folder;
        std::wstring title;
    };
    std::vector<Shown> shown;
    std::wstring typed;
    DialogWatch watch([&](HWND picker) {
        shown.push_back({FolderShown(picker), TextOf(picker)});
        if (typed.empty())
            PostMessageW(picker, WM_COMMAND, IDCANCEL, 0);
        else
            TypeName(picker, typed);
    });
    const auto pick = [&](bool save, std::u16string proposed, const char16_t *title,
                          std::wstring answer) {
        typed = std::move(answer);
        proposed.resize(256);
        plat::PickerRequest request{Window::None, u"All Documents (*.*)\0*.*\0", proposed.data(),
                                    256, save ? 0u : plat::kPickPathMustExist};
        request.title = title;
        return save ? ui.PickFileToSave(request) : ui.PickFileToOpen(request);
    };
    const char16_t kTitle[] = u"Restore \\My Documents\\notes.txt as";

    EXPECT_TRUE(pick(false, u"", nullptr, (first / "a.txt").wstring()));
    EXPECT_FALSE(pick(false, u"", nullptr, L""));
    EXPECT_FALSE(pick(true, u"notes.txt", kTitle, L""));
    EXPECT_FALSE(pick(true, nativefs::Wide(second / "x.noc"), nullptr, L""));
    ASSERT_EQ(shown.size(), 4u);
    std::error_code error;
    EXPECT_TRUE(fs::equivalent(shown[1].folder, first, error))
        << "the second picker opens in the first's folder, not " << shown[1].folder;
    EXPECT_TRUE(fs::equivalent(shown[2].folder, first, error)) << "a bare name starts there too";
    EXPECT_EQ(shown[2].title, L"Restore \\My Documents\\notes.txt as");
    EXPECT_TRUE(fs::equivalent(shown[3].folder, second, error)) << "a proposed place wins";
    EXPECT_NE(shown[3].title, shown[2].title) << "the system's own title";
    fs::remove_all(first);
    fs::remove_all(second);
}

// ---------------------------------------------------------------- scale --

// At whatever DPI the system has: the device's sizes, at its scale.
TEST_F(WindowTest, AtTheSystemsDpiTheWindowAndItsImagesAreToScale) {
    const UINT dpi = ScreenDpi();
    const RECT outer = RectOf(Main());
    EXPECT_EQ(outer.right - outer.left, MulDiv(240, static_cast<int>(dpi), 96));
    EXPECT_EQ(outer.bottom - outer.top, MulDiv(268, static_cast<int>(dpi), 96));
    int width = 0, height = 0;
    ImageList_GetIconSize(reinterpret_cast<HIMAGELIST>(SendMessageW(Bar(), TB_GETIMAGELIST, 0, 0)),
                          &width, &height);
    EXPECT_EQ(width, MulDiv(16, static_cast<int>(dpi), 96));
    EXPECT_EQ(IconWidth(reinterpret_cast<HICON>(SendMessageW(Main(), WM_GETICON, ICON_SMALL, 0))),
              GetSystemMetrics(SM_CXSMICON));
    EXPECT_EQ(IconWidth(reinterpret_cast<HICON>(GetClassLongPtrW(Main(), GCLP_HICON))),
              GetSystemMetrics(SM_CXICON));
}

TEST_F(WindowTest, MovedToAScreenOfAnotherDpiEverythingIsDrawnAnew) {
    const UINT before = ScreenDpi();
    const int font = FontHeight(Line());
    UINT from = before;
    for (const UINT dpi : {before * 3 / 2, before}) {
        SCOPED_TRACE(dpi);
        const auto scaled = [&](LONG pixels) {
            return MulDiv(pixels, static_cast<int>(dpi), static_cast<int>(from));
        };
        const RECT now = RectOf(Main());
        const RECT suggested{now.left, now.top, now.left + scaled(now.right - now.left),
                             now.top + scaled(now.bottom - now.top)};
        SendMessageW(Main(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                     reinterpret_cast<LPARAM>(&suggested));
        from = dpi;
        const RECT placed = RectOf(Main());
        EXPECT_EQ(placed.right - placed.left, suggested.right - suggested.left);
        EXPECT_EQ(placed.bottom - placed.top, suggested.bottom - suggested.top);
        int width = 0, height = 0;
        ImageList_GetIconSize(
            reinterpret_cast<HIMAGELIST>(SendMessageW(Bar(), TB_GETIMAGELIST, 0, 0)), &width,
            &height);
        EXPECT_EQ(width, AtDpi(16, dpi));
        EXPECT_EQ(
            IconWidth(reinterpret_cast<HICON>(SendMessageW(Main(), WM_GETICON, ICON_SMALL, 0))),
            AtDpi(16, dpi));
        EXPECT_EQ(IconWidth(reinterpret_cast<HICON>(SendMessageW(Main(), WM_GETICON, ICON_BIG, 0))),
                  AtDpi(32, dpi));
        EXPECT_NEAR(FontHeight(Line()),
                    MulDiv(font, static_cast<int>(dpi), static_cast<int>(before)), 1);
    }
}

// ---------------------------------------------------------------- colours --

COLORREF Erased(HWND window) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 4);
    HGDIOBJ before = SelectObject(dc, bitmap);
    SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const COLORREF colour = GetPixel(dc, 1, 1);
    SelectObject(dc, before);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return colour;
}

// The text colour a parent gives a static child of its.
COLORREF TextColourOf(HWND parent, HWND child) {
    HDC dc = CreateCompatibleDC(nullptr);
    SendMessageW(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                 reinterpret_cast<LPARAM>(child));
    const COLORREF colour = GetTextColor(dc);
    DeleteDC(dc);
    return colour;
}

constexpr wchar_t kPersonalize[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

TEST_F(WindowTest, TheWindowIsDrawnInTheColoursTheUserChose) {
    EXPECT_EQ(Erased(Main()), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(TextColourOf(Main(), Line()), GetSysColor(COLOR_GRAYTEXT));

    // Other system colours, as a high-contrast theme sets them.
    const int elements[] = {COLOR_WINDOW, COLOR_GRAYTEXT};
    const COLORREF were[] = {GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_GRAYTEXT)};
    const COLORREF contrast[] = {RGB(0, 0, 0), RGB(0, 255, 0)};
    ASSERT_TRUE(SetSysColors(2, elements, contrast));
    SendMessageW(Main(), WM_SYSCOLORCHANGE, 0, 0);
    const COLORREF contrastBackground = Erased(Main());
    const COLORREF contrastText = TextColourOf(Main(), Line());
    SetSysColors(2, elements, were);
    SendMessageW(Main(), WM_SYSCOLORCHANGE, 0, 0);
    EXPECT_EQ(contrastBackground, RGB(0, 0, 0));
    EXPECT_EQ(contrastText, RGB(0, 255, 0));

    // Dark applications.
    const DWORD light = 0;
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_DWORD,
                              &light, sizeof light),
              ERROR_SUCCESS);
    SendMessageW(Main(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    const COLORREF darkBackground = Erased(Main());
    const COLORREF darkLine = TextColourOf(Main(), Line());
    ui.ProgressFile(window, u"a.txt");
    ui.Progress(window, 0, 10);
    const COLORREF darkPanel = Erased(Panel());
    const COLORREF darkFile = TextColourOf(Panel(), InPanel(L"STATIC"));
    ui.Progress(window, 10, 10);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme");
    SendMessageW(Main(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    const auto brightness = [](COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c); };
    EXPECT_LT(brightness(darkBackground), 3 * 64);
    EXPECT_EQ(darkPanel, darkBackground);
    EXPECT_GT(brightness(darkLine), brightness(darkBackground) + 3 * 64);
    EXPECT_GT(brightness(darkFile), brightness(darkBackground) + 3 * 64);
    EXPECT_EQ(Erased(Main()), GetSysColor(COLOR_WINDOW)) << "light again";
}

} // namespace
