// SPDX-License-Identifier: MIT
// Sessions on a pseudo-terminal: the program's controlling terminal is the
// pty, as under SSH, and the test types at it.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "harness.h"

extern char **environ;

namespace clitest {
namespace {

// Long enough for a sanitizer build on a loaded machine; only reached when
// the program fails to say what is expected.
constexpr auto kPatience = std::chrono::seconds(60);

class Session {
  public:
    // columns: the terminal's width (0: the system's default); input: a
    // descriptor for standard input instead of the terminal (-1: none).
    Session(std::vector<std::string> args, const fs::path &folder,
            const std::vector<fs::path> &pathFront = {}, unsigned short columns = 0,
            int input = -1) {
        ExecLine line;
        PrepareExec(line, args, pathFront);
        std::vector<char *> &argv = line.argv;
        std::vector<char *> &envp = line.envp;
        const std::string where = folder.string();

        winsize size{24, columns, 0, 0};
        pid_ = ::forkpty(&master_, nullptr, nullptr, columns > 0 ? &size : nullptr);
        if (pid_ == 0) {
            if (::chdir(where.c_str()) != 0 || (input >= 0 && ::dup2(input, 0) != 0))
                ::_exit(126);
            ::signal(SIGINT, SIG_DFL);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        EXPECT_GT(pid_, 0) << "forkpty failed";
    }
    ~Session() {
        if (pid_ > 0 && !finished_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            ::close(master_);
    }

    // Reads until text has appeared since the last match.
    bool Expect(const std::string &text) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        for (;;) {
            // Searched before reading more, because one read may have brought several prompts at
            // once. Text up to matched_ is passed over, so an earlier prompt cannot stand in for a
            // later one.
            const std::size_t at = transcript_.find(text, matched_);
            if (at != std::string::npos) {
                matched_ = at + text.size();
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline || !ReadSome()) {
                ADD_FAILURE() << "never saw \"" << text << "\"; transcript:\n" << transcript_;
                return false;
            }
        }
    }

    void Type(const std::string &keys) {
        // The terminal handles these bytes as keys: \x03 can raise SIGINT and \x04 on an empty
        // line ends the input. A partial write counts as a failure.
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Reads to the end and returns the exit status.
    int Finish() {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        // Output is read until the far side closes, since a program blocked on a full terminal
        // buffer would never exit.
        while (std::chrono::steady_clock::now() < deadline && ReadSome()) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        finished_ = true;
        // A death by signal is given as a shell gives it: SIGINT is 2, so 128 + 2 = 130.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    [[nodiscard]] const std::string &Transcript() const { return transcript_; }
    [[nodiscard]] int Master() const { return master_; }

  private:
    // False once the other side is gone.
    bool ReadSome() {
        pollfd fd{master_, POLLIN, 0};
        // Waits at most 100 ms, so that the callers get to check their deadline. A timeout or an
        // interrupted poll returns true: nothing yet, but the other side is not gone.
        const int ready = ::poll(&fd, 1, 100);
        if (ready <= 0)
            return ready == 0 || errno == EINTR;
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            return false; // EIO: the terminal's last user has closed it
        transcript_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int master_ = -1;
    pid_t pid_ = -1;
    bool finished_ = false;
    std::string transcript_;
    // Index in transcript_ just behind the last match; Expect searches from here on.
    std::size_t matched_ = 0;
};

class Terminal : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        data_ = Text(1500, 21);
        WriteAll(dir_ / "notes.txt", data_);
    }
    std::string data_;
};

TEST_F(Terminal, EncryptAsksTwiceWithoutEchoThenTheQuestion) {
    Session session({"encrypt", "notes.txt"}, dir_);
    // Typing waits for the prompt: keys sent earlier could be echoed by the terminal before the
    // program has switched echo off, and the check for "hunter2" would fail.
    ASSERT_TRUE(session.Expect("Checking password: "));
    session.Type("hunter2\n");
    ASSERT_TRUE(session.Expect("Verifying password: "));
    session.Type("hunter2\n");
    ASSERT_TRUE(session.Expect("notes.txt: Encryption complete. Remove original file ? [y/N] "));
    session.Type("y\n");
    EXPECT_EQ(session.Finish(), 0) << session.Transcript();
    EXPECT_EQ(session.Transcript().find("hunter2"), std::string::npos) << "the password echoed";
    // Taken before PasswordFile is called below, which puts a file of its own into the folder.
    EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"notes.txt.noc"}));

    // What was typed is the password: a script opens the container with it.
    Result restored = Run({"decrypt", "--password-file", PasswordFile("hunter2"), "notes.txt.noc"});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_TRUE(ReadAll(dir_ / "notes.txt") == data_);
}

TEST_F(Terminal, DecryptAsksOnceThenOffersTheViewer) {
    ASSERT_EQ(
        Run({"encrypt", "--password-file", PasswordFile("pw1"), "--remove-original", "notes.txt"})
            .status,
        0);
    Session session({"decrypt", "notes.txt.noc"}, dir_, {FakeOpener(0)});
    ASSERT_TRUE(session.Expect("Checking password: "));
    session.Type("pw1\n");
    ASSERT_TRUE(session.Expect("notes.txt.noc: Launch default viewer ? [y/N] "));
    session.Type("y\n");
    EXPECT_EQ(session.Finish(), 0) << session.Transcript();
    // A confirmation makes sense only where a password is chosen; decrypting must not ask for one.
    EXPECT_EQ(session.Transcript().find("Verifying"), std::string::npos);
    EXPECT_TRUE(ReadAll(dir_ / "notes.txt") == data_);
    EXPECT_EQ(ReadAll(dir_ / "opened"), Abs("notes.txt") + "\n");
}

TEST_F(Terminal, EntriesThatEndTheRun) {
    struct Case {
        const char *name;
        std::string first, second; // second empty: not asked
        std::string message;
    };
    // The second row fixes that the comparison minds case. In the last two the first entry already
    // ends the run, so no second prompt is awaited.
    const std::vector<Case> cases = {
        {"mismatch", "one\n", "two\n", "nocturo-cli: Passwords do not match. Operation aborted."},
        {"case differs", "Secret\n", "secret\n",
         "nocturo-cli: Passwords do not match. Operation aborted."},
        {"empty confirmation", "one\n", "\n",
         "nocturo-cli: Passwords do not match. Operation aborted."},
        {"empty", "\n", "", "nocturo-cli: Operation aborted."},
        {"end of input", "\x04", "", "nocturo-cli: Operation aborted."},
    };
    for (const Case &c : cases) {
        Session session({"encrypt", "notes.txt"}, dir_);
        ASSERT_TRUE(session.Expect("Checking password: ")) << c.name;
        session.Type(c.first);
        if (!c.second.empty()) {
            ASSERT_TRUE(session.Expect("Verifying password: ")) << c.name;
            session.Type(c.second);
        }
        ASSERT_TRUE(session.Expect(c.message)) << c.name;
        // Enter and Ctrl-D alike leave the prompt's line behind.
        const std::size_t at = session.Transcript().rfind(c.message);
        // The character before the message must be a line end. With echo off, the typed Enter does
        // not move the cursor, so the program has to end the line itself.
        EXPECT_TRUE(at > 0 && session.Transcript()[at - 1] == '\n')
            << c.name << ": " << session.Transcript();
        EXPECT_EQ(session.Finish(), 1) << c.name;
        EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"notes.txt"})) << c.name;
    }
}

TEST_F(Terminal, SaveAsProposesTheNameAndAcceptsAnother) {
    const std::string pw = PasswordFile("pw2");
    WriteAll(dir_ / "notes.txt.noc", "old");
    const std::uintmax_t containerSize = 4 + 2 * Abs("notes.txt").size() + data_.size();
    const std::string prompt = "notes.txt: Save as [" + Abs("notes.txt.noc") + "]";
    struct Case {
        const char *name;
        std::string answer;
        int status;
        std::string where; // the file that gets the container, empty for none
    };
    const std::vector<Case> cases = {
        {"cancel", "\x04", 1, ""},
        {"another name", "other.noc\n", 0, "other.noc"},
        {"the proposed name", "\n", 0, "notes.txt.noc"},
    };
    for (const Case &c : cases) {
        Session session({"encrypt", "--password-file", pw, "--keep-original", "notes.txt"}, dir_);
        ASSERT_TRUE(session.Expect(
            "notes.txt: A file with this name already exists: " + Abs("notes.txt.noc") +
            ". Chose another name or confirm its destruction.\r\n"))
            << c.name;
        ASSERT_TRUE(session.Expect(prompt)) << c.name;
        session.Type(c.answer);
        if (c.status != 0) {
            ASSERT_TRUE(session.Expect("notes.txt: Operation aborted")) << c.name;
            // Ctrl-D echoes nothing: the message starts a line of its own.
            const std::string &said = session.Transcript();
            const std::size_t message = said.rfind("notes.txt: Operation aborted");
            EXPECT_EQ(said.substr(said.rfind(prompt) + prompt.size()),
                      " (Enter: replace it, Ctrl-D: cancel): \r\n" + said.substr(message))
                << c.name;
        }
        EXPECT_EQ(session.Finish(), c.status) << c.name << session.Transcript();
        if (c.where != "notes.txt.noc") {
            EXPECT_EQ(ReadAll(dir_ / "notes.txt.noc"), "old") << c.name;
        }
        if (!c.where.empty()) {
            EXPECT_EQ(fs::file_size(dir_ / c.where), containerSize) << c.name;
            Result info = Run({"info", c.where});
            EXPECT_EQ(info.out, c.where + ": " + Abs("notes.txt") + " -> " + Abs("notes.txt") +
                                    " (1500 bytes)\n")
                << c.name;
        }
    }
}

// -f does not reach where a stored path leads outside the container's
// folder: there the terminal asks, naming the file.
TEST_F(Terminal, ForceStillAsksWhereAStoredPathLeadsElsewhere) {
    const std::string pw = PasswordFile("pw5");
    fs::create_directory(dir_ / "card");
    ASSERT_EQ(Run({"encrypt", "--password-file", pw, "--keep-original", "-o", "card/far.noc",
                   "notes.txt"})
                  .status,
              0);
    const std::string prompt = "card/far.noc: Save as [" + Abs("notes.txt") + "]";
    for (const char *answer : {"\x04", "\n"}) {
        WriteAll(dir_ / "notes.txt", "the user's newer notes");
        Session session({"decrypt", "--password-file", pw, "-f", "--no-open", "card/far.noc"},
                        dir_);
        ASSERT_TRUE(session.Expect(
            "card/far.noc: A file with this name already exists: " + Abs("notes.txt") +
            ". Chose another name or confirm its destruction. It is where "
            "the container's stored path leads, outside its folder.\r\n"))
            << session.Transcript();
        ASSERT_TRUE(session.Expect(prompt));
        session.Type(answer);
        const bool replace = answer[0] == '\n';
        EXPECT_EQ(session.Finish(), replace ? 0 : 1) << session.Transcript();
        EXPECT_EQ(ReadAll(dir_ / "notes.txt") == data_, replace);
    }
}

TEST_F(Terminal, NoPasswordIsAskedForWhatIsNoContainer) {
    WriteAll(dir_ / "junk.noc", "xy");
    // With the \r that the terminal adds before the line end.
    const std::string refusal = "junk.noc: Invalid encrypted file. Operation aborted.\r\n";
    {
        Session session({"decrypt", "junk.noc"}, dir_);
        EXPECT_EQ(session.Finish(), 1);
        // The whole transcript is this one line, so no password prompt was shown at any point.
        EXPECT_EQ(session.Transcript(), refusal);
    }
    ASSERT_EQ(
        Run({"encrypt", "--password-file", PasswordFile("pw4"), "--remove-original", "notes.txt"})
            .status,
        0);
    Session session({"decrypt", "--no-open", "junk.noc", "notes.txt.noc"}, dir_);
    // Matched as one string: the prompt must come straight after the refusal. The run still ends
    // with 1 for junk.noc, although notes.txt is restored.
    ASSERT_TRUE(session.Expect(refusal + "Checking password: "));
    session.Type("pw4\n");
    EXPECT_EQ(session.Finish(), 1) << session.Transcript();
    EXPECT_TRUE(ReadAll(dir_ / "notes.txt") == data_);
}

TEST_F(Terminal, CtrlCAtThePromptPutsTheTerminalBack) {
    Session session({"encrypt", "notes.txt"}, dir_);
    ASSERT_TRUE(session.Expect("Checking password: "));
    // Part of a password is pending when Ctrl-C comes, so the program is stopped in the middle of
    // an entry, with echo off.
    session.Type("half");
    session.Type("\x03");
    EXPECT_EQ(session.Finish(), 130) << session.Transcript();
    EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"notes.txt"}));
    termios modes{};
    // The modes belong to the terminal, not to the process, and can be read through the master
    // after the program has gone. Echo left off would stay off for the shell that follows.
    ASSERT_EQ(::tcgetattr(session.Master(), &modes), 0);
    EXPECT_NE(modes.c_lflag & ECHO, 0u) << "echo left off";
}

// Each state of the progress line as drawn, the last one first overwritten
// by none: the pieces between carriage returns and line ends.
std::vector<std::string> ProgressLines(const std::string &transcript) {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : transcript) {
        if (c == '\r' || c == '\n') {
            if (!line.empty())
                lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// Whether some line holds every one of words; the transcript shown if not.
bool SomeLineHolds(const std::vector<std::string> &lines, const std::vector<std::string> &words) {
    for (const std::string &line : lines) {
        if (std::all_of(words.begin(), words.end(), [&](const std::string &word) {
                return line.find(word) != std::string::npos;
            }))
            return true;
    }
    return false;
}

TEST_F(Terminal, ProgressLineForLargeFilesUnlessQuiet) {
    WriteAll(dir_ / "big.bin", Bytes((5u << 20) + 3, 4));
    WriteAll(dir_ / "big2.bin", Bytes((5u << 20) + 3, 5));
    const std::string pw = PasswordFile("pw3");
    {
        // Speed and time left, in the terminal's width: no line runs past it.
        Session session({"encrypt", "--password-file", pw, "--keep-original", "big.bin"}, dir_, {},
                        60);
        EXPECT_EQ(session.Finish(), 0) << session.Transcript();
        const std::vector<std::string> lines = ProgressLines(session.Transcript());
        EXPECT_TRUE(SomeLineHolds(lines, {"big.bin [", "] 100%", "B/s", " left"}))
            << session.Transcript();
        for (const std::string &line : lines)
            EXPECT_LE(line.find_last_not_of(' ') + 1, 59u) << line;
    }
    {
        // A batch counts its files.
        Session session({"encrypt", "--password-file", pw, "--keep-original", "-f", "-j", "1",
                         "big.bin", "big2.bin"},
                        dir_, {}, 100);
        EXPECT_EQ(session.Finish(), 0) << session.Transcript();
        const std::vector<std::string> lines = ProgressLines(session.Transcript());
        EXPECT_TRUE(SomeLineHolds(lines, {"big.bin [", "file 1 of 2"})) << session.Transcript();
        EXPECT_TRUE(SomeLineHolds(lines, {"big2.bin [", "] 100%", "file 2 of 2"}))
            << session.Transcript();
    }
    {
        // A pipe's size is not known: what has passed, and the speed.
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        Session session({"encrypt", "--password-file", pw, "--stored-path", Abs("piped"), "-o",
                         "piped.noc", "-"},
                        dir_, {}, 80, ends[0]);
        ::close(ends[0]);
        const std::string bytes = Bytes(6u << 20, 6);
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::write(ends[1], bytes.data() + sent, bytes.size() - sent);
            ASSERT_GT(n, 0);
            sent += static_cast<std::size_t>(n);
        }
        ::close(ends[1]);
        EXPECT_EQ(session.Finish(), 0) << session.Transcript();
        const std::vector<std::string> lines = ProgressLines(session.Transcript());
        EXPECT_TRUE(SomeLineHolds(lines, {"standard input 6.3 MB  ", "B/s"}))
            << session.Transcript();
        EXPECT_EQ(session.Transcript().find('%'), std::string::npos) << session.Transcript();
    }
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"encrypt", "-q", "-f", "--password-file", pw, "--keep-original",
                                   "big.bin"},
          std::vector<std::string>{"encrypt", "--password-file", pw, "--keep-original",
                                   "notes.txt"}}) {
        Session session(args, dir_);
        EXPECT_EQ(session.Finish(), 0) << session.Transcript();
        EXPECT_EQ(session.Transcript(), "") << args.back();
    }
}

} // namespace
} // namespace clitest
