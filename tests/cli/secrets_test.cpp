// SPDX-License-Identifier: MIT
// The password must not reach a core dump: a nocturo-cli that dies by
// SIGABRT while it holds one, under `ulimit -c unlimited`, writes none.
#include <algorithm>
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

using Secrets = CliTest;

TEST_F(Secrets, GuardedProcessDumpsNothingAndKeepsKeysOutOfDumps) {
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        (void)::setrlimit(RLIMIT_CORE, &unlimited);
        if (::chdir(dir_.c_str()) != 0)
            ::_exit(10);
        plat::posix::GuardSecrets();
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
            auto *block = static_cast<unsigned char *>(plat::posix::SecretAllocate(size));
            ASSERT_NE(block, nullptr);
            std::memset(block, 0xA5, size);
            blocks.push_back(block);
        }
        for (unsigned char *block : blocks)
            plat::posix::SecretRelease(block);
        blocks.clear();
        for (int i = 0; i < 3; ++i) {
            auto *block = static_cast<unsigned char *>(plat::posix::SecretAllocate(size));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(std::count(block, block + size, 0), static_cast<std::ptrdiff_t>(size))
                << "size " << size;
            EXPECT_NE(MappingFlags(block).find(" dd"), std::string::npos) << "size " << size;
            blocks.push_back(block);
        }
        for (unsigned char *block : blocks)
            plat::posix::SecretRelease(block);
    }
}

} // namespace
} // namespace clitest
