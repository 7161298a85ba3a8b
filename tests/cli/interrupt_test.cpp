// SPDX-License-Identifier: MIT
// Ctrl-C in the middle of a large file: nothing the job was writing takes a
// name, the input is untouched, and the program ends with 130.
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "harness.h"

namespace clitest {
namespace {

// Large enough that the job is still running when the signal comes: its
// first part is varied data, the rest a hole that reads as zeros.
constexpr std::uintmax_t kLarge = 256u << 20;
constexpr std::size_t kVaried = 1u << 20;

void MakeLarge(const fs::path &file, const std::string &prefix) {
    WriteAll(file, prefix);
    fs::resize_file(file, kLarge);
}

// Waits until the job has written well into its output in folder, then
// sends SIGINT. False when the program ended first.
bool InterruptOnceWriting(pid_t pid, const fs::path &folder) {
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ADD_FAILURE() << "the program ended before it could be interrupted, status " << status;
            return false;
        }
        if (BytesBeingWritten(pid, folder) >= (2 << 20))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ::kill(pid, SIGINT) == 0;
}

bool IsUnchanged(const fs::path &file, const std::string &prefix) {
    if (fs::file_size(file) != kLarge)
        return false;
    const std::string contents = ReadAll(file);
    return contents.compare(0, prefix.size(), prefix) == 0 &&
           contents.find_first_not_of('\0', prefix.size()) == std::string::npos;
}

class Interrupt : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        if (!MayWatchThePrograms())
            GTEST_SKIP() << "the program's output in progress is visible to root only";
    }
};

TEST_F(Interrupt, EncryptingLeavesNoContainer) {
    const std::string prefix = Bytes(kVaried, 5);
    MakeLarge(dir_ / "big.bin", prefix);
    const std::string pw = PasswordFile("pass");
    Invocation invocation{{"encrypt", "--password-file", pw, "--remove-original", "big.bin"}};
    const pid_t pid = Start(invocation, dir_);
    ASSERT_TRUE(InterruptOnceWriting(pid, dir_));
    Result result = Finish(pid, dir_);
    EXPECT_EQ(result.status, 130) << result.err;
    EXPECT_EQ(result.err, "big.bin: Operation aborted\n");
    EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"big.bin", "pw"}));
    EXPECT_TRUE(IsUnchanged(dir_ / "big.bin", prefix)) << "the input changed";
}

TEST_F(Interrupt, RestoringLeavesNoFileAndSkipsTheRest) {
    // Any header makes a container: nothing in one can be checked.
    const std::string target = Abs("restored.bin");
    std::string header;
    header += static_cast<char>(target.size());
    header += std::string(3, '\0');
    for (char c : target) {
        header += c;
        header += '\0';
    }
    const std::string prefix = header + Bytes(kVaried, 6);
    MakeLarge(dir_ / "big.noc", prefix);
    WriteAll(dir_ / "next.noc", header); // would restore an empty file
    const std::string pw = PasswordFile("pass");
    // One worker: the second container waits for the first, and is skipped.
    Invocation invocation{{"decrypt", "--password-file", pw, "-j", "1", "big.noc", "next.noc"}};
    const pid_t pid = Start(invocation, dir_);
    ASSERT_TRUE(InterruptOnceWriting(pid, dir_));
    Result result = Finish(pid, dir_);
    EXPECT_EQ(result.status, 130) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"big.noc", "next.noc", "pw"}));
    EXPECT_TRUE(IsUnchanged(dir_ / "big.noc", prefix)) << "the container changed";
}

TEST_F(Interrupt, EveryJobOfAParallelBatchLeavesNothing) {
    const std::vector<std::string> names = {"a.bin", "b.bin", "c.bin", "d.bin"};
    std::vector<std::string> prefixes;
    for (std::size_t i = 0; i < names.size(); ++i) {
        prefixes.push_back(Bytes(kVaried, 10 + static_cast<std::uint32_t>(i)));
        MakeLarge(dir_ / names[i], prefixes[i]);
    }
    const std::string pw = PasswordFile("pass");
    Invocation invocation{{"encrypt", "--password-file", pw, "--remove-original", "-j", "4"}};
    invocation.args.insert(invocation.args.end(), names.begin(), names.end());
    const pid_t pid = Start(invocation, dir_);
    // All four well under way, so that each one has something to lose.
    for (;;) {
        int status = 0;
        ASSERT_NE(::waitpid(pid, &status, WNOHANG), pid) << "ended first, status " << status;
        const std::vector<long long> sizes = SizesBeingWritten(pid, dir_);
        if (sizes.size() == names.size() &&
            std::all_of(sizes.begin(), sizes.end(), [](long long n) { return n >= (1 << 20); }))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    Result result = Finish(pid, dir_);
    EXPECT_EQ(result.status, 130) << result.err;
    EXPECT_EQ(result.err, "a.bin: Operation aborted\nb.bin: Operation aborted\n"
                          "c.bin: Operation aborted\nd.bin: Operation aborted\n");
    EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"a.bin", "b.bin", "c.bin", "d.bin", "pw"}));
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_TRUE(IsUnchanged(dir_ / names[i], prefixes[i])) << names[i] << " changed";
}

// Forced, the jobs need no turns and more of them run than -j ciphers at
// once: those still waiting for a place when the signal comes must leave
// nothing either, and a container the run was to replace stays as it was.
TEST_F(Interrupt, AForcedBatchWithJobsWaitingForAPlaceLeavesNothing) {
    const std::vector<std::string> names = {"a.bin", "b.bin", "c.bin", "d.bin"};
    std::vector<std::string> prefixes;
    for (std::size_t i = 0; i < names.size(); ++i) {
        prefixes.push_back(Bytes(kVaried, 30 + static_cast<std::uint32_t>(i)));
        MakeLarge(dir_ / names[i], prefixes[i]);
    }
    WriteAll(dir_ / "c.bin.noc", "an earlier container");
    const std::string pw = PasswordFile("pass");
    Invocation invocation{{"encrypt", "--password-file", pw, "--remove-original", "-f", "-j", "2"}};
    invocation.args.insert(invocation.args.end(), names.begin(), names.end());
    const pid_t pid = Start(invocation, dir_);
    ASSERT_TRUE(InterruptOnceWriting(pid, dir_));
    Result result = Finish(pid, dir_);
    EXPECT_EQ(result.status, 130) << result.err;
    // Each job that had begun says so, in operand order; none says more.
    std::string expected;
    for (const std::string &name : names) {
        if (expected.size() < result.err.size())
            expected += name + ": Operation aborted\n";
    }
    EXPECT_EQ(result.err, expected);
    EXPECT_FALSE(result.err.empty());
    EXPECT_EQ(Listing(dir_),
              (std::vector<std::string>{"a.bin", "b.bin", "c.bin", "c.bin.noc", "d.bin", "pw"}));
    EXPECT_EQ(ReadAll(dir_ / "c.bin.noc"), "an earlier container");
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_TRUE(IsUnchanged(dir_ / names[i], prefixes[i])) << names[i] << " changed";
}

} // namespace
} // namespace clitest
