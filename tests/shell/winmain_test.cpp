// SPDX-License-Identifier: MIT
// Start-up: the first start's steps and their order, the window's size, the
// second start's hand-off, the exit, and the command line's argument text.

#include <gmock/gmock.h>

#include "shell_fixture.h"

#include "nocturo/services.h"

namespace shelltest {
namespace {

using ::testing::ElementsAre;

// The wparam of the command that carries a start argument; the call log writes the same number in
// its Send line.
constexpr std::uintptr_t kStartCommand = 0x10066;

// How the call log writes a window: '#' and the handle's number. Appended
// rather than prefixed: GCC 12 at -O3 misreads "#" + std::string as an
// overlapping copy (a false -Wrestrict).
std::string Named(plat::Window window) {
    std::string name = "#";
    name += std::to_string(static_cast<std::uintptr_t>(window));
    return name;
}

class WinMainTest : public ShellTest {
  protected:
    // The user closes the window once the program waits for input.
    void CloseWhenIdle() {
        // WinMain does not return until its loop ends, so the close has to be arranged before the
        // call. The main window does not exist at that point, which is why the handle is looked up
        // when the callback runs.
        desktop.WhenIdle(
            [this] { (void)desktop.Post(desktop.MainWindow(), plat::kMsgClose, 0, 0); });
    }
    // Index of the first call line equal to line, calls.size() when none.
    std::size_t IndexOf(const std::string &line) const {
        // Compares whole lines. The size returned for a missing line is larger than any real
        // index, so a test that the step lies below calls.size(), or below a later step, fails
        // when the line is absent.
        for (std::size_t i = 0; i < desktop.calls.size(); ++i)
            if (desktop.calls[i] == line)
                return i;
        return desktop.calls.size();
    }
};

// The first half checks what was registered and created, the second half the order in which the
// calls were logged. The class name and the title differ, "Nocturo 1.0" against "Nocturo 1.2": the
// former is also string 1 and what a second start searches for.
TEST_F(WinMainTest, AFirstStartRegistersCreatesShowsAndRunsTheLoop) {
    CloseWhenIdle();

    EXPECT_EQ(noc::WinMain(&noc::ProgramModule, nullptr, u"", 5), 0);

    EXPECT_EQ(noc::AppInstance, &noc::ProgramModule);
    EXPECT_EQ(std::u16string(noc::WindowClassName), u"Nocturo 1.0");
    // The element is read right below, so a missing registration must end the test.
    ASSERT_EQ(desktop.registered.size(), 1u);
    const plat::WindowClass &settings = desktop.registered[0].settings;
    EXPECT_EQ(desktop.registered[0].className, u"Nocturo 1.0");
    EXPECT_EQ(settings.style, 3u);
    EXPECT_EQ(settings.procedure, &noc::MainWndProc);
    EXPECT_EQ(settings.classExtra, 0);
    EXPECT_EQ(settings.windowExtra, 0);
    EXPECT_EQ(settings.instance, &noc::ProgramModule);
    EXPECT_EQ(settings.icon, desktop.ResourceIcon(&noc::ProgramModule, 104, 0));
    EXPECT_EQ(settings.background, desktop.StockBrush(plat::kStockWhiteBrush));

    ASSERT_EQ(desktop.created.size(), 1u);
    const auto &created = desktop.created[0];
    const plat::Window main = created.window;
    ASSERT_NE(main, plat::Window::None);
    EXPECT_EQ(created.className, u"Nocturo 1.0");
    EXPECT_EQ(created.title, u"Nocturo 1.2");
    EXPECT_EQ(created.request.extendedStyle, 0u);
    EXPECT_EQ(created.request.style, plat::kWindowVisible);
    EXPECT_EQ(created.request.x, plat::kDefaultPosition);
    EXPECT_EQ(created.request.y, plat::kDefaultPosition);
    EXPECT_EQ(created.request.parent, plat::Window::None);
    EXPECT_EQ(created.request.instance, &noc::ProgramModule);
    EXPECT_EQ(created.request.parameter, 0);
    EXPECT_EQ(desktop.sipQuerySizes, (std::vector<std::uint32_t>{48}));

    // Window calls are logged with the handle's number, which is known only after the run; the
    // expected lines are built from it.
    const std::string h = Named(main);
    // Positions in the call log, listed in the order they must have. Lines with further arguments
    // that are not checked here are found through Find by their beginning.
    const std::size_t steps[] = {
        IndexOf("LoadText 1 256"),
        IndexOf("FindByClass \"Nocturo 1.0\""),
        desktop.Find("AddClass"),
        IndexOf("InitCommonControls"),
        IndexOf("SipQuery 225"),
        desktop.Find("MakeWindow \"Nocturo 1.0\" \"Nocturo 1.2\""),
        IndexOf("CreateCommandBar " + h + " 1000"),
        IndexOf("ResourceIcon 104 16"),
        IndexOf("Send " + h + " 6 0x0 104016"),
        IndexOf("ShowWindow " + h + " 5"),
        IndexOf("UpdateWindow " + h),
        desktop.Find("NextMessage"),
        IndexOf("PostQuit 0"),
        IndexOf("NextMessage quit"),
    };
    // A missing step sits at calls.size() and is reported as such; the second check then requires
    // each step to come strictly after the one before. Other calls may lie between two steps.
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_LT(steps[i], desktop.calls.size()) << "step " << i << " missing";
        if (i > 0) {
            EXPECT_LT(steps[i - 1], steps[i]) << "step " << i << " out of order";
        }
    }
    // The argument text was empty, so no command message may have been sent to the window.
    EXPECT_EQ(desktop.Find("Send " + h + " 4"), desktop.calls.size()) << "no start command";
    // Delivery must follow translation directly. If both lines were absent this would still fail,
    // as size + 1 is not size.
    EXPECT_EQ(IndexOf("TranslateMessage") + 1, IndexOf("DeliverMessage 2"));
}

struct SizeCase {
    // gtest finds this by argument-dependent lookup and prints the row's name instead of its raw
    // bytes.
    friend void PrintTo(const SizeCase &row, std::ostream *out) { *out << row.name; }
    const char *name;
    bool answers;
    std::uint32_t flags;
    plat::Rect visible;
    // The size the created window must have, not an input.
    int width, height;
};

// WinMainTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class WindowSizeTest : public WinMainTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(WindowSizeTest, FollowsTheVisibleDesktopAndThePanel) {
    const SizeCase &c = GetParam();
    // The panel's answers must be in place before WinMain, which asks for them on the way to
    // creating the window.
    desktop.sipAnswers = c.answers;
    desktop.sipFlags = c.flags;
    desktop.sipVisibleDesktop = c.visible;
    CloseWhenIdle();

    EXPECT_EQ(noc::WinMain(&noc::ProgramModule, nullptr, u"", plat::kShowNormal), 0);

    ASSERT_EQ(desktop.created.size(), 1u);
    EXPECT_EQ(desktop.created[0].request.width, c.width);
    EXPECT_EQ(desktop.created[0].request.height, c.height);
}

// With the panel shown the window fills the visible rectangle: 240 - 26 = 214 high for PanelUp,
// and 490 - 10 by 680 - 40, or 480 by 640, for Offset. With it down, 26 more comes off: 320 - 26 -
// 26 = 268. Flags without the shown bit count as down. A failed query or an empty rectangle gives
// 240 by 268, whatever else was reported.
INSTANTIATE_TEST_SUITE_P(
    Panel, WindowSizeTest,
    ::testing::Values(SizeCase{"PanelDown", true, 0, {0, 26, 240, 320}, 240, 268},
                      SizeCase{"PanelUp", true, plat::kSipShown, {0, 26, 240, 240}, 240, 214},
                      SizeCase{"OtherBitsOnly", true, 0x8, {0, 26, 240, 320}, 240, 268},
                      SizeCase{"Offset", true, 0x3, {10, 40, 490, 680}, 480, 640},
                      // No panel to ask: the device's own shape.
                      SizeCase{"NoPanel", false, 0x1, {0, 0, 1920, 1080}, 240, 268},
                      SizeCase{"EmptyDesktop", true, 0x1, {0, 0, 0, 0}, 240, 268}),
    ByName());

// The container is never written: the prompt is cancelled, so the run ends before a file is
// needed.
TEST_F(WinMainTest, AnArgumentSendsTheStartCommandBeforeTheLoop) {
    const std::u16string container = PathOf("x.noc");
    // The full command line is set on the desktop, while WinMain gets just the argument part, as a
    // real start would pass them.
    desktop.commandLine = u"nocturo " + container;
    ExpectPrompt(u"Checking password", u"", {noc::kControlCancel});
    ExpectBox(u"Operation aborted.", u"Info", kInfoOk);
    CloseWhenIdle();

    EXPECT_EQ(noc::WinMain(&noc::ProgramModule, nullptr, container.c_str(), 1), 0);

    const plat::Window main = desktop.MainWindow();
    const std::string h = Named(main);
    // The prompt's RunDialog must lie between this send and the first NextMessage, so the command
    // is handled before the loop starts. If the send were missing, start would equal calls.size()
    // and the comparison with RunDialog would fail.
    const std::size_t start = IndexOf("Send " + h + " 4 0x10066 0");
    EXPECT_LT(IndexOf("UpdateWindow " + h), start);
    EXPECT_LT(start, desktop.Find("RunDialog"));
    EXPECT_LT(desktop.Find("RunDialog"), desktop.Find("NextMessage"));
}

TEST_F(WinMainTest, TheLoopEndsWithTheQuitCodeAndTheBuffersWiped) {
    for (const int code : {0, 7}) {
        // Leftovers a prompt might have left behind.
        std::fill(std::begin(noc::DialogText), std::end(noc::DialogText), u'x');
        std::fill(std::begin(noc::PasswordBuffer), std::end(noc::PasswordBuffer), 'y');
        plat::fake::Script own;
        plat::fake::ScriptedDesktop fresh(own);
        plat::Installed scoped({nullptr, nullptr, &fresh});
        if (code == 0)
            fresh.WhenIdle([&] { (void)fresh.Post(fresh.MainWindow(), plat::kMsgClose, 0, 0); });
        else
            fresh.WhenIdle([&] { fresh.PostQuit(code); });

        EXPECT_EQ(noc::WinMain(&noc::ProgramModule, nullptr, nullptr, 1), code);

        EXPECT_TRUE(AllZero(noc::DialogText));
        EXPECT_TRUE(AllZero(noc::PasswordBuffer));
    }
}

TEST_F(WinMainTest, AFailingMessageQueueEndsTheLoop) {
    // Set from the idle callback so that start-up is complete and the loop is running when the
    // queue fails. WinMain must then return 1 rather than keep asking for messages.
    desktop.WhenIdle([this] { desktop.nextMessageFails = true; });
    EXPECT_EQ(noc::WinMain(&noc::ProgramModule, nullptr, u"", 1), 1);
}

TEST_F(WinMainTest, NoWindowNoLoop) {
    // A previous instance handle skips the registration, so no window can be made.
    ExpectBox(u"Unable to create the main window.", u"Error", kErrorOk);
    // A failure to create the window is reported in a box and ends the program with 1, without a
    // message being read.
    EXPECT_EQ(noc::WinMain(&noc::ProgramModule, &noc::ProgramModule, u"", 1), 1);
    EXPECT_TRUE(desktop.registered.empty());
    EXPECT_EQ(desktop.Find("NextMessage"), desktop.calls.size());
}

// The foreign window has the right title but another class, so this shows that a running instance
// is recognised by its class name. The start then goes on as a first one.
TEST_F(WinMainTest, AWindowOfAnotherClassIsNoRunningInstance) {
    (void)desktop.AddForeignWindow(u"SomethingElse", u"Nocturo 1.2");
    CloseWhenIdle();
    EXPECT_EQ(noc::WinMain(&noc::ProgramModule, nullptr, u"", 1), 0);
    EXPECT_EQ(desktop.registered.size(), 1u);
    EXPECT_EQ(desktop.created.size(), 1u);
    EXPECT_TRUE(desktop.foreignSends.empty());
}

// A second start: the running window gets the argument as a full path, then
// is shown and brought forward; nothing of this process's own is made.
struct HandOffCase {
    friend void PrintTo(const HandOffCase &row, std::ostream *out) { *out << row.name; }
    const char *name;
    std::u16string arguments;
    // When false, the field sent is not looked at; the test checks instead that nothing was sent.
    bool sends;
    std::u16string sent;
};

class SecondStartTest : public WinMainTest, public ::testing::WithParamInterface<HandOffCase> {};

TEST_P(SecondStartTest, HandsOnShowsAndEnds) {
    const HandOffCase &c = GetParam();
    files.workingFolder = u"/home/user";
    const plat::Window running = desktop.AddForeignWindow(u"Nocturo 1.0", u"Nocturo 1.2");
    const std::string h = Named(running);

    EXPECT_EQ(noc::WinMain(&noc::ProgramModule, nullptr, c.arguments.c_str(), 3), 0);

    const std::size_t show = IndexOf("ShowWindow " + h + " 3");
    const std::size_t forward = IndexOf("BringToForeground " + h);
    EXPECT_LT(show, forward);
    EXPECT_EQ(forward + 1, desktop.calls.size()) << "nothing after bringing it forward";
    if (c.sends) {
        ASSERT_EQ(desktop.foreignSends.size(), 1u);
        const auto &sent = desktop.foreignSends[0];
        EXPECT_EQ(sent.message, plat::kMsgCommand);
        EXPECT_EQ(sent.wparam, kStartCommand);
        EXPECT_EQ(sent.lparam, 0);
        EXPECT_TRUE(sent.hasText);
        EXPECT_EQ(sent.text, c.sent);
        EXPECT_LT(desktop.Find("Send " + h), show);
    } else {
        EXPECT_TRUE(desktop.foreignSends.empty());
    }
    EXPECT_TRUE(desktop.registered.empty());
    EXPECT_TRUE(desktop.created.empty());
    EXPECT_EQ(desktop.Find("InitCommonControls"), desktop.calls.size());
    EXPECT_EQ(desktop.Find("NextMessage"), desktop.calls.size());
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, SecondStartTest,
    ::testing::Values(HandOffCase{"NoArgument", u"", false, u""},
                      HandOffCase{"Relative", u"docs/x.noc", true, u"/home/user/docs/x.noc"},
                      HandOffCase{"Full", u"/tmp/x.noc", true, u"/tmp/x.noc"},
                      HandOffCase{"Quoted", u"\"/tmp/a b.noc\"", true, u"\"/tmp/a b.noc\""},
                      // Every file in one text: they run there as one batch.
                      HandOffCase{"Several", u"a.txt \"/tmp/b c.txt\" d\\\"e.noc", true,
                                  u"/home/user/a.txt \"/tmp/b c.txt\" \"/home/user/d\\\"e.noc\""}),
    ByName());

TEST_F(WinMainTest, ASecondStartRefusesAnArgumentThatCannotBeHandedOn) {
    const plat::Window running = desktop.AddForeignWindow(u"Nocturo 1.0", u"Nocturo 1.2");
    const std::string h = Named(running);
    files.workingFolder = u"/" + std::u16string(250, u'd');
    const std::u16string arguments[] = {u"x.noc", u"/" + std::u16string(255, u'a')};
    for (const std::u16string &argument : arguments) {
        ExpectBox(u"The path given at start is too long or cannot be found. Operation aborted.",
                  u"Error", kErrorOk);
        EXPECT_EQ(noc::WinMain(&noc::ProgramModule, nullptr, argument.c_str(), 1), 0);
    }
    EXPECT_TRUE(desktop.foreignSends.empty());
    EXPECT_EQ(desktop.calls.back(), "BringToForeground " + h);
}

// The argument text: what follows the program's name and its blanks.
struct ArgumentCase {
    // A null command line is one of the rows, so it is printed as a word instead of being handed
    // to Printable.
    friend void PrintTo(const ArgumentCase &row, std::ostream *out) {
        *out << (row.commandLine != nullptr ? plat::fake::Printable(row.commandLine) : "null");
    }
    const char16_t *commandLine;
    std::u16string argument;
};

// Derives from gtest's own class and not from ShellTest, as these cases need neither a script nor
// a folder.
class ArgumentTextTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentTextTest, SkipsTheNameAndTheBlanksAfterIt) {
    // Building a string from the result requires a valid pointer, so even a null command line must
    // yield an empty text and not null.
    EXPECT_EQ(std::u16string(noc::ArgumentText(GetParam().commandLine)), GetParam().argument);
}

// Space, tab and carriage return end the name unless they stand inside quotes, and quotes may open
// in the middle of it, as in /opt/my" "apps/nocturo. A quote that is never closed makes the whole
// line the name, leaving no argument. A line that starts with a blank has an empty name. Quotes
// around the argument itself are kept.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ArgumentTextTest,
    ::testing::Values(ArgumentCase{nullptr, u""}, ArgumentCase{u"", u""},
                      ArgumentCase{u"nocturo", u""}, ArgumentCase{u"nocturo   ", u""},
                      ArgumentCase{u"nocturo a.noc", u"a.noc"},
                      ArgumentCase{u"nocturo \t\r a.noc", u"a.noc"},
                      ArgumentCase{u"nocturo\ta.noc", u"a.noc"},
                      ArgumentCase{u"nocturo\ra.noc", u"a.noc"},
                      // Only the blanks after the name go; the rest is kept as it is.
                      ArgumentCase{u"nocturo a b  ", u"a b  "},
                      ArgumentCase{u"nocturo \"a b.noc\"", u"\"a b.noc\""},
                      ArgumentCase{u"\"/opt/my apps/nocturo\" a.noc", u"a.noc"},
                      ArgumentCase{u"/opt/my\" \"apps/nocturo a.noc", u"a.noc"},
                      ArgumentCase{u"\"/opt/never closed a.noc", u""},
                      // A newline is no blank: it belongs to the name.
                      ArgumentCase{u"nocturo\na.noc", u""}, ArgumentCase{u" a.noc", u"a.noc"}));

} // namespace
} // namespace shelltest
