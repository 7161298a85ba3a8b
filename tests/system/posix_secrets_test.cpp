// SPDX-License-Identifier: MIT
// Secrets in memory: where the system allows, the pages that hold a
// password, a key or a file's plaintext are left out of core dumps ("dd" in
// /proc/self/smaps) and locked ("lo"); where a lock is refused, everything
// works all the same.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "nocturo/posix.h"
#include "nocturo/wipe.h"

namespace {

namespace fs = std::filesystem;

// The flags of the mapping that holds address.
std::string MappingFlags(const void *address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find(' ') != 0)
            inside = from <= at && at < to;
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line + " ";
    }
    return {};
}

bool Has(const std::string &flags, const char *flag) {
    return flags.find(std::string(" ") + flag + " ") != std::string::npos;
}

// The test file's bytes, made where they are needed rather than kept: the
// only copy in this process's memory is then the one under test.
unsigned char ByteAt(std::uint64_t i) {
    std::uint64_t z = (i / 8 + 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 31)) * 0x94D049BB133111EBull;
    return static_cast<unsigned char>((z ^ (z >> 29)) >> (8 * (i % 8)));
}

constexpr std::size_t kFileSize = 300 * 1024;
constexpr std::uint64_t kNeedleAt = 4096;
constexpr std::size_t kNeedleSize = 32;

bool MakeFile(const std::string &name) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    unsigned char piece[4096];
    bool ok = true;
    for (std::uint64_t at = 0; at < kFileSize && ok; at += sizeof piece) {
        for (std::size_t i = 0; i < sizeof piece; ++i)
            piece[i] = ByteAt(at + i);
        ok = ::write(fd, piece, sizeof piece) == static_cast<ssize_t>(sizeof piece);
    }
    noc::SecureWipe(piece, sizeof piece);
    return ::close(fd) == 0 && ok;
}

// Where in this process's readable memory the file's bytes at kNeedleAt
// are. Compared byte by byte against ByteAt, so the needle itself is held
// nowhere; the copies read from /proc/self/mem go to secret memory and are
// wiped at once.
constexpr unsigned long kLargestScanned = 1ul << 30;

std::vector<std::uintptr_t> WhereTheFileIs() {
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
    {
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line);) {
            unsigned long from = 0, to = 0;
            char perms[5] = {};
            // A sanitizer's shadow is terabytes of readable zero pages;
            // nothing of ours is that large, and reading it would take hours.
            if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) == 3 &&
                perms[0] == 'r' && line.find("[vvar") == std::string::npos &&
                line.find("[vsyscall]") == std::string::npos && to - from <= kLargestScanned)
                ranges.emplace_back(from, to);
        }
    }
    const int mem = ::open("/proc/self/mem", O_RDONLY);
    constexpr std::size_t kChunk = 1 << 20;
    auto *chunk = static_cast<unsigned char *>(plat::SecretAllocate(kChunk + kNeedleSize));
    std::vector<std::uintptr_t> found;
    if (mem < 0 || chunk == nullptr)
        return found;
    for (const auto &[from, to] : ranges) {
        for (std::uintptr_t at = from; at < to; at += kChunk) {
            const std::size_t want = std::min<std::uintptr_t>(kChunk + kNeedleSize, to - at);
            const ssize_t got = ::pread(mem, chunk, want, static_cast<off_t>(at));
            const std::size_t size = got > 0 ? static_cast<std::size_t>(got) : 0;
            // The chunks overlap by the needle's size; a find in the overlap
            // is the next chunk's.
            for (std::size_t i = 0; i + kNeedleSize <= size && i < kChunk; ++i) {
                std::size_t same = 0;
                while (same < kNeedleSize && chunk[i + same] == ByteAt(kNeedleAt + same))
                    ++same;
                if (same == kNeedleSize)
                    found.push_back(at + i);
            }
            if (size > 0)
                noc::SecureWipe(chunk, size);
        }
    }
    ::close(mem);
    plat::SecretRelease(chunk);
    return found;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMlockIgnored = true;
#else
constexpr bool kMlockIgnored = false;
#endif

alignas(4096) char staticSecret[100];

// What is wrong with the secret memory of this process; empty when nothing.
// locks: whether mlock is expected to succeed.
std::string Problems(bool locks, const std::string &folder) {
    std::string problems;
    auto *block = static_cast<char *>(plat::SecretAllocate(100));
    if (block == nullptr)
        return "no secret memory at all";
    std::strcpy(block, "usable");
    const std::string flags = MappingFlags(block);
    if (!Has(flags, "dd"))
        problems += "SecretAllocate's memory would be dumped: " + flags + "\n";
    if (Has(flags, "lo") != locks)
        problems +=
            "SecretAllocate's memory locked when it should not, or not when it should: " + flags +
            "\n";
    if (std::strcmp(block, "usable") != 0)
        problems += "SecretAllocate's memory does not keep what is written\n";
    plat::SecretRelease(block);

    plat::posix::KeepPagesSecret(staticSecret, sizeof staticSecret);
    if (!Has(MappingFlags(staticSecret), "dd"))
        problems += "static storage handed over would be dumped\n";

    // The plaintext of a file being read sits in the Files backend's ring.
    const std::string name = folder + "/plain";
    std::u16string wide;
    if (!MakeFile(name) || !plat::FromUtf8(name, &wide))
        return problems + "no test file\n";
    plat::Files &files = plat::posix::RealFiles();
    plat::File *file = files.OpenForReading(wide.c_str());
    unsigned char start[16];
    std::uint32_t delivered = 0;
    if (file == nullptr || !files.Read(file, start, sizeof start, &delivered) ||
        delivered != sizeof start || start[0] != ByteAt(0))
        problems += "the file could not be read\n";
    const std::vector<std::uintptr_t> found = WhereTheFileIs();
    if (found.empty())
        problems += "the file's bytes are nowhere in memory while it is read\n";
    for (const std::uintptr_t at : found) {
        const std::string where = MappingFlags(reinterpret_cast<const void *>(at));
        if (!Has(where, "dd"))
            problems += "plaintext in memory that would be dumped: " + where + "\n";
    }
    if (file != nullptr)
        (void)files.Close(file);
    fs::remove(name);
    return problems;
}

class SecretMemory : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "nocturo-secrets-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string dir_;
};

TEST_F(SecretMemory, PasswordsKeysAndPlaintextStayOutOfDumpsAndSwap) {
    rlimit memlock{};
    ASSERT_EQ(::getrlimit(RLIMIT_MEMLOCK, &memlock), 0);
    // Lockable unless the limit is too small for a page (root is not bound),
    // or AddressSanitizer, which turns mlock into a no-op, is linked in.
    const bool locks = !kMlockIgnored && (::geteuid() == 0 || memlock.rlim_cur >= 64 * 1024);
    EXPECT_EQ(Problems(locks, dir_), "");
}

// With RLIMIT_MEMLOCK at 0 and no privilege to exceed it, every lock fails:
// the memory is still had, still out of dumps, and files still read.
TEST_F(SecretMemory, EverythingWorksWhenNothingMayBeLocked) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        std::string message;
        const rlimit none{0, 0};
        // Root ignores the limit: the child becomes nobody, in a folder of
        // its own, to be held to it.
        const std::string folder = dir_ + "/child";
        if (::mkdir(folder.c_str(), 0777) != 0 || ::chmod(folder.c_str(), 0777) != 0 ||
            ::chmod(dir_.c_str(), 0755) != 0)
            message = "no folder for the child";
        else if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            message = "could not give up root";
        // Changing users made the process undumpable, which closes its own
        // /proc/self/mem to it.
        else if (::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0)
            message = "could not read its own memory";
        else if (::setrlimit(RLIMIT_MEMLOCK, &none) != 0)
            message = "could not lower RLIMIT_MEMLOCK";
        else
            message = Problems(false, folder);
        (void)!::write(report[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string message;
    char buffer[512];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(message, "");
}

} // namespace
