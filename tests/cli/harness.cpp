// SPDX-License-Identifier: MIT
#include "harness.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the program under test in a child process and gives the tests helpers for the files around
// it. Start() prepares arguments and descriptors in the parent, forks and leaves the child to
// Exec(); Finish() reaps that pid and reads the streams back from .out and .err. Both need the
// same folder, and a second run there replaces the first one's streams. Between the two calls a
// test may watch the output grow through /proc or send signals.
extern char **environ;

namespace clitest {

fs::path Program() {
    return NOCTURO_CLI_PATH;
}

namespace {

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void Exec(const std::vector<char *> &argv, const std::vector<char *> &envp,
                       const char *folder, int input, const std::vector<std::pair<int, int>> &fds,
                       int out, int err, bool unprivileged, const rlimit *lockLimit) {
    (void)::setsid(); // no controlling terminal: the batch case
    if (lockLimit != nullptr && ::setrlimit(RLIMIT_MEMLOCK, lockLimit) != 0)
        ::_exit(124);
    constexpr uid_t kNobody = 65534;
    if (unprivileged && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
        ::_exit(125);
    if (::chdir(folder) != 0)
        ::_exit(126);
    if (input >= 0)
        ::dup2(input, 0);
    else
        ::close(0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (const auto &[target, source] : fds)
        ::dup2(source, target);
    // The default disposition, whatever the test runner set.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

} // namespace

// With /t/bin in front and an inherited PATH of /usr/bin, the entry becomes PATH=/t/bin:/usr/bin.
// The inherited entry is left out of the copy, so there is only one.
void PrepareExec(ExecLine &line, const std::vector<std::string> &args,
                 const std::vector<fs::path> &pathFront) {
    line.args = {Program().string()};
    line.args.insert(line.args.end(), args.begin(), args.end());
    std::string path = "PATH=";
    for (const fs::path &front : pathFront)
        path += front.string() + ":";
    const char *inherited = std::getenv("PATH");
    path += inherited != nullptr ? inherited : "/usr/bin:/bin";
    line.env = {path};
    for (char **e = environ; *e != nullptr; ++e) {
        if (std::string_view(*e).substr(0, 5) != "PATH=")
            line.env.emplace_back(*e);
    }
    // Pointers are taken only once the strings are complete: adding one later could move the
    // others and leave these dangling.
    line.argv.clear();
    for (std::string &arg : line.args)
        line.argv.push_back(arg.data());
    line.argv.push_back(nullptr);
    line.envp.clear();
    for (std::string &entry : line.env)
        line.envp.push_back(entry.data());
    line.envp.push_back(nullptr);
}

pid_t Start(const Invocation &invocation, const fs::path &folder) {
    ExecLine line;
    PrepareExec(line, invocation.args, invocation.pathFront);
    std::vector<char *> &argv = line.argv;
    std::vector<char *> &envp = line.envp;

    int input = -1;
    if (invocation.stdinFd) {
        if (*invocation.stdinFd >= 0)
            input = ::fcntl(*invocation.stdinFd, F_DUPFD_CLOEXEC, 3);
    } else if (invocation.stdinText) {
        WriteAll(folder / ".in", *invocation.stdinText);
        input = ::open((folder / ".in").c_str(), O_RDONLY | O_CLOEXEC);
    } else {
        input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    // Descriptors for the child sit above every target, so that no dup2
    // overwrites a source still to be copied.
    std::vector<std::pair<int, int>> fds;
    std::vector<int> toClose;
    if (input >= 0)
        toClose.push_back(input);
    for (const auto &[target, text] : invocation.pipes) {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        EXPECT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(ends[1]);
        const int high = ::fcntl(ends[0], F_DUPFD_CLOEXEC, 64);
        ::close(ends[0]);
        fds.emplace_back(target, high);
        toClose.push_back(high);
    }
    const int out =
        ::open((folder / ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err =
        ::open((folder / ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    toClose.push_back(out);
    toClose.push_back(err);
    const std::string where = folder.string();

    rlimit lockLimit{};
    if (invocation.memoryLockLimit)
        lockLimit.rlim_cur = lockLimit.rlim_max = *invocation.memoryLockLimit;
    const pid_t pid = ::fork();
    if (pid == 0)
        Exec(argv, envp, where.c_str(), input, fds, out, err, invocation.unprivileged,
             invocation.memoryLockLimit ? &lockLimit : nullptr);
    for (int fd : toClose)
        ::close(fd);
    EXPECT_GT(pid, 0) << "fork failed";
    return pid;
}

// Good for one call per child: if pid was reaped earlier, waitpid() fails, the test is marked as
// failed and status stays -1.
Result Finish(pid_t pid, const fs::path &folder) {
    Result result;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            ADD_FAILURE() << "waitpid failed";
            return result;
        }
    }
    // A child killed by SIGKILL, signal 9, gives 137.
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    result.out = ReadAll(folder / ".out");
    result.err = ReadAll(folder / ".err");
    return result;
}

Result RunIn(const Invocation &invocation, const fs::path &folder) {
    return Finish(Start(invocation, folder), folder);
}

// A process that is gone or may not be looked at gives an empty list, since errors go into error
// codes instead of being thrown.
std::vector<long long> SizesBeingWritten(pid_t pid, const fs::path &folder) {
    std::vector<long long> sizes;
    const fs::path fds = fs::path("/proc") / std::to_string(pid) / "fd";
    std::error_code error;
    for (fs::directory_iterator it(fds, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        const std::string target = fs::read_symlink(it->path(), ignored).string();
        // /proc shows resolved paths, so folder must be one too. The added slash keeps /tmp/a from
        // matching /tmp/ab/file.
        const bool inFolder = target.rfind(folder.string() + "/", 0) == 0;
        const bool unnamed =
            target.ends_with(" (deleted)") || target.find("/.nocturo-") != std::string::npos;
        if (!inFolder || !unnamed)
            continue;
        struct stat info {};
        // Going through the /proc entry reaches the open file even when no name leads to it.
        if (::stat(it->path().c_str(), &info) == 0)
            sizes.push_back(info.st_size);
    }
    return sizes;
}

long long BytesBeingWritten(pid_t pid, const fs::path &folder) {
    const std::vector<long long> sizes = SizesBeingWritten(pid, folder);
    // -1 rather than 0 tells no output yet from one that is still empty.
    return sizes.empty() ? -1 : *std::max_element(sizes.begin(), sizes.end());
}

bool MayWatchThePrograms() {
    return ::geteuid() == 0;
}

// A file that cannot be opened reads as an empty string with no failure, so check for existence
// where the difference matters.
std::string ReadAll(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteAll(const fs::path &file, const std::string &bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // ASSERT_TRUE leaves only this function: the test is marked as failed, but the caller goes on.
    ASSERT_TRUE(out.good()) << "cannot write " << file;
}

// The standard fixes the output of mt19937, so the same start gives the same bytes on each
// platform.
std::string Bytes(std::size_t size, std::uint32_t start) {
    std::mt19937 generator(start);
    std::string bytes(size, '\0');
    for (char &c : bytes)
        c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// Adds whole words until size is reached and cuts the surplus, so the last word may be broken off.
std::string Text(std::size_t size, std::uint32_t start) {
    static const char *const kWords[] = {"ledger", "north",   "quarter", "figures",
                                         "agreed", "minutes", "budget",  "review",
                                         "the",    "of",      "and"};
    std::mt19937 generator(start);
    std::string text;
    while (text.size() < size) {
        text += kWords[generator() % std::size(kWords)];
        text += generator() % 9 == 0 ? '\n' : ' ';
    }
    text.resize(size);
    return text;
}

// Directory order is unspecified, hence the sort. Other dot files stay in, so a leftover temporary
// shows up.
std::vector<std::string> Listing(const fs::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != ".in" && name != ".out" && name != ".err")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void CliTest::SetUp() {
    std::string pattern = (fs::temp_directory_path() / "nocturo-cli-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // Resolves symbolic links, so that paths built from dir_ match those in /proc.
    dir_ = fs::canonical(pattern);
}

void CliTest::TearDown() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

Result CliTest::Run(std::vector<std::string> args, std::optional<std::string> stdinText) {
    Invocation invocation;
    invocation.args = std::move(args);
    invocation.stdinText = std::move(stdinText);
    return RunIn(invocation, dir_);
}

// The name returned is relative, good for runs started in dir_; a second call overwrites the first
// password.
std::string CliTest::PasswordFile(const std::string &text) {
    WriteAll(dir_ / "pw", text + "\n");
    return "pw";
}

// The folder returned belongs in Invocation::pathFront. printf repeats its format for each
// argument, so two arguments give two lines, and >> keeps those of earlier calls.
fs::path CliTest::FakeOpener(int status) {
    const fs::path bin = dir_ / "bin";
    fs::create_directories(bin);
    const fs::path opener = bin / "xdg-open";
    WriteAll(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + (dir_ / "opened").string() +
                         "'\nexit " + std::to_string(status) + "\n");
    fs::permissions(opener, fs::perms::owner_all);
    return bin;
}

} // namespace clitest
