// SPDX-License-Identifier: MIT
// Running the built nocturo-cli as a user or a script would: its own
// process, its own session (so no controlling terminal unless a test gives
// it one), a working folder, and whatever standard input the test chooses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include <gtest/gtest.h>

namespace clitest {

namespace fs = std::filesystem;

struct Invocation {
    std::vector<std::string> args;                       // after the program's name
    std::optional<std::string> stdinText = std::nullopt; // none: /dev/null
    // Descriptors above 2 handed to the child, each a pipe holding the text.
    std::map<int, std::string> pipes = {};
    // Folders put in front of PATH (for a stand-in xdg-open).
    std::vector<fs::path> pathFront = {};
    // Run as the unprivileged user nobody when the tests run as root, whose
    // access ignores file modes; otherwise as the tests' own user.
    bool unprivileged = false;
    // The child's RLIMIT_MEMLOCK in bytes, set before any privilege is
    // dropped; none: the tests' own.
    std::optional<std::uint64_t> memoryLockLimit = std::nullopt;
    // Before stdinText: a descriptor of the test's as standard input (a
    // pipe's end, a folder), -1 for a closed one.
    std::optional<int> stdinFd = std::nullopt;
};

struct Result {
    int status = -1; // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// The program under test, as CMake built it.
fs::path Program();

// argv and envp for running the program with args, PATH led by pathFront.
// The pointers point into the strings, so keep the whole object alive until exec.
struct ExecLine {
    std::vector<std::string> args, env;
    std::vector<char *> argv, envp;
};
void PrepareExec(ExecLine &line, const std::vector<std::string> &args,
                 const std::vector<fs::path> &pathFront);

// Starts the program in folder; stdout and stderr go to files in it
// (".out" and ".err", which tests ignore in listings). Finish() collects.
pid_t Start(const Invocation &invocation, const fs::path &folder);
Result Finish(pid_t pid, const fs::path &folder);
Result RunIn(const Invocation &invocation, const fs::path &folder);

// The bytes written so far into each output that process pid has open in
// folder (or below it) under no final name yet (nameless, or a temporary).
std::vector<long long> SizesBeingWritten(pid_t pid, const fs::path &folder);
// The most of those; -1 for none.
// The program is not dumpable, so only root may look (CAP_SYS_PTRACE).
long long BytesBeingWritten(pid_t pid, const fs::path &folder);
[[nodiscard]] bool MayWatchThePrograms();

std::string ReadAll(const fs::path &file);
void WriteAll(const fs::path &file, const std::string &bytes);
// A reproducible run of bytes for file contents.
std::string Bytes(std::size_t size, std::uint32_t start = 1);
// The same for a text file's: lines of words, so that a file named as text
// holds what its name says, as a restore's check expects.
std::string Text(std::size_t size, std::uint32_t start = 1);
// The names in folder, sorted, without the harness's own files.
std::vector<std::string> Listing(const fs::path &folder);

// A fresh folder per test, its real path, removed afterwards.
class CliTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    Result Run(std::vector<std::string> args, std::optional<std::string> stdinText = {});
    Result Run(const Invocation &invocation) { return RunIn(invocation, dir_); }
    // A password file "pw" holding text and a line feed; returns its name.
    std::string PasswordFile(const std::string &text);
    // The absolute path the program records for name in the folder.
    [[nodiscard]] std::string Abs(const std::string &name) const { return (dir_ / name).string(); }
    // A stand-in xdg-open in its own folder that records its arguments in
    // "opened" and exits with status.
    fs::path FakeOpener(int status);

    fs::path dir_;
};

} // namespace clitest
