// SPDX-License-Identifier: MIT
// Files given together: at start, by a second start, in one drop. Each runs
// by its name, and those of one kind share one password, one closing
// question and one box about what failed.

#include <cstring>
#include <string>
#include <vector>

#include "nocturo/command_line.h"
#include "nocturo/filejob_testing.h"
#include "nocturo/keying.h"
#include "shell_fixture.h"

namespace shelltest {
namespace {

using plat::fake::Launch;

constexpr std::uintptr_t kStartCommand = (1u << 16) | noc::CMD_DECRYPT;
constexpr plat::Window kMain = static_cast<plat::Window>(0x81);

// What each job got from the prompt: the password its key step saw.
std::vector<std::string> keyedWith;
std::int32_t RecordingKeyStep(noc::SubkeyTable **handle, std::uint8_t key[8], char *password) {
    keyedWith.emplace_back(password);
    return noc::PrepareSessionKey(handle, key, password);
}

class BatchTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        keyedWith.clear();
        previousStep_ = noc::seam::SetKeyStep(RecordingKeyStep);
    }
    void TearDown() override {
        (void)noc::seam::SetKeyStep(previousStep_);
        ShellTest::TearDown();
    }

    // The start command, with this process's command line naming files.
    void StartWith(const std::vector<std::string> &names) {
        desktop.commandLine = u"nocturo";
        for (const std::string &name : names)
            desktop.commandLine += u" " + plat::QuotedArgument(PathOf(name));
        EXPECT_EQ(noc::MainWndProc(kMain, plat::kMsgCommand, kStartCommand, 0),
                  desktop.defaultResult);
    }

    // One drop of files, one message each, as the backends send them, to a
    // window of the main class.
    void Drop(const std::vector<std::string> &names) {
        if (window_ == plat::Window::None) {
            plat::WindowClass windowClass{};
            windowClass.procedure = noc::MainWndProc;
            windowClass.className = u"Nocturo 1.0";
            (void)desktop.AddClass(windowClass);
            plat::CreateRequest request{};
            request.className = u"Nocturo 1.0";
            window_ = desktop.MakeWindow(request);
        }
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(desktop.Send(window_, plat::kMsgDropFile, names.size() - 1 - i, 0,
                                   PathOf(names[i]).c_str()),
                      1);
    }

    std::vector<std::u16string> Titles() const {
        std::vector<std::u16string> titles;
        for (const auto &run : desktop.dialogs)
            titles.push_back(run.title);
        return titles;
    }

    // A container of name under password, its original gone.
    void MakeContainer(const std::string &name, const std::u16string &password) {
        WriteFile(name, "contents of " + name);
        ExpectEncryption(password, password);
        noc::AskPasswordAndRun(kOwner, 0, PathOf(name).c_str());
        ASSERT_TRUE(script.Finished());
        desktop.dialogs.clear();
        keyedWith.clear();
    }

  private:
    noc::seam::KeyStep previousStep_ = nullptr;
    plat::Window window_ = plat::Window::None;
};

// The rule of a drop, now also at start: a file that is no container is
// encrypted, where the window used to take it for one.
TEST_F(BatchTest, AStartWithAPlainFileEncryptsIt) {
    WriteFile("a.txt", "plain");
    ExpectEncryption(u"pw", u"pw");
    StartWith({"a.txt"});
    EXPECT_TRUE(Exists("a.txt.noc"));
    EXPECT_FALSE(Exists("a.txt"));
    EXPECT_EQ(Titles(), (std::vector<std::u16string>{u"Enter password \u2013 a.txt",
                                                     u"Enter password \u2013 a.txt"}));
    ExpectPasswordGone();
}

// Two files at start: entered and confirmed once, each job keyed with the
// whole password, one question for both originals.
TEST_F(BatchTest, FilesAtStartShareOnePasswordAndOneQuestion) {
    WriteFile("a.txt", "first");
    WriteFile("b c.txt", "second");
    ExpectEncryption(u"shared secret", u"shared secret");
    StartWith({"a.txt", "b c.txt"});

    EXPECT_EQ(keyedWith, (std::vector<std::string>{"shared secret", "shared secret"}));
    EXPECT_TRUE(Exists("a.txt.noc") && Exists("b c.txt.noc"));
    EXPECT_FALSE(Exists("a.txt") || Exists("b c.txt")) << "the one Yes covers both";
    EXPECT_EQ(Titles(), (std::vector<std::u16string>{u"Enter password \u2013 2 files",
                                                     u"Enter password \u2013 2 files"}));
    EXPECT_EQ(desktop.clientLines[kMain].back(), u"Encrypted 2 files");
    ExpectPasswordGone();
}

// The files of one drop come one message each; the last runs them all.
// Restores ask once, and one Yes opens every restored file.
TEST_F(BatchTest, OneDropOfContainersIsOneRestore) {
    MakeContainer("a.txt", u"pw");
    MakeContainer("b.txt", u"pw");
    ExpectPrompt(u"Checking password", u"pw");
    ExpectBox(u"Launch default viewer ?", u"Info", kQuestion, plat::kAnswerYes);
    script.Add(Launch(PathOf("a.txt"), true));
    script.Add(Launch(PathOf("b.txt"), true));
    Drop({"a.txt.noc", "b.txt.noc"});

    EXPECT_EQ(ReadFile("a.txt"), "contents of a.txt");
    EXPECT_EQ(ReadFile("b.txt"), "contents of b.txt");
    EXPECT_EQ(Titles(), (std::vector<std::u16string>{u"Enter password \u2013 2 files"}));
    ExpectPasswordGone();
}

// Containers and other files together: two batches, in the order of the
// first file's kind, each with the prompts of its direction.
TEST_F(BatchTest, AMixedDropRunsEachKindUnderItsOwnPassword) {
    MakeContainer("old.txt", u"old");
    WriteFile("new.txt", "new");
    ExpectEncryption(u"new", u"new");
    ExpectDecryption(u"old");
    Drop({"new.txt", "old.txt.noc"});

    EXPECT_EQ(keyedWith, (std::vector<std::string>{"new", "old"}));
    EXPECT_TRUE(Exists("new.txt.noc"));
    EXPECT_EQ(ReadFile("old.txt"), "contents of old.txt");
    EXPECT_EQ(Titles(), (std::vector<std::u16string>{u"Enter password \u2013 new.txt",
                                                     u"Enter password \u2013 new.txt",
                                                     u"Enter password \u2013 old.txt.noc"}));
    ExpectPasswordGone();
}

// One of three fails: the others still run, and one box names it once all
// are done, after the closing question.
TEST_F(BatchTest, AFailureIsNamedInOneBoxAtTheEnd) {
    WriteFile("a.txt", "first");
    WriteFile("c.txt", "third");
    ExpectEncryption(u"pw", u"pw");
    ExpectBox(u"1 of 3 files failed:\nmissing.txt: Unable to open input file", u"Error", kErrorOk);
    StartWith({"a.txt", "missing.txt", "c.txt"});

    EXPECT_TRUE(Exists("a.txt.noc") && Exists("c.txt.noc"));
    EXPECT_EQ(ui.boxes.size(), 2u) << "the question and the summary, no box of the job's";
    ExpectPasswordGone();
}

// A name the format cannot hold is refused before the prompt, which is then
// for the file left; the summary names the refused one.
TEST_F(BatchTest, ANameRefusedBeforeThePromptIsLeftOutOfIt) {
    WriteFile("a.txt", "first");
    // A path of 253 characters: its container's would not fit the format.
    const std::string tooLong(253 - PathOf("x").size() + 1, 'n');
    ASSERT_EQ(PathOf(tooLong).size(), 253u);
    ExpectEncryption(u"pw", u"pw");
    ExpectBox(u"1 of 2 files failed:\n" + std::u16string(tooLong.begin(), tooLong.end()) +
                  u": File name too long",
              u"Error", kErrorOk);
    Drop({tooLong, "a.txt"});
    EXPECT_TRUE(Exists("a.txt.noc"));
    EXPECT_EQ(Titles().front(), u"Enter password \u2013 a.txt");
}

// Cancelled, a batch runs nothing and sums up nothing: the user stopped it.
TEST_F(BatchTest, ACancelledPromptRunsNoneOfTheFiles) {
    WriteFile("a.txt", "first");
    WriteFile("b.txt", "second");
    ExpectPrompt(u"Checking password", u"", {noc::kControlCancel});
    ExpectBox(u"Operation aborted.", u"Info", kInfoOk);
    Drop({"a.txt", "b.txt"});
    EXPECT_FALSE(Exists("a.txt.noc") || Exists("b.txt.noc"));
    EXPECT_TRUE(keyedWith.empty());
    ExpectPasswordGone();
}

} // namespace
} // namespace shelltest
