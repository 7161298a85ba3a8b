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
#include <iostream>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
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

// One direction of the loop: the command, and for each of its operands the
// input, the output and what the output holds once whole.
struct Operand {
    std::string input, output;
    std::string inputBytes, wholeOutput;
};
struct Loop {
    std::vector<std::string> args;
    std::vector<Operand> operands;
    bool mayRemoveInput;
};

bool IsTemporary(const std::string &name) {
    return name.starts_with(".nocturo-");
}

class Crash : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        if (!MayWatchThePrograms())
            GTEST_SKIP() << "the program's output in progress is visible to root only";
    }
    void TearDown() override {
        if (kills_ > 0)
            std::cout << "kill loop: " << kills_ << " kills left " << temporaries_
                      << " temporaries, and the next run left " << afterNextRun_ << "\n";
        CliTest::TearDown();
    }
    // Starts args, kills it with SIGKILL at a point chosen by random (a
    // delay, or a number of bytes written into an output in progress),
    // and waits for it. The run may have finished first.
    void KillSomewhere(const std::vector<std::string> &args, std::size_t size,
                       std::mt19937 &random) {
        const pid_t pid = Start(Invocation{args}, dir_);
        const bool byBytes = random() % 3 != 0;
        const long long bytes = static_cast<long long>(random() % size);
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
        ++kills_;
    }

    // Kills runs of loop again and again; after each, the invariants. What
    // a kill leaves, the next run finishes: after a last run left alone, no
    // temporary is left.
    void KillLoop(const Loop &loop, unsigned series);

    int kills_ = 0;
    int temporaries_ = 0;  // found right after a kill
    int afterNextRun_ = 0; // found after the run that followed the last kill
};

void Crash::KillLoop(const Loop &loop, unsigned series) {
    SCOPED_TRACE(series);
    const std::string old = "what stood under the output's name before";
    std::mt19937 random(series);
    std::size_t size = 1;
    for (const Operand &operand : loop.operands)
        size = std::max(size, operand.wholeOutput.size());
    for (int round = 0; round <= Rounds(); ++round) {
        SCOPED_TRACE(round);
        const bool replacing = round % 2 == 1;
        for (const Operand &operand : loop.operands) {
            if (replacing)
                WriteAll(dir_ / operand.output, old);
            else
                fs::remove(dir_ / operand.output);
        }
        // The last round runs to its end.
        if (round == Rounds()) {
            ASSERT_EQ(RunIn(Invocation{loop.args}, dir_).status, 0);
        } else {
            KillSomewhere(loop.args, size, random);
        }
        std::vector<std::string> expected{"pw"};
        for (const Operand &operand : loop.operands) {
            if (loop.mayRemoveInput && !fs::exists(dir_ / operand.input)) {
                // Removed only once the container was whole, and never its fragment.
                ASSERT_TRUE(ReadAll(dir_ / operand.output) == operand.wholeOutput);
                WriteAll(dir_ / operand.input, operand.inputBytes);
            }
            ASSERT_TRUE(ReadAll(dir_ / operand.input) == operand.inputBytes) << "the input changed";
            expected.push_back(operand.input);
            if (fs::exists(dir_ / operand.output)) {
                const std::string now = ReadAll(dir_ / operand.output);
                EXPECT_TRUE(now == operand.wholeOutput || (replacing && now == old))
                    << "a fragment of " << now.size() << " bytes";
                expected.push_back(operand.output);
            }
        }
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> names = Listing(dir_);
        const auto temporaries = std::count_if(names.begin(), names.end(), IsTemporary);
        (round == Rounds() ? afterNextRun_ : temporaries_) += static_cast<int>(temporaries);
        names.erase(std::remove_if(names.begin(), names.end(), IsTemporary), names.end());
        EXPECT_EQ(names, expected) << "nothing else but a kill's temporaries";
        if (round == Rounds()) {
            EXPECT_EQ(temporaries, 0) << "the next run finishes what a kill left";
        }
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
              {{"doc", "doc.noc", data, container}},
              true},
             Series(1));

    fs::remove(dir_ / "doc");
    WriteAll(dir_ / "doc.noc", container);
    const Loop restoring{{"decrypt", "--password-file", pw, "-f", "--no-open", "doc.noc"},
                         {{"doc.noc", "doc", container, data}},
                         false};
    KillLoop(restoring, Series(2));
}

// The same for a batch that runs several jobs at once, each replacing its
// output and removing its original.
TEST_F(Crash, KillDuringAParallelBatchLeavesNoFragment) {
    constexpr int kFiles = 6;
    const std::string pw = PasswordFile("crash test");
    std::vector<std::string> names;
    for (unsigned i = 0; i < kFiles; ++i) {
        // Appended, not "f" + ...: GCC 12 at -O3 takes that for an
        // overlapping copy (a false -Wrestrict).
        names.emplace_back("f");
        names.back() += std::to_string(i);
        WriteAll(dir_ / names.back(), Bytes(kSize / 8 + i, 40 + i));
    }
    std::vector<std::string> args{"encrypt", "--password-file", pw, "--keep-original"};
    args.insert(args.end(), names.begin(), names.end());
    ASSERT_EQ(Run(args).status, 0);
    std::vector<Operand> encrypting, restoring;
    for (const std::string &name : names) {
        const std::string plain = ReadAll(dir_ / name);
        const std::string container = ReadAll(dir_ / (name + ".noc"));
        encrypting.push_back({name, name + ".noc", plain, container});
        restoring.push_back({name + ".noc", name, container, plain});
    }
    std::vector<std::string> batch{"encrypt", "--password-file",  pw, "-j", "4",
                                   "-f",      "--remove-original"};
    batch.insert(batch.end(), names.begin(), names.end());
    KillLoop({batch, encrypting, true}, Series(3));

    std::vector<std::string> containers;
    for (const Operand &operand : restoring) {
        fs::remove(dir_ / operand.output);
        WriteAll(dir_ / operand.input, operand.inputBytes);
        containers.push_back(operand.input);
    }
    batch = {"decrypt", "--password-file", pw, "-j", "4", "-f", "--no-open"};
    batch.insert(batch.end(), containers.begin(), containers.end());
    KillLoop({batch, restoring, false}, Series(4));
}

// What a kill leaves in the moments that make a name (an output linked
// under a temporary name before it is renamed over the old file; an original
// moved aside before it is unlinked), planted as a kill leaves it: the next
// run in the folder finishes it and says so in one line.
using Leftovers = CliTest; // nothing here needs to watch the program

TEST_F(Leftovers, TheNextRunFinishesWhatAKilledRunLeft) {
    const std::string pw = PasswordFile("crash test");
    WriteAll(dir_ / "doc", "the original");
    ASSERT_EQ(Run({"encrypt", "--password-file", pw, "--keep-original", "doc"}).status, 0);
    struct stat info {};
    ASSERT_EQ(::stat((dir_ / "doc").c_str(), &info), 0);
    std::ostringstream aside;
    aside << ".nocturo-original-" << std::hex << info.st_ino << "-doc";
    fs::rename(dir_ / "doc", dir_ / aside.str());
    WriteAll(dir_ / ".nocturo-output-00000000abcd.tmp", "the whole of a restored file");
    WriteAll(dir_ / "other", "another file");
    const Result next = Run({"encrypt", "--password-file", pw, "--keep-original", "other"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.err, "other: Finished what an interrupted job had begun in " + dir_.string() +
                            ": removed 1 unfinished output, removed 1 original already "
                            "encrypted.\n");
    EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"doc.noc", "other", "other.noc", "pw"}));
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
