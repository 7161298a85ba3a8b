// SPDX-License-Identifier: MIT
// The main window's procedure: the command bar, the two commands from the
// bar and from start-up, help, closing, and what it leaves alone.

#include <gmock/gmock.h>

#include "shell_fixture.h"

namespace shelltest {
namespace {

using noc::CMD_DECRYPT;
using noc::CMD_ENCRYPT;
using ::testing::ElementsAre;

// Drives the main window's procedure either by direct calls with a made-up handle or, where a path
// travels with the message, by sending to a window made in the scripted desktop. The expected
// pickers, prompts and boxes are queued before the message, because they are answered while the
// procedure is still running. A result of 1 means the message ended there; desktop.defaultResult
// means it went on to the default procedure, which creation and the start command do after their
// own work.
constexpr plat::Window kMain = static_cast<plat::Window>(0x51);
// Non-zero, as for a press on the bar. The same command with a zero control takes the start-up
// route and reads a path instead of opening the picker.
constexpr std::intptr_t kButtonControl = 0x1000;
// High word 1 and low word 0x66, which is 102; the low word carries the command.
constexpr std::uintptr_t kStartCommand = 0x10066;

class MainWindowTest : public ShellTest {
  protected:
    std::intptr_t Command(std::uintptr_t wparam, std::intptr_t control) {
        return noc::MainWndProc(kMain, plat::kMsgCommand, wparam, control);
    }
    // A window of the main class in the scripted desktop's table.
    plat::Window MakeMainWindow() {
        // The class has to be added first, because the request names it only by its text; that is
        // how messages sent to the new window reach MainWndProc.
        plat::WindowClass windowClass{};
        windowClass.procedure = noc::MainWndProc;
        windowClass.className = u"Nocturo 1.0";
        (void)desktop.AddClass(windowClass);
        plat::CreateRequest request{};
        request.className = u"Nocturo 1.0";
        return desktop.MakeWindow(request);
    }
    // A real container of plain.txt under password, the original removed.
    void MakeContainer(const std::string &name, const std::u16string &password) {
        // Encrypts through the program itself. The original must be gone afterwards, so that a
        // later restore finds its name free. A failed ASSERT here leaves only this helper, not the
        // test that called it.
        WriteFile(name, "restored contents");
        ExpectEncryption(password, password);
        noc::AskPasswordAndRun(kOwner, 0, PathOf(name).c_str());
        ASSERT_TRUE(script.Finished());
        ASSERT_FALSE(Exists(name));
        // Drops the log of the preparation, so that tests searching it see only their own calls.
        desktop.calls.clear();
    }
};

TEST_F(MainWindowTest, CreationBuildsTheCommandBarInOrder) {
    EXPECT_EQ(noc::MainWndProc(kMain, plat::kMsgCreate, 0, 0), desktop.defaultResult);

    EXPECT_THAT(desktop.calls,
                ElementsAre("CreateCommandBar #81 1000", "AddBarBitmap 106 2 0 0",
                            "AddBarBitmap 108 1 0 0", "AddBarButtons 3", "AddBarToolTips 3",
                            "AddBarNames 3", "AddBarAdornments 11 0", "AddBarShortcuts 3",
                            "DefaultProcedure #81 1"));
    ASSERT_EQ(desktop.bars.size(), 1u);
    const auto &bar = desktop.bars[0];
    EXPECT_EQ(bar.parent, kMain);
    EXPECT_EQ(bar.id, 1000);
    EXPECT_EQ(bar.images, 3) << "two padlocks and the gear";
    ASSERT_EQ(bar.buttons.size(), 3u);
    const int commands[] = {CMD_ENCRYPT, CMD_DECRYPT, noc::kCommandSettings};
    for (std::size_t i = 0; i < 3; ++i) {
        const plat::BarButton &button = bar.buttons[i];
        EXPECT_EQ(button.image, static_cast<int>(i));
        EXPECT_EQ(button.command, commands[i]);
        EXPECT_EQ(button.state, plat::kButtonEnabled);
        EXPECT_EQ(button.style, plat::kButtonPlain);
        EXPECT_EQ(button.data, 0u);
        EXPECT_EQ(button.string, 0);
    }
    EXPECT_THAT(bar.tips, ElementsAre(u"Encrypt a file", u"Decrypt a file",
                                      u"Choose the handheld's code page"));
    EXPECT_THAT(bar.names, ElementsAre(u"Encrypt", u"Decrypt", u"Settings"))
        << "a word for each image, for a screen reader";
    EXPECT_THAT(bar.shortcuts, ElementsAre(u"Ctrl+E", u"Ctrl+D", u"Ctrl+,"));
    EXPECT_THAT(desktop.clientLines[kMain],
                ElementsAre(u"Drop a file to encrypt it, or a .noc container to restore it"));
}

// A dropped file stands for the picker's choice: a container, whatever the
// case of its suffix, is restored; anything else is encrypted. The window's
// line names the file during the job and says afterwards what it did.
TEST_F(MainWindowTest, ADroppedFileRunsTheSequenceOfItsKindWithoutThePicker) {
    MakeContainer("letter.txt", u"pw");
    ASSERT_TRUE(std::filesystem::exists(dir / "letter.txt.noc"));
    std::filesystem::rename(dir / "letter.txt.noc", dir / "letter.txt.NOC");
    // The name contains .noc but does not end in it, so a search for the text anywhere in the name
    // would wrongly try to restore this file.
    WriteFile("photo.jpg.nocx", "not a container");

    // Queued in the order of the drops: one prompt for the container, then two for the other file,
    // whose original stays because the question is answered No.
    ExpectDecryption(u"pw");
    ExpectPrompt(u"Checking password", u"a");
    ExpectPrompt(u"Verifying password", u"a");
    ExpectBox(u"Encryption complete. Remove original file ?", u"Info", kQuestion, plat::kAnswerNo);
    const plat::Window window = MakeMainWindow();
    ASSERT_NE(window, plat::Window::None);
    // Creation writes a hint line of its own, as the test above shows; clearing leaves only the
    // lines of the two drops.
    desktop.clientLines.clear();
    const std::u16string container = PathOf("letter.txt.NOC");
    const std::u16string other = PathOf("photo.jpg.nocx");
    EXPECT_EQ(desktop.Send(window, plat::kMsgDropFile, 0, 0, container.c_str()), 1);
    EXPECT_EQ(desktop.Send(window, plat::kMsgDropFile, 0, 0, other.c_str()), 1);

    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(ReadFile("letter.txt"), "restored contents");
    EXPECT_TRUE(Exists("photo.jpg.nocx.noc"));
    // Two lines for each job. The restore ends with the full path of the result, while the
    // encryption gives bare names.
    EXPECT_THAT(desktop.clientLines[window],
                ElementsAre(u"Restoring letter.txt.NOC\u2026", u"Restored " + PathOf("letter.txt"),
                            u"Encrypting photo.jpg.nocx\u2026",
                            u"Encrypted photo.jpg.nocx into photo.jpg.nocx.noc"));
    ExpectPasswordGone();
}

// A button's command opens the picker with its filter, then the prompts of
// its direction; the notification code does not matter.
struct PickerCase {
    // GoogleTest finds this function through the type's namespace and prints the row's name
    // instead of its raw bytes.
    friend void PrintTo(const PickerCase &row, std::ostream *out) { *out << row.name; }
    const char *name;
    std::uintptr_t wparam;
    std::u16string filter;
    std::vector<std::u16string> captions; // prompts shown before the refusal
};

class PickerTest : public MainWindowTest, public ::testing::WithParamInterface<PickerCase> {};

TEST_P(PickerTest, PicksThenPromptsForItsDirection) {
    const PickerCase &c = GetParam();
    WriteFile("chosen", "data");
    script.Add(OpenPicker(PathOf("chosen"), c.filter));
    // Two prompts that differ, or one that is cancelled: no job either way.
    if (c.captions.size() == 2) {
        ExpectPrompt(c.captions[0], u"one");
        ExpectPrompt(c.captions[1], u"two");
        ExpectBox(u"Passwords do not match. Operation aborted.", u"Error", kErrorOk);
    } else {
        ExpectPrompt(c.captions[0], u"one", {noc::kControlCancel});
        ExpectBox(u"Operation aborted.", u"Info", kInfoOk);
    }

    // The sequence runs inside this call, so the picker and the prompts are already recorded when
    // it returns.
    EXPECT_EQ(Command(c.wparam, kButtonControl), 1);

    ASSERT_EQ(ui.pickers.size(), 1u);
    const auto &picker = ui.pickers[0];
    EXPECT_FALSE(picker.save);
    EXPECT_EQ(picker.owner, plat::Window::None);
    EXPECT_EQ(picker.proposed, u"");
    // Room for 255 characters and a terminating zero, in line with the 255 allowed for a path
    // given at start.
    EXPECT_EQ(picker.capacity, 256u);
    EXPECT_EQ(picker.flags, 0x1800u);
    // Find returns the size of the log when nothing matches, so equality means the default
    // procedure was not called.
    EXPECT_EQ(desktop.Find("DefaultProcedure"), desktop.calls.size());
    ExpectPasswordGone();
}

using namespace std::string_literals;
// The filters need the s suffix because they contain zero characters: built from the bare literal,
// the first would stop after "All Documents (*.*)". The last row puts 5 in the high word and must
// behave exactly like the first.
INSTANTIATE_TEST_SUITE_P(
    Buttons, PickerTest,
    ::testing::Values(PickerCase{"Encrypt",
                                 CMD_ENCRYPT,
                                 u"All Documents (*.*)\0*.*\0"s,
                                 {u"Checking password", u"Verifying password"}},
                      PickerCase{"Decrypt",
                                 CMD_DECRYPT,
                                 u"Nocturo Files (*.noc)\0*.noc\0"s,
                                 {u"Checking password"}},
                      PickerCase{"EncryptWithNotification",
                                 (5u << 16) | CMD_ENCRYPT,
                                 u"All Documents (*.*)\0*.*\0"s,
                                 {u"Checking password", u"Verifying password"}}),
    ByName());

TEST_F(MainWindowTest, ACancelledPickerAbortsWithoutAPrompt) {
    for (const int command : {CMD_ENCRYPT, CMD_DECRYPT}) {
        script.Add(OpenPicker(std::nullopt));
        // This text has no full stop, unlike the "Operation aborted." shown when a prompt is
        // cancelled; the two are separate expectations.
        ExpectBox(u"Operation aborted", u"Info", kInfoOk);
        EXPECT_EQ(Command(static_cast<std::uintptr_t>(command), kButtonControl), 1);
    }
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[1].owner, kMain);
    EXPECT_TRUE(desktop.dialogs.empty());
    // The input panel belongs to the prompts, so a cancelled picker must not raise it either.
    EXPECT_TRUE(desktop.sipShows.empty());
}

TEST_F(MainWindowTest, ACommandWithoutAControlDecryptsTheCommandLineFile) {
    // Both commands are tried because without a control the direction no longer matters: even
    // CMD_ENCRYPT restores the file named on the command line.
    for (const int command : {CMD_ENCRYPT, CMD_DECRYPT}) {
        SCOPED_TRACE(command);
        MakeContainer("my file.txt", u"pw");
        // Quoted because of the blank; the quotes are not part of the name.
        desktop.commandLine = u"\"/opt/my apps/nocturo\" \t\"" + PathOf("my file.txt.noc") + u"\"";
        ExpectDecryption(u"pw");

        EXPECT_EQ(Command((1u << 16) | static_cast<unsigned>(command), 0), desktop.defaultResult);

        EXPECT_EQ(ReadFile("my file.txt"), "restored contents");
        EXPECT_TRUE(ui.pickers.empty());
        // The number 4 is the command message, and its place at the end of the log shows that it
        // is passed on only once the job is over.
        EXPECT_EQ(desktop.calls.back(), "DefaultProcedure #81 4") << "after the run";
        // The next pass makes the same two names again, so neither file may be left behind.
        std::filesystem::remove(dir / "my file.txt");
        std::filesystem::remove(dir / "my file.txt.noc");
    }
    ExpectPasswordGone();
}

TEST_F(MainWindowTest, TheStartCommandPrefersThePathSentWithIt) {
    MakeContainer("sent.txt", u"pw");
    // This second path names a file the test never creates, so reading it instead of the sent one
    // could not restore sent.txt.
    desktop.commandLine = u"nocturo " + PathOf("own-argument.noc");
    const plat::Window window = MakeMainWindow();
    ASSERT_NE(window, plat::Window::None);
    const std::u16string sent = PathOf("sent.txt.noc");
    ExpectDecryption(u"pw");

    EXPECT_EQ(desktop.Send(window, plat::kMsgCommand, kStartCommand, 0, sent.c_str()),
              desktop.defaultResult);

    EXPECT_EQ(ReadFile("sent.txt"), "restored contents");
    EXPECT_EQ(desktop.Find("CommandLine"), desktop.calls.size()) << "own argument not read";
}

TEST_F(MainWindowTest, ATooLongCommandLinePathIsRefusedNotCut) {
    const std::u16string longest = u"/" + std::u16string(250, u'a') + u".noc";
    const std::u16string tooLong = u"/b" + longest;
    desktop.commandLine = u"nocturo " + tooLong;
    ExpectBox(u"The path given at start is longer than 255 characters. Operation aborted.",
              u"Error", kErrorOk);
    EXPECT_EQ(Command(kStartCommand, 0), desktop.defaultResult);
    EXPECT_TRUE(desktop.dialogs.empty());

    // 255 characters still fit, and go on to the prompt.
    desktop.commandLine = u"nocturo " + longest;
    ExpectPrompt(u"Checking password", u"", {noc::kControlCancel});
    ExpectBox(u"Operation aborted.", u"Info", kInfoOk);
    EXPECT_EQ(Command(kStartCommand, 0), desktop.defaultResult);
}

TEST_F(MainWindowTest, HelpStartsTheViewerAndSaysWhenNothingShowsThePage) {
    desktop.startProgramSucceeds = true;
    EXPECT_EQ(noc::MainWndProc(kMain, plat::kMsgHelp, 0, 0), 1);
    EXPECT_TRUE(ui.boxes.empty());
    desktop.startProgramSucceeds = false;
    ExpectBox(u"Unable to open the help page Nocturo.htm.", u"Error", kErrorOk);
    EXPECT_EQ(noc::MainWndProc(kMain, plat::kMsgHelp, 0, 0), 1);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].owner, kMain);
    using Started = std::pair<std::u16string, std::u16string>;
    EXPECT_THAT(desktop.programsStarted, ElementsAre(Started{u"peghelp", u"Nocturo.htm"},
                                                     Started{u"peghelp", u"Nocturo.htm"}));
}

TEST_F(MainWindowTest, ACloseRequestPostsExitCodeZero) {
    EXPECT_EQ(noc::MainWndProc(kMain, plat::kMsgClose, 0, 0), 1);
    // The quit request is the whole log: closing does not also go to the default procedure.
    EXPECT_THAT(desktop.calls, ElementsAre("PostQuit 0"));
}

TEST_F(MainWindowTest, EverythingElseGoesToTheDefaultProcedure) {
    struct Other {
        std::uint32_t message;
        std::uintptr_t wparam;
        std::intptr_t lparam;
    };
    const Other others[] = {{plat::kMsgCommand, 100, kButtonControl},
                            {plat::kMsgCommand, 104, 0},
                            {plat::kMsgCommand, 1003, kButtonControl},
                            {plat::kMsgCommand, 0x10000 | 1, 0},
                            {plat::kMsgCommand, (CMD_DECRYPT << 16) | 7, kButtonControl},
                            {plat::kMsgPaint, 0, 0},
                            {plat::kMsgChar, 'a', 0}};
    for (const Other &other : others) {
        desktop.calls.clear();
        EXPECT_EQ(noc::MainWndProc(kMain, other.message, other.wparam, other.lparam),
                  desktop.defaultResult);
        EXPECT_THAT(desktop.calls,
                    ElementsAre("DefaultProcedure #81 " + std::to_string(other.message)));
    }
    EXPECT_TRUE(ui.pickers.empty());
}

} // namespace
} // namespace shelltest
