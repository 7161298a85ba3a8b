// SPDX-License-Identifier: MIT
// kill -9 at any moment of a run, and a replace that runs out of room: the
// input is never touched, and under the output's name stands either what
// stood there before or the whole new file, nothing in between.
//
// NOCTURO_KILL_ROUNDS sets how many kills each direction takes (the fuzz
// run asks for many more than the suite's few), NOCTURO_KILL_SERIES where
// they fall (the fuzz run picks a new one each time).
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "harness.h"

namespace clitest {
namespace {

// Large enough to be mid-write for a while, small enough for the suite.
constexpr std::size_t kSize = 24u << 20;

int Rounds() {
    const char *rounds = std::getenv("NOCTURO_KILL_ROUNDS");
    return rounds != nullptr ? std::max(1, std::atoi(rounds)) : 6;
}

// Without a series the suite's kills fall where they always did, so a
// failure there happens again on the next run.
unsigned Series(unsigned direction) {
    const char *series = std::getenv("NOCTURO_KILL_SERIES");
    return (series != nullptr ? static_cast<unsigned>(std::strtoul(series, nullptr, 10)) : 0) +
           direction;
}

// One direction of the loop: the command, its input, its output and what
// the output holds once whole.
struct Loop {
    std::vector<std::string> args;
    std::string input, output;
    std::string inputBytes, wholeOutput;
    bool mayRemoveInput;
};

class Crash : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        if (!MayWatchThePrograms())
            GTEST_SKIP() << "the program's output in progress is visible to root only";
    }
    // Starts args, kills it with SIGKILL at a point chosen by random (a
    // delay, or a number of bytes written into the output in progress),
    // and waits for it. The run may have finished first.
    void KillSomewhere(const std::vector<std::string> &args, std::mt19937 &random) {
        const pid_t pid = Start(Invocation{args}, dir_);
        const bool byBytes = random() % 3 != 0;
        const long long bytes = static_cast<long long>(random() % kSize);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 200000);
        for (;;) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return; // finished before the kill
            if (byBytes ? BytesBeingWritten(pid, dir_) >= bytes
                        : std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::kill(pid, SIGKILL);
        (void)Finish(pid, dir_);
    }

    // Kills runs of loop again and again; after each, the invariants.
    void KillLoop(const Loop &loop, unsigned series);
};

void Crash::KillLoop(const Loop &loop, unsigned series) {
    SCOPED_TRACE(series);
    const std::string old = "what stood under the output's name before";
    std::mt19937 random(series);
    for (int round = 0; round < Rounds(); ++round) {
        SCOPED_TRACE(round);
        const bool replacing = round % 2 == 1;
        if (replacing)
            WriteAll(dir_ / loop.output, old);
        else
            fs::remove(dir_ / loop.output);
        KillSomewhere(loop.args, random);
        if (loop.mayRemoveInput && !fs::exists(dir_ / loop.input)) {
            // Removed only once the container was whole, and never its fragment.
            ASSERT_TRUE(ReadAll(dir_ / loop.output) == loop.wholeOutput);
            WriteAll(dir_ / loop.input, loop.inputBytes);
        }
        ASSERT_TRUE(ReadAll(dir_ / loop.input) == loop.inputBytes) << "the input changed";
        std::vector<std::string> expected{loop.input, "pw"};
        if (fs::exists(dir_ / loop.output)) {
            const std::string now = ReadAll(dir_ / loop.output);
            EXPECT_TRUE(now == loop.wholeOutput || (replacing && now == old))
                << "a fragment of " << now.size() << " bytes";
            expected.push_back(loop.output);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Listing(dir_), expected) << "nothing else, not even a temporary";
    }
}

TEST_F(Crash, KillDuringEncryptOrDecryptLeavesNoFragment) {
    const std::string data = Bytes(kSize, 31);
    WriteAll(dir_ / "doc", data);
    const std::string pw = PasswordFile("crash test");
    // The whole container, for comparison, made by one run left alone.
    ASSERT_EQ(Run({"encrypt", "--password-file", pw, "doc"}).status, 0);
    const std::string container = ReadAll(dir_ / "doc.noc");
    KillLoop({{"encrypt", "--password-file", pw, "-f", "--remove-original", "doc"},
              "doc",
              "doc.noc",
              data,
              container,
              true},
             Series(1));

    fs::remove(dir_ / "doc");
    WriteAll(dir_ / "doc.noc", container);
    const Loop restoring{{"decrypt", "--password-file", pw, "-f", "--no-open", "doc.noc"},
                         "doc.noc",
                         "doc",
                         container,
                         data,
                         false};
    KillLoop(restoring, Series(2));
}

// `ulimit -f` below the new file's size: the replace fails, says so, and
// the old file is as it was.
TEST_F(Crash, ReplaceOverAFileSizeLimitKeepsTheOldFile) {
    WriteAll(dir_ / "doc", Bytes(3u << 20, 41));
    const std::string old = Bytes(1u << 20, 43);
    WriteAll(dir_ / "doc.noc", old);
    const std::string pw = PasswordFile("limit");
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit cap{2u << 20, 2u << 20};
        ::setrlimit(RLIMIT_FSIZE, &cap);
        ExecLine line;
        PrepareExec(line, {"encrypt", "--password-file", pw, "-f", "-q", "doc"}, {});
        const int err = ::open((dir_ / ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0 && ::dup2(err, 2) == 2 && ::chdir(dir_.c_str()) == 0)
            ::execve(line.argv[0], line.argv.data(), line.envp.data());
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadAll(dir_ / ".err"),
              "doc: Unable to write output file: File too large. Operation aborted.\n");
    EXPECT_TRUE(ReadAll(dir_ / "doc.noc") == old);
    EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"doc", "doc.noc", "pw"}));
}

} // namespace
} // namespace clitest
