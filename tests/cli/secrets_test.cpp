// SPDX-License-Identifier: MIT
// The password must not reach a core dump: a nocturo-cli that dies by
// SIGABRT while it holds one, under `ulimit -c unlimited`, writes none.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "harness.h"
#include "nocturo/heap.h"
#include "nocturo/posix.h"

namespace clitest {
namespace {

// The flags of the mapping that holds address, from /proc/self/smaps.
std::string MappingFlags(const void *address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find(' ') != 0)
            inside = from <= at && at < to;
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return {};
}

// What a core dump of process pid would hold of its private writable memory
// (every such mapping without the dd, do not dump, flag, read through
// /proc/pid/mem): how many times needle occurs there, and *read how many
// bytes could be read.
std::size_t CountInDumpableMemory(pid_t pid, const std::string &needle, std::size_t *read) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream smaps(proc + "/smaps");
    const int mem = ::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t count = 0;
    *read = 0;
    std::uintptr_t from = 0, to = 0;
    bool writable = false;
    std::string chunk;
    for (std::string line; std::getline(smaps, line);) {
        char perms[8] = {};
        std::uintptr_t start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx %7s ", &start, &end, perms) == 3) {
            from = start;
            to = end;
            writable = perms[1] == 'w' && perms[3] == 'p';
            continue;
        }
        if (line.rfind("VmFlags:", 0) != 0 || !writable || line.find(" dd") != std::string::npos)
            continue;
        // In pieces that overlap by the needle's length, so none is missed.
        constexpr std::size_t kStep = 1u << 20;
        for (std::uintptr_t at = from; at < to; at += kStep) {
            chunk.assign(std::min<std::size_t>(kStep + needle.size(), to - at), '\0');
            const ssize_t got = ::pread(mem, chunk.data(), chunk.size(), static_cast<off_t>(at));
            if (got <= 0)
                break;
            chunk.resize(static_cast<std::size_t>(got));
            *read += chunk.size();
            for (std::size_t hit = chunk.find(needle); hit != std::string::npos && hit < kStep;
                 hit = chunk.find(needle, hit + 1))
                ++count;
        }
    }
    if (mem >= 0)
        ::close(mem);
    return count;
}

using Secrets = CliTest;

// Stopped halfway through a file, either way, the program holds the file's
// contents only in memory that a dump leaves out.
TEST_F(Secrets, PlaintextStaysOutOfDumpableMemory) {
    if (!MayWatchThePrograms())
        GTEST_SKIP() << "reading another process's memory needs root";
    const std::string probe = "plaintext that must not be dumped ";
    std::string data;
    while (data.size() < (24u << 20))
        data += probe + std::to_string(data.size()) + "\n";
    WriteAll(dir_ / "doc", data);
    const std::string pw = PasswordFile("dump test");
    ASSERT_EQ(
        Run({"encrypt", "--password-file", pw, "-o", "kept.noc", "--keep-original", "doc"}).status,
        0);
    struct Direction {
        const char *what;
        std::vector<std::string> args;
    };
    const Direction directions[] = {
        {"encrypting", {"encrypt", "--password-file", pw, "-f", "--keep-original", "doc"}},
        {"restoring",
         {"decrypt", "--password-file", pw, "-f", "--no-open", "-o", "out", "kept.noc"}},
    };
    for (const Direction &d : directions) {
        SCOPED_TRACE(d.what);
        const pid_t pid = Start(Invocation{d.args}, dir_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (BytesBeingWritten(pid, dir_) < static_cast<long long>(data.size() / 3) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ::kill(pid, SIGSTOP);
        int status = 0;
        const bool stopped = ::waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status);
        std::size_t read = 0;
        const std::size_t hits = stopped ? CountInDumpableMemory(pid, probe, &read) : 0;
        ::kill(pid, SIGKILL);
        (void)Finish(pid, dir_);
        ASSERT_TRUE(stopped) << "it ended before it could be stopped";
        EXPECT_GT(read, 0u) << "nothing could be read";
        EXPECT_EQ(hits, 0u);
    }
}

// A memory-lock limit that refuses the locks leaves the program working, and
// the user is told, once.
TEST_F(Secrets, ALockTheSystemRefusesIsSaidOnce) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer makes every mlock succeed, whatever the limit";
#endif
    fs::permissions(dir_, fs::perms(0777)); // nobody's, when the tests are root's
    WriteAll(dir_ / "a", Bytes(300000, 3));
    const std::string pw = PasswordFile("locks");
    const std::string warning = "nocturo-cli: warning: the memory-lock limit (ulimit -l) kept some "
                                "memory that holds the password or the files' contents from being "
                                "locked: the system may write it to swap\n";
    // Beside a limit of nothing, the usual one of 8 MiB, which one file's
    // job stays well within, where the machine grants that much.
    rlimit usual{};
    ASSERT_EQ(::getrlimit(RLIMIT_MEMLOCK, &usual), 0);
    for (const std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{8} << 20}) {
        SCOPED_TRACE(limit);
        if (limit > usual.rlim_max)
            continue; // raising it would take a privilege
        Invocation invocation{{"encrypt", "--password-file", pw, "-f", "--keep-original", "a"}};
        invocation.unprivileged = true;
        invocation.memoryLockLimit = limit;
        const Result run = Run(invocation);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, limit == 0 ? warning : "");
    }
}

TEST_F(Secrets, GuardedProcessDumpsNothingAndKeepsKeysOutOfDumps) {
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        (void)::setrlimit(RLIMIT_CORE, &unlimited);
        if (::chdir(dir_.c_str()) != 0)
            ::_exit(10);
        plat::GuardSecrets();
        rlimit core{};
        if (::getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0)
            ::_exit(11);
        // Where subkey tables now come from: no part of any dump.
        void *table = noc::HeapAllocate(128);
        if (table == nullptr || MappingFlags(table).find(" dd") == std::string::npos)
            ::_exit(12);
        noc::HeapRelease(table);
        std::abort();
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_FALSE(WCOREDUMP(status));
    EXPECT_TRUE(Listing(dir_).empty());
}

TEST_F(Secrets, ProgramKilledWhileHoldingThePasswordLeavesNoCore) {
    WriteAll(dir_ / "a", "data");
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        (void)::setrlimit(RLIMIT_CORE, &unlimited);
        ::close(ends[1]);
        ExecLine line;
        PrepareExec(line, {"encrypt", "--password-fd", "5", "a"}, {});
        const int null = ::open("/dev/null", O_RDWR);
        if (::dup2(ends[0], 5) == 5 && ::dup2(null, 1) == 1 && ::dup2(null, 2) == 2 &&
            ::chdir(dir_.c_str()) == 0)
            ::execve(line.argv[0], line.argv.data(), line.envp.data());
        ::_exit(127);
    }
    ::close(ends[0]);
    // Half a password, and the program waits for the rest of the line.
    ASSERT_EQ(::write(ends[1], "secret pass", 11), 11);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(::kill(child, SIGABRT), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(ends[1]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_FALSE(WCOREDUMP(status));
    EXPECT_EQ(Listing(dir_), std::vector<std::string>{"a"});
}

// A secret's memory is reused once released: whoever gets it next finds
// zeros, as in fresh pages, and pages still kept out of dumps.
TEST(SecretMemory, ReleasedMemoryComesBackZeroAndOutOfDumps) {
    for (const std::size_t size : {std::size_t{100}, std::size_t{4000}, std::size_t{9000}}) {
        std::vector<unsigned char *> blocks;
        for (int i = 0; i < 3; ++i) {
            auto *block = static_cast<unsigned char *>(plat::SecretAllocate(size));
            ASSERT_NE(block, nullptr);
            std::memset(block, 0xA5, size);
            blocks.push_back(block);
        }
        for (unsigned char *block : blocks)
            plat::SecretRelease(block);
        blocks.clear();
        for (int i = 0; i < 3; ++i) {
            auto *block = static_cast<unsigned char *>(plat::SecretAllocate(size));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(std::count(block, block + size, 0), static_cast<std::ptrdiff_t>(size))
                << "size " << size;
            EXPECT_NE(MappingFlags(block).find(" dd"), std::string::npos) << "size " << size;
            blocks.push_back(block);
        }
        for (unsigned char *block : blocks)
            plat::SecretRelease(block);
    }
}

} // namespace
} // namespace clitest
