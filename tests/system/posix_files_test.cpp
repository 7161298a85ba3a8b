// SPDX-License-Identifier: MIT
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "nocturo/posix.h"

namespace {

namespace fs = std::filesystem;
using plat::CreateMode;

std::u16string Wide(const std::string &utf8) {
    std::u16string out;
    EXPECT_TRUE(plat::FromUtf8(utf8, &out)) << utf8;
    return out;
}

// What Files says of its last call on this thread, and what the system
// calls error.
std::u16string ReasonOf(plat::Files &files) {
    char16_t buffer[256];
    const std::size_t length = files.Reason(buffer, 256);
    return std::u16string(buffer, length);
}
std::u16string Words(int error) {
    return Wide(std::strerror(error));
}

std::string Contents(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Put(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class PosixFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/nocturo-posix-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(dir_, fs::perms::owner_all, ignored);
        fs::remove_all(dir_, ignored);
    }
    std::string Path(const std::string &name) const { return (dir_ / name).string(); }
    std::u16string Name(const std::string &name) const { return Wide(Path(name)); }

    plat::Files &files = plat::posix::RealFiles();
    fs::path dir_;
};

// Exit status of a child process that tries to open path for writing: 0
// when the open was refused, 1 when it went through.
int OtherProcessCanWrite(const std::u16string &path) {
    const pid_t child = ::fork();
    if (child == 0) {
        plat::File *file = plat::posix::RealFiles().OpenExistingForWriting(path.c_str());
        ::_exit(file != nullptr ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PosixFiles, LargeFileRoundTripsInOddPieces) {
    // Several buffers' worth, not a multiple of anything the backend uses.
    std::string data(3 * plat::posix::kBufferSize + 12345, '\0');
    std::mt19937 random(7);
    for (char &c : data)
        c = static_cast<char>(random());

    plat::File *out = files.CreateForWriting(Name("big").c_str(), CreateMode::NewOnly, 0666);
    ASSERT_NE(out, nullptr);
    std::size_t at = 0;
    for (std::uint32_t piece = 1; at < data.size(); piece = piece * 3 % 70001 + 1) {
        const auto size =
            static_cast<std::uint32_t>(std::min<std::size_t>(piece, data.size() - at));
        std::uint32_t stored = 0;
        ASSERT_TRUE(files.Write(out, data.data() + at, size, &stored));
        ASSERT_EQ(stored, size);
        at += size;
    }
    ASSERT_TRUE(files.Commit(out));
    EXPECT_EQ(Contents(Path("big")), data) << "a commit puts everything on disk";
    ASSERT_TRUE(files.Close(out));

    plat::File *in = files.OpenForReading(Name("big").c_str());
    ASSERT_NE(in, nullptr);
    std::uint64_t size = 0;
    ASSERT_TRUE(files.Size(in, &size));
    EXPECT_EQ(size, data.size());
    std::string back;
    std::vector<char> buffer(1024);
    for (;;) {
        std::uint32_t delivered = 0;
        ASSERT_TRUE(files.Read(in, buffer.data(), 1024, &delivered));
        if (delivered == 0)
            break;
        back.append(buffer.data(), delivered);
    }
    EXPECT_EQ(back, data);
    std::uint32_t delivered = 99;
    EXPECT_TRUE(files.Read(in, buffer.data(), 1024, &delivered));
    EXPECT_EQ(delivered, 0u) << "end of file stays the end";
    EXPECT_TRUE(files.Close(in));
}

TEST_F(PosixFiles, OnlyACommittedOutputTakesItsName) {
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "closed only");
        plat::File *out = files.CreateForWriting(Name("f").c_str(), CreateMode::NewOnly, 0666);
        ASSERT_NE(out, nullptr);
        std::uint32_t stored = 0;
        ASSERT_TRUE(files.Write(out, "hello", 5, &stored));
        ASSERT_TRUE(files.Flush(out));
        EXPECT_FALSE(fs::exists(Path("f"))) << "not even a flush names it";
        if (commit) {
            ASSERT_TRUE(files.Commit(out));
            EXPECT_FALSE(files.Commit(out)) << "a name is taken once";
        }
        EXPECT_TRUE(files.Close(out));
        EXPECT_EQ(fs::exists(Path("f")), commit);
        if (commit) {
            EXPECT_EQ(Contents(Path("f")), "hello");
        }
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, commit ? std::vector<std::string>{"f"} : std::vector<std::string>{})
            << "no temporary stays behind";
    }
}

// Built by appending: GCC 12 at -O3 misreads a literal put in front.
std::string Folder(int number) {
    std::string name = "d";
    name += std::to_string(number);
    return name;
}

std::size_t OpenDescriptors() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Names made on several threads in more folders than are held open at once
// are all settled, and settling leaves no descriptor of a folder behind.
TEST_F(PosixFiles, NamesInManyFoldersOnManyThreadsSettle) {
    constexpr int kThreads = 4;
    constexpr int kFolders = 100;
    for (int f = 0; f < kFolders; ++f)
        fs::create_directory(dir_ / Folder(f));
    ASSERT_TRUE(files.SettleNames());
    const std::size_t before = OpenDescriptors();
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int f = t; f < kFolders; f += kThreads) {
                const std::string name = Folder(f) + "/out";
                plat::File *out =
                    files.CreateForWriting(Name(name).c_str(), CreateMode::NewOnly, 0666);
                std::uint32_t stored = 0;
                if (out == nullptr || !files.Write(out, "x", 1, &stored) || !files.Commit(out) ||
                    !files.Close(out) || (f % 7 == 0 && !files.SettleNames()))
                    ++failures;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(files.SettleNames());
    EXPECT_EQ(OpenDescriptors(), before);
    for (int f = 0; f < kFolders; ++f)
        EXPECT_EQ(Contents(dir_ / Folder(f) / "out"), "x") << f;
}

std::string RandomBytes(std::size_t size, unsigned start) {
    std::string data(size, '\0');
    std::mt19937 random(start);
    for (char &c : data)
        c = static_cast<char>(random());
    return data;
}

// Writes data in the job's 1024-byte pieces; false when a write failed.
bool WriteInPieces(plat::Files &files, plat::File *file, const std::string &data) {
    for (std::size_t at = 0; at < data.size(); at += 1024) {
        const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(1024, data.size() - at));
        std::uint32_t stored = 0;
        if (!files.Write(file, data.data() + at, size, &stored) || stored != size)
            return false;
    }
    return true;
}

// Sizes around the buffers and the ring: files that stay with the caller,
// files that go through the helper, files that wrap the ring many times.
constexpr std::size_t kBuffer = plat::posix::kBufferSize;
constexpr std::size_t kRing = plat::posix::kBuffersPerFile * kBuffer;
const std::size_t kSizes[] = {0,           1,     kBuffer - 1, kBuffer,
                              kBuffer + 1, kRing, kRing + 1,   5 * kRing + 777};

TEST_F(PosixFiles, EverySizeArrivesWholeWithOrWithoutAFlush) {
    for (const bool flush : {true, false}) {
        for (const std::size_t size : kSizes) {
            SCOPED_TRACE(testing::Message() << "size " << size << (flush ? ", flushed" : ""));
            const std::string data = RandomBytes(size, static_cast<unsigned>(size));
            plat::File *out =
                files.CreateForWriting(Name("f").c_str(), CreateMode::ReplaceExisting, 0666);
            ASSERT_NE(out, nullptr);
            ASSERT_TRUE(WriteInPieces(files, out, data));
            if (flush) {
                ASSERT_TRUE(files.Flush(out));
            }
            ASSERT_TRUE(files.Commit(out));
            ASSERT_TRUE(files.Close(out));
            EXPECT_EQ(Contents(Path("f")), data);

            plat::File *in = files.OpenForReading(Name("f").c_str());
            ASSERT_NE(in, nullptr);
            std::string back;
            std::vector<char> buffer(1024);
            std::uint32_t delivered = 0;
            do {
                ASSERT_TRUE(files.Read(in, buffer.data(), 1024, &delivered));
                back.append(buffer.data(), delivered);
            } while (delivered > 0);
            EXPECT_EQ(back, data);
            EXPECT_TRUE(files.Close(in));
        }
    }
}

TEST_F(PosixFiles, FlushInTheMiddleLeavesTheFileWritable) {
    const std::string data = RandomBytes(3 * kRing + 5, 3);
    const std::size_t half = 1024 * (data.size() / 2048) + 100; // not on a buffer's edge
    plat::File *out = files.CreateForWriting(Name("f").c_str(), CreateMode::NewOnly, 0666);
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(WriteInPieces(files, out, data.substr(0, half)));
    ASSERT_TRUE(files.Flush(out));
    ASSERT_TRUE(WriteInPieces(files, out, data.substr(half)));
    ASSERT_TRUE(files.Flush(out));
    ASSERT_TRUE(files.Commit(out));
    ASSERT_TRUE(files.Close(out));
    EXPECT_EQ(Contents(Path("f")), data);
}

TEST_F(PosixFiles, ClosingPartWayThroughALargeFileReleasesIt) {
    const std::string data = RandomBytes(5 * kRing, 5);
    Put(Path("f"), data);
    for (const std::size_t stop : {std::size_t{1024}, kBuffer + 1024, 3 * kRing}) {
        SCOPED_TRACE(stop);
        plat::File *in = files.OpenForReading(Name("f").c_str());
        ASSERT_NE(in, nullptr);
        std::string back;
        std::vector<char> buffer(1024);
        while (back.size() < stop) {
            std::uint32_t delivered = 0;
            ASSERT_TRUE(files.Read(in, buffer.data(), 1024, &delivered));
            ASSERT_EQ(delivered, 1024u);
            back.append(buffer.data(), delivered);
        }
        EXPECT_EQ(back, data.substr(0, stop)) << "read-ahead keeps the order";
        EXPECT_TRUE(files.Close(in));
        EXPECT_EQ(OtherProcessCanWrite(Name("f")), 1) << "closing drops the lock";
    }
}

// The threads of this process, by id.
std::vector<std::string> Threads() {
    std::vector<std::string> ids;
    for (const auto &entry : fs::directory_iterator("/proc/self/task"))
        ids.push_back(entry.path().filename().string());
    return ids;
}

// Whether thread id has signal number blocked, from its SigBlk mask.
bool Blocks(const std::string &id, int signal) {
    std::ifstream status("/proc/self/task/" + id + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
    }
    ADD_FAILURE() << "no SigBlk for thread " << id;
    return false;
}

TEST_F(PosixFiles, HelperThreadsLeaveSignalsToTheCaller) {
    const std::vector<std::string> before = Threads();
    for (const int signal : {SIGINT, SIGTERM})
        ASSERT_FALSE(Blocks(std::to_string(::getpid()), signal))
            << "the test itself must take signals";
    plat::File *out = files.CreateForWriting(Name("f").c_str(), CreateMode::NewOnly, 0666);
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(WriteInPieces(files, out, RandomBytes(2 * kRing, 13)));
    Put(Path("g"), RandomBytes(2 * kRing, 17));
    plat::File *in = files.OpenForReading(Name("g").c_str());
    ASSERT_NE(in, nullptr);
    std::vector<char> buffer(1024);
    for (std::size_t read = 0; read < kBuffer + 1024; read += 1024) {
        std::uint32_t delivered = 0;
        ASSERT_TRUE(files.Read(in, buffer.data(), 1024, &delivered));
    }

    int helpers = 0;
    for (const std::string &id : Threads()) {
        if (std::find(before.begin(), before.end(), id) != before.end())
            continue;
        ++helpers;
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            EXPECT_TRUE(Blocks(id, signal)) << "thread " << id << ", signal " << signal;
    }
    EXPECT_GE(helpers, 2) << "a reader and a writer, at least";
    for (const int signal : {SIGINT, SIGTERM})
        EXPECT_FALSE(Blocks(std::to_string(::getpid()), signal)) << "the caller's mask is put back";
    EXPECT_TRUE(files.Close(in));
    EXPECT_TRUE(files.Close(out));
    EXPECT_EQ(Threads().size(), before.size()) << "closing ends the helpers";
}

TEST_F(PosixFiles, AFileThatFitsOneBufferStartsNoThread) {
    const std::size_t before = Threads().size();
    for (const std::size_t size : {std::size_t{1}, std::size_t{4096}, kBuffer - 1}) {
        SCOPED_TRACE(size);
        const std::string data = RandomBytes(size, 29);
        Put(Path("small"), data);
        plat::File *in = files.OpenForReading(Name("small").c_str());
        ASSERT_NE(in, nullptr);
        std::string back(size + 64 * 1024, '\0');
        std::uint32_t delivered = 0, total = 0;
        do {
            ASSERT_TRUE(files.Read(in, back.data() + total, 64 * 1024, &delivered));
            total += delivered;
        } while (delivered != 0);
        EXPECT_EQ(back.substr(0, total), data);
        plat::File *out = files.CreateForWriting(Name("copy").c_str(), CreateMode::NewOnly, 0666);
        ASSERT_NE(out, nullptr);
        std::uint32_t stored = 0;
        ASSERT_TRUE(files.Write(out, data.data(), static_cast<std::uint32_t>(size), &stored));
        ASSERT_TRUE(files.Commit(out));
        // Read to its end and written to the disk: still this thread alone.
        EXPECT_EQ(Threads().size(), before);
        EXPECT_TRUE(files.Close(in));
        EXPECT_TRUE(files.Close(out));
        EXPECT_EQ(Contents(Path("copy")), data);
        fs::remove(Path("copy"));
    }
}

// Runs body in a child process whose files may not grow beyond limit bytes
// (a disk that fills up, for one process only), and returns its exit status.
int WithFileSizeLimit(rlim_t limit, int (*body)(const std::u16string &),
                      const std::u16string &name) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN); // the write then fails with EFBIG
        const rlimit cap{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &cap) != 0)
            ::_exit(100);
        ::_exit(body(name));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PosixFiles, AFailedWriteIsReportedAndStaysFailed) {
    struct Case {
        const char *what;
        rlim_t limit;
        std::size_t size;
    };
    const Case cases[] = {
        {"within the caller's one buffer", 1000, 3000},
        {"on the buffer's edge", kBuffer, kBuffer + 1},
        {"behind the caller, in the helper", kBuffer * 2 + 100, 4 * kRing},
        {"far behind, many rings on", 3 * kRing, 20 * kRing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(Path("full"));
        static std::size_t size; // for the child's body, which takes no context
        size = c.size;
        // Exit status: 0 as it should be; else which promise was broken.
        const int status = WithFileSizeLimit(
            c.limit,
            [](const std::u16string &name) {
                plat::Files &real = plat::posix::RealFiles();
                plat::File *out = real.CreateForWriting(name.c_str(), CreateMode::NewOnly, 0666);
                if (out == nullptr)
                    return 1;
                const std::string data = RandomBytes(size, 9);
                const bool wrote = WriteInPieces(real, out, data);
                if (real.Flush(out))
                    return 2; // the lost bytes went unreported
                if (ReasonOf(real) != Words(EFBIG))
                    return 7; // the helper's errno did not reach the caller
                std::uint32_t stored = 0;
                if (real.Write(out, "x", 1, &stored))
                    return 3; // writing on after the loss
                if (real.Flush(out))
                    return 4; // a second flush forgot the loss
                if (real.Commit(out))
                    return 5; // a broken file took its name
                if (ReasonOf(real) != Words(EFBIG))
                    return 8; // a later call forgot why
                if (real.Close(out))
                    return 6; // so did the close
                (void)wrote;  // whether a write saw it first depends on timing
                return 0;
            },
            Name("full"));
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(fs::exists(Path("full")));
    }
}

// The old file stays whole and in place until the new one is: a replace
// that runs out of room leaves it as it was, under its name.
TEST_F(PosixFiles, AReplaceThatRunsOutOfRoomKeepsTheOldFile) {
    const std::string old = RandomBytes(kRing, 21);
    Put(Path("doc.noc"), old);
    const int status = WithFileSizeLimit(
        kBuffer,
        [](const std::u16string &name) {
            plat::Files &real = plat::posix::RealFiles();
            plat::File *out =
                real.CreateForWriting(name.c_str(), CreateMode::ReplaceExisting, 0666);
            if (out == nullptr)
                return 1;
            (void)WriteInPieces(real, out, RandomBytes(2 * kRing, 23));
            const bool committed = real.Commit(out);
            (void)real.Close(out);
            return committed ? 2 : 0;
        },
        Name("doc.noc"));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Contents(Path("doc.noc")) == old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(PosixFiles, AFailedWriteIsReportedByCloseWithoutAFlush) {
    // Close is the last chance to say the file is not whole; here the loss
    // happens in the helper, far from the caller's last write.
    const int status = WithFileSizeLimit(
        kBuffer,
        [](const std::u16string &name) {
            plat::Files &real = plat::posix::RealFiles();
            plat::File *out = real.CreateForWriting(name.c_str(), CreateMode::NewOnly, 0666);
            if (out == nullptr)
                return 1;
            (void)WriteInPieces(real, out, RandomBytes(2 * kRing, 11));
            return real.Close(out) ? 2 : 0;
        },
        Name("full"));
    EXPECT_EQ(status, 0);
}

TEST_F(PosixFiles, OpenFileCannotBeWrittenThroughAnyName) {
    Put(Path("a"), "original");
    ASSERT_EQ(::symlink(Path("a").c_str(), Path("link").c_str()), 0);
    ASSERT_EQ(::link(Path("a").c_str(), Path("hard").c_str()), 0);

    plat::File *reading = files.OpenForReading(Name("a").c_str());
    ASSERT_NE(reading, nullptr);
    for (const char *name : {"a", "link", "hard"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(files.OpenExistingForWriting(Name(name).c_str()), nullptr);
        plat::File *replacing =
            files.CreateForWriting(Name(name).c_str(), CreateMode::ReplaceExisting, 0666);
        if (std::string(name) != "link") { // a symbolic link is replaced, its file left alone
            EXPECT_EQ(replacing, nullptr);
            EXPECT_FALSE(files.Delete(Name(name).c_str()));
        } else if (replacing != nullptr) {
            EXPECT_TRUE(files.Close(replacing));
        }
        // Reading alongside is what the sharing allows.
        plat::File *second = files.OpenForReading(Name(name).c_str());
        EXPECT_NE(second, nullptr);
        if (second != nullptr) {
            EXPECT_TRUE(files.Close(second));
        }
    }
    EXPECT_EQ(OtherProcessCanWrite(Name("a")), 0);
    EXPECT_EQ(Contents(Path("a")), "original") << "a refused create truncates nothing";
    EXPECT_TRUE(files.Close(reading));

    EXPECT_EQ(OtherProcessCanWrite(Name("a")), 1) << "closing drops the lock";
}

TEST_F(PosixFiles, FileOpenForWritingCannotBeOpenedAgain) {
    Put(Path("a"), "x");
    plat::File *writing = files.OpenExistingForWriting(Name("a").c_str());
    ASSERT_NE(writing, nullptr);
    EXPECT_EQ(files.OpenForReading(Name("a").c_str()), nullptr);
    EXPECT_EQ(files.OpenExistingForWriting(Name("a").c_str()), nullptr);
    EXPECT_EQ(OtherProcessCanWrite(Name("a")), 0);
    EXPECT_TRUE(files.Close(writing));
    EXPECT_EQ(Contents(Path("a")), "x") << "the probe's open changes nothing";
}

TEST_F(PosixFiles, DeleteRefusesAFileThatIsOpen) {
    Put(Path("a"), "x");
    plat::File *reading = files.OpenForReading(Name("a").c_str());
    ASSERT_NE(reading, nullptr);
    EXPECT_FALSE(files.Delete(Name("a").c_str()));
    EXPECT_TRUE(fs::exists(Path("a")));
    EXPECT_TRUE(files.Close(reading));
    EXPECT_TRUE(files.Delete(Name("a").c_str()));
    EXPECT_FALSE(fs::exists(Path("a")));
    EXPECT_FALSE(files.Delete(Name("a").c_str()));
}

TEST_F(PosixFiles, FileWithoutWritePermissionIsReadOnlyEvenForRoot) {
    Put(Path("ro"), "keep");
    ::chmod(Path("ro").c_str(), 0444);
    EXPECT_EQ(files.OpenExistingForWriting(Name("ro").c_str()), nullptr);
    EXPECT_EQ(files.CreateForWriting(Name("ro").c_str(), CreateMode::ReplaceExisting, 0666),
              nullptr);
    EXPECT_EQ(Contents(Path("ro")), "keep");
    plat::File *reading = files.OpenForReading(Name("ro").c_str());
    ASSERT_NE(reading, nullptr);
    EXPECT_TRUE(files.Close(reading));
}

TEST_F(PosixFiles, OnlyRegularFilesAreOpened) {
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0666), 0);
    ASSERT_EQ(::mkdir(Path("dir").c_str(), 0777), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = Path("sock");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

    const std::vector<std::u16string> names = {Name("fifo"), Name("dir"), Name("sock"),
                                               u"/dev/null", u"/dev/zero"};
    for (const std::u16string &name : names) {
        std::string printable;
        ASSERT_TRUE(plat::posix::ToUtf8(name.c_str(), &printable));
        SCOPED_TRACE(printable);
        EXPECT_EQ(files.OpenForReading(name.c_str()), nullptr);
        EXPECT_EQ(files.OpenExistingForWriting(name.c_str()), nullptr);
        EXPECT_EQ(files.CreateForWriting(name.c_str(), CreateMode::ReplaceExisting, 0666), nullptr);
        EXPECT_EQ(files.CreateForWriting(name.c_str(), CreateMode::NewOnly, 0666), nullptr);
    }
    ::close(sock);
    struct stat info {};
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << "/dev/null left as it was";
}

// A name given at start or on the command line means the same file from any
// working folder: made full against this one, as spelled.
TEST_F(PosixFiles, AbsolutePathResolvesAgainstTheWorkingFolderAsSpelled) {
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    const std::u16string cwd = Wide(here);
    struct Case {
        std::u16string given, full;
    };
    const Case cases[] = {
        {u"a b.noc", cwd + u"/a b.noc"},
        {u"./x/../y", cwd + u"/./x/../y"}, // nothing normalised
        {u"/x/y.noc", u"/x/y.noc"},
        {u"\xDC80 name", cwd + u"/\xDC80 name"}, // a byte that is no UTF-8, kept
    };
    for (const Case &c : cases) {
        std::u16string full;
        ASSERT_TRUE(files.AbsolutePath(c.given.c_str(), &full));
        EXPECT_EQ(full, c.full);
    }
}

TEST_F(PosixFiles, NewOnlyNeverReplacesNorFollowsALink) {
    Put(Path("there"), "old");
    EXPECT_EQ(files.CreateForWriting(Name("there").c_str(), CreateMode::NewOnly, 0666), nullptr);
    EXPECT_EQ(Contents(Path("there")), "old");

    // A link planted under the name, pointing where the file would go.
    ASSERT_EQ(::symlink(Path("target").c_str(), Path("planted").c_str()), 0);
    EXPECT_EQ(files.CreateForWriting(Name("planted").c_str(), CreateMode::NewOnly, 0666), nullptr);
    EXPECT_FALSE(fs::exists(Path("target")));
    // Replacing replaces the link itself and creates nothing through it.
    plat::File *out =
        files.CreateForWriting(Name("planted").c_str(), CreateMode::ReplaceExisting, 0666);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(files.Commit(out));
    EXPECT_TRUE(files.Close(out));
    EXPECT_FALSE(fs::exists(Path("target")));
    EXPECT_FALSE(fs::is_symlink(Path("planted")));
}

// A name another Nocturo job has open is that job's: neither kind of
// output is made over it, and the reason says so rather than "exists".
TEST_F(PosixFiles, NoOutputOverAFileAnotherJobHolds) {
    Put(Path("held"), "another job's input");
    plat::File *holder = files.OpenForReading(Name("held").c_str());
    ASSERT_NE(holder, nullptr);
    for (const CreateMode mode : {CreateMode::NewOnly, CreateMode::ReplaceExisting}) {
        EXPECT_EQ(files.CreateForWriting(Name("held").c_str(), mode, 0666), nullptr);
        EXPECT_EQ(ReasonOf(files), u"In use by another Nocturo job");
    }
    EXPECT_TRUE(files.Close(holder));
    EXPECT_EQ(files.CreateForWriting(Name("held").c_str(), CreateMode::NewOnly, 0666), nullptr);
    EXPECT_EQ(ReasonOf(files), Words(EEXIST)) << "nobody holds it now: it merely exists";
    EXPECT_EQ(Contents(Path("held")), "another job's input");
}

TEST_F(PosixFiles, NewOnlyCommitDoesNotTakeANameTakenMeanwhile) {
    plat::File *out = files.CreateForWriting(Name("late").c_str(), CreateMode::NewOnly, 0666);
    ASSERT_NE(out, nullptr);
    std::uint32_t stored = 0;
    ASSERT_TRUE(files.Write(out, "mine", 4, &stored));
    Put(Path("late"), "theirs");
    EXPECT_FALSE(files.Commit(out));
    EXPECT_TRUE(files.Close(out));
    EXPECT_EQ(Contents(Path("late")), "theirs");
}

TEST_F(PosixFiles, ReplaceExistingSwapsTheNameAtCommitOnly) {
    Put(Path("there"), "old contents");
    ASSERT_EQ(::link(Path("there").c_str(), Path("other name").c_str()), 0);
    Put(Path("target"), "the link's target");
    ASSERT_EQ(::symlink(Path("target").c_str(), Path("link").c_str()), 0);
    for (const char *name : {"there", "link"}) {
        SCOPED_TRACE(name);
        plat::File *out =
            files.CreateForWriting(Name(name).c_str(), CreateMode::ReplaceExisting, 0666);
        ASSERT_NE(out, nullptr);
        std::uint32_t stored = 0;
        ASSERT_TRUE(files.Write(out, "new", 3, &stored));
        ASSERT_TRUE(files.Flush(out));
        EXPECT_NE(Contents(Path(name)), "new") << "the old file stands until the commit";
        ASSERT_TRUE(files.Commit(out));
        EXPECT_TRUE(files.Close(out));
        EXPECT_EQ(Contents(Path(name)), "new");
        EXPECT_FALSE(fs::is_symlink(Path(name))) << "a link is replaced, not written through";
    }
    EXPECT_EQ(Contents(Path("target")), "the link's target");
    EXPECT_EQ(Contents(Path("other name")), "old contents") << "a new file, not the old rewritten";
}

// What the job relies on to remove the file it encrypted, and only it.
TEST_F(PosixFiles, RemoveIfUnchangedRemovesOnlyTheFileThatWasOpened) {
    struct Case {
        const char *what;
        void (*change)(const fs::path &dir); // after the file was opened and closed
        plat::RemovalResult expected;
        bool fileStays;
    };
    const Case cases[] = {
        {"unchanged", [](const fs::path &) {}, plat::RemovalResult::Removed, false},
        {"replaced by a rename",
         [](const fs::path &dir) {
             Put(dir / "newer", "plain text");
             fs::rename(dir / "newer", dir / "f");
         },
         plat::RemovalResult::Changed, true},
        {"edited in place, same size",
         [](const fs::path &dir) {
             const int fd = ::open((dir / "f").c_str(), O_WRONLY);
             ASSERT_EQ(::pwrite(fd, "P", 1, 0), 1);
             const timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
             ASSERT_EQ(::futimens(fd, later), 0); // a clock tick apart, whatever the clock
             ::close(fd);
         },
         plat::RemovalResult::Changed, true},
        {"grown", [](const fs::path &dir) { std::ofstream(dir / "f", std::ios::app) << "more"; },
         plat::RemovalResult::Changed, true},
        {"edited in place, same size, its modification time put back",
         [](const fs::path &dir) {
             struct stat before {};
             ASSERT_EQ(::stat((dir / "f").c_str(), &before), 0);
             const int fd = ::open((dir / "f").c_str(), O_WRONLY);
             ASSERT_EQ(::pwrite(fd, "P", 1, 0), 1);
             const timespec back[2] = {{0, UTIME_OMIT}, before.st_mtim};
             ASSERT_EQ(::futimens(fd, back), 0);
             ::close(fd);
         },
         plat::RemovalResult::Changed, true},
        {"gone", [](const fs::path &dir) { fs::remove(dir / "f"); }, plat::RemovalResult::Changed,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Put(Path("f"), "plain text");
        plat::File *in = files.OpenForReading(Name("f").c_str());
        ASSERT_NE(in, nullptr);
        plat::FileIdentity identity;
        ASSERT_TRUE(files.Identify(in, &identity));
        EXPECT_TRUE(files.Close(in));
        c.change(dir_);
        EXPECT_EQ(files.RemoveIfUnchanged(Name("f").c_str(), identity, nullptr), c.expected);
        EXPECT_EQ(fs::exists(Path("f")), c.fileStays);
        fs::remove(Path("f"));
    }
}

TEST_F(PosixFiles, RemoveIfUnchangedThroughALinkRemovesBothOrSaysItFailed) {
    fs::create_directory(dir_ / "files");
    Put(dir_ / "files" / "plain", "secret");
    ASSERT_EQ(::symlink("files/plain", Path("link").c_str()), 0);
    plat::File *in = files.OpenForReading(Name("link").c_str());
    ASSERT_NE(in, nullptr);
    plat::FileIdentity identity;
    ASSERT_TRUE(files.Identify(in, &identity));
    EXPECT_TRUE(files.Close(in));

    // A folder that takes no removal: nothing goes, and that is no success.
    // (Root ignores the folder's mode, so the check is only made for others.)
    if (::geteuid() != 0) {
        fs::permissions(dir_ / "files", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(files.RemoveIfUnchanged(Name("link").c_str(), identity, nullptr),
                  plat::RemovalResult::Failed);
        EXPECT_TRUE(fs::exists(dir_ / "files" / "plain"));
        fs::permissions(dir_ / "files", fs::perms::owner_all);
    }
    EXPECT_EQ(files.RemoveIfUnchanged(Name("link").c_str(), identity, nullptr),
              plat::RemovalResult::RemovedThroughLink);
    EXPECT_FALSE(fs::exists(dir_ / "files" / "plain"));
    EXPECT_FALSE(fs::is_symlink(Path("link")));
}

// Whoever changes the folder between the check and the removal: the
// removal stands or falls by what it actually unlinks.
TEST_F(PosixFiles, RemoveIfUnchangedRemovesNothingSwappedInAtTheLastMoment) {
    const auto identified = [this](const char *name) {
        Put(Path(name), "plain text");
        plat::File *in = files.OpenForReading(Name(name).c_str());
        plat::FileIdentity identity;
        EXPECT_NE(in, nullptr);
        EXPECT_TRUE(files.Identify(in, &identity));
        EXPECT_TRUE(files.Close(in));
        return identity;
    };
    struct Restore {
        ~Restore() { (void)plat::posix::testing::SetRemovalHook({}); }
    } restore;
    using plat::posix::testing::RemovalStep;

    // Swapped right after the check: the newer file is moved back, whole.
    plat::FileIdentity identity = identified("f");
    (void)plat::posix::testing::SetRemovalHook([this](RemovalStep step) {
        if (step == RemovalStep::Checked) {
            Put(Path("newer"), "newer version");
            fs::rename(Path("newer"), Path("f"));
        }
    });
    plat::RemovalNote note;
    EXPECT_EQ(files.RemoveIfUnchanged(Name("f").c_str(), identity, &note),
              plat::RemovalResult::Changed);
    EXPECT_EQ(Contents(Path("f")), "newer version");
    EXPECT_EQ(note.setAside[0], 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

    // And when the name is taken again while the newer file is aside, the
    // newer file keeps the temporary name, which the note gives.
    identity = identified("g");
    (void)plat::posix::testing::SetRemovalHook([this](RemovalStep step) {
        Put(Path("newer"), step == RemovalStep::Checked ? "newer version" : "newest version");
        fs::rename(Path("newer"), Path("g"));
    });
    EXPECT_EQ(files.RemoveIfUnchanged(Name("g").c_str(), identity, &note),
              plat::RemovalResult::Changed);
    EXPECT_EQ(Contents(Path("g")), "newest version");
    const std::u16string aside(note.setAside);
    ASSERT_FALSE(aside.empty());
    std::string asideName;
    ASSERT_TRUE(plat::posix::ToUtf8(aside.c_str(), &asideName));
    EXPECT_EQ(fs::path(asideName).parent_path(), dir_);
    EXPECT_EQ(Contents(asideName), "newer version");

    // A file held open by another Nocturo is not removed, and stays put
    // under its name.
    identity = identified("h");
    plat::File *holder = files.OpenForReading(Name("h").c_str());
    ASSERT_NE(holder, nullptr);
    (void)plat::posix::testing::SetRemovalHook({});
    EXPECT_EQ(files.RemoveIfUnchanged(Name("h").c_str(), identity, &note),
              plat::RemovalResult::Failed);
    EXPECT_TRUE(files.Close(holder));
    EXPECT_EQ(Contents(Path("h")), "plain text");
}

// What a killed job left, the next one finishes: its unfinished output goes,
// an original it had moved aside goes when its container stands beside it
// and is put back otherwise; what a living job holds, and names that are
// not of this kind, stay. Each case in a folder of its own, since a folder
// is looked through once a process.
TEST_F(PosixFiles, TidyFinishesWhatAKilledJobLeft) {
    struct Case {
        const char *what;
        // Plants the leftover in folder; returns a descriptor to keep open
        // for the case (a living job's lock), or -1.
        std::function<int(const fs::path &folder)> plant;
        plat::Tidied expected;
        std::vector<std::string> left; // the folder's names afterwards
    };
    const auto inode = [](const fs::path &file) {
        struct stat info {};
        EXPECT_EQ(::stat(file.c_str(), &info), 0);
        std::ostringstream hex;
        hex << std::hex << info.st_ino;
        return hex.str();
    };
    // An original moved aside under the name its removal gives it.
    const auto aside = [inode](const fs::path &folder, const std::string &name) {
        Put(folder / name, "the original");
        const std::string moved = ".nocturo-original-" + inode(folder / name) + "-" + name;
        fs::rename(folder / name, folder / moved);
        return moved;
    };
    const auto lock = [](const fs::path &file, int type) {
        const int fd = ::open(file.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
        struct flock region {};
        region.l_type = static_cast<short>(type);
        region.l_whence = SEEK_SET;
        EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &region), 0);
        return fd;
    };
    const std::string output = ".nocturo-output-0123456789ab.tmp";
    plat::Tidied removedOutput;
    removedOutput.outputsRemoved = 1;
    plat::Tidied removedOriginal;
    removedOriginal.originalsRemoved = 1;
    plat::Tidied restored;
    restored.originalsRestored = 1;
    plat::Tidied kept;
    kept.originalsKept = 1;
    const std::vector<Case> cases = {
        {"an unfinished output",
         [&](const fs::path &folder) {
             Put(folder / output, "half a file");
             return -1;
         },
         removedOutput,
         {}},
        {"an output a living job writes",
         [&](const fs::path &folder) {
             Put(folder / output, "half a file");
             return lock(folder / output, F_WRLCK);
         },
         {},
         {output}},
        {"an original whose container was made",
         [&](const fs::path &folder) {
             Put(folder / "x.noc", "its container");
             (void)aside(folder, "x");
             return -1;
         },
         removedOriginal,
         {"x.noc"}},
        {"an original with no container beside it",
         [&](const fs::path &folder) {
             (void)aside(folder, "x");
             return -1;
         },
         restored,
         {"x"}},
        {"a file that took the original's name before the move",
         [&](const fs::path &folder) {
             Put(folder / "x.noc", "its container");
             const std::string moved = aside(folder, "x");
             // Another file under the name that was moved: not the original.
             Put(folder / "other", "somebody's");
             fs::rename(folder / "other", folder / moved);
             return -1;
         },
         restored,
         {"x", "x.noc"}},
        {"an original whose name was taken since",
         [&](const fs::path &folder) {
             (void)aside(folder, "x");
             Put(folder / "x", "a newer file");
             return -1;
         },
         kept,
         {".nocturo-original-", "x"}},
        {"an original a living removal holds",
         [&](const fs::path &folder) {
             Put(folder / "x.noc", "its container");
             return lock(folder / aside(folder, "x"), F_RDLCK);
         },
         {},
         {".nocturo-original-", "x.noc"}},
        {"a temporary of no known kind",
         [&](const fs::path &folder) {
             Put(folder / ".nocturo-0123456789ab.tmp", "who knows");
             return -1;
         },
         {},
         {".nocturo-0123456789ab.tmp"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir_ / std::to_string(n++);
        fs::create_directory(folder);
        const int held = c.plant(folder);
        plat::Tidied tidied;
        files.Tidy(Wide((folder / "any").string()).c_str(), &tidied);
        EXPECT_EQ(tidied.outputsRemoved, c.expected.outputsRemoved);
        EXPECT_EQ(tidied.originalsRemoved, c.expected.originalsRemoved);
        EXPECT_EQ(tidied.originalsRestored, c.expected.originalsRestored);
        EXPECT_EQ(tidied.originalsKept, c.expected.originalsKept);
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            // An original kept aside, by the start of its name only.
            names.push_back(name.starts_with(".nocturo-original-") ? ".nocturo-original-" : name);
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.left);
        if (c.expected.originalsKept > 0) {
            std::string keptAs;
            ASSERT_TRUE(plat::posix::ToUtf8(tidied.kept, &keptAs));
            EXPECT_EQ(fs::path(keptAs).parent_path(), folder);
            EXPECT_EQ(Contents(keptAs), "the original");
        }
        if (c.expected.originalsRestored > 0) {
            EXPECT_TRUE(Contents(folder / "x") == "the original" ||
                        Contents(folder / "x") == "somebody's")
                << "put back whole";
        }
        if (held >= 0)
            ::close(held);
    }
}

TEST_F(PosixFiles, RemoveIfUnchangedCountsTheLinksThatStillReachTheFile) {
    for (const int others : {0, 1, 3}) {
        SCOPED_TRACE(others);
        Put(Path("f"), "plain text");
        for (int i = 0; i < others; ++i)
            fs::create_hard_link(Path("f"), Path("other" + std::to_string(i)));
        plat::File *in = files.OpenForReading(Name("f").c_str());
        ASSERT_NE(in, nullptr);
        plat::FileIdentity identity;
        ASSERT_TRUE(files.Identify(in, &identity));
        EXPECT_TRUE(files.Close(in));
        plat::RemovalNote note;
        note.otherLinks = 99;
        EXPECT_EQ(files.RemoveIfUnchanged(Name("f").c_str(), identity, &note),
                  plat::RemovalResult::Removed);
        EXPECT_EQ(note.otherLinks, static_cast<std::uint32_t>(others));
        EXPECT_FALSE(fs::exists(Path("f")));
        for (int i = 0; i < others; ++i)
            fs::remove(Path("other" + std::to_string(i)));
    }
}

TEST_F(PosixFiles, OwnerOnlyIsOwnerOnlyWhateverTheUmask) {
    Put(Path("replaced"), "old");
    ::chmod(Path("replaced").c_str(), 0666);
    const mode_t saved = ::umask(0);
    plat::File *fresh =
        files.CreateForWriting(Name("fresh").c_str(), CreateMode::NewOnly, plat::kOwnerOnly);
    plat::File *replaced = files.CreateForWriting(Name("replaced").c_str(),
                                                  CreateMode::ReplaceExisting, plat::kOwnerOnly);
    plat::File *normal = files.CreateForWriting(Name("normal").c_str(), CreateMode::NewOnly, 0666);
    ::umask(saved);
    for (plat::File *file : {fresh, replaced, normal}) {
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(files.Commit(file));
        EXPECT_TRUE(files.Close(file));
    }
    EXPECT_EQ(fs::status(Path("fresh")).permissions(), fs::perms(0600));
    EXPECT_EQ(fs::status(Path("replaced")).permissions(), fs::perms(0600));
    EXPECT_EQ(fs::status(Path("normal")).permissions(), fs::perms(0666)) << "umask 0 was in force";
}

// A folder takes the bits asked for within the umask, and its owner may
// always fill it; one already there will do, a link or a file will not.
TEST_F(PosixFiles, MakeFolderGivesTheBitsAskedAndTheOwnersOwn) {
    struct Case {
        mode_t umask;
        std::uint32_t asked;
        unsigned made;
    };
    for (const Case &c : {Case{022, 0755, 0755}, Case{022, 0500, 0700}, Case{022, 0750, 0750},
                          Case{077, 0755, 0700}, Case{0, 0777, 0777}}) {
        SCOPED_TRACE(c.asked);
        const mode_t saved = ::umask(c.umask);
        const bool made = files.MakeFolder(Name("d").c_str(), c.asked);
        ::umask(saved);
        ASSERT_TRUE(made) << plat::Utf8(ReasonOf(files));
        EXPECT_EQ(fs::status(Path("d")).permissions(), fs::perms(c.made));
        fs::remove(Path("d"));
    }
    ASSERT_TRUE(files.MakeFolder(Name("d").c_str(), 0700));
    EXPECT_TRUE(files.MakeFolder(Name("d").c_str(), 0700)) << "already there";
    Put(Path("f"), "x");
    EXPECT_FALSE(files.MakeFolder(Name("f").c_str(), 0700));
    EXPECT_EQ(ReasonOf(files), Words(EEXIST));
    fs::create_directory_symlink(Path("d"), Path("link"));
    EXPECT_FALSE(files.MakeFolder(Name("link").c_str(), 0700));
    EXPECT_FALSE(files.MakeFolder(Name("none/d").c_str(), 0700));
    EXPECT_EQ(ReasonOf(files), Words(ENOENT));
}

TEST_F(PosixFiles, NamesAreUtf8OnDisk) {
    const std::string utf8 = "\xC3\xA9t\xC3\xA9 \xF0\x9F\x94\x91.txt"; // été, a key emoji
    const std::u16string wide = Name(utf8);
    EXPECT_NE(wide.find(u"\u00E9t\u00E9 \U0001F511.txt"), std::u16string::npos);
    plat::File *out = files.CreateForWriting(wide.c_str(), CreateMode::NewOnly, 0666);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(files.Commit(out));
    EXPECT_TRUE(files.Close(out));
    EXPECT_TRUE(fs::exists(Path(utf8)));

    const std::u16string lone = Name("a") + u'\xD800';
    EXPECT_EQ(files.CreateForWriting(lone.c_str(), CreateMode::NewOnly, 0666), nullptr);
    EXPECT_EQ(files.OpenForReading(u""), nullptr);
}

TEST_F(PosixFiles, MissingFilesAndFoldersFail) {
    EXPECT_EQ(files.OpenForReading(Name("none").c_str()), nullptr);
    EXPECT_EQ(ReasonOf(files), Words(ENOENT));
    EXPECT_EQ(files.OpenExistingForWriting(Name("none").c_str()), nullptr);
    EXPECT_EQ(
        files.CreateForWriting(Name("no/such/dir").c_str(), CreateMode::ReplaceExisting, 0666),
        nullptr);
    EXPECT_EQ(ReasonOf(files), Words(ENOENT));
    EXPECT_FALSE(fs::exists(Path("none")));
}

// Reason answers for the last call on the calling thread, as errno does: a
// success clears it, and another thread's failure is that thread's.
TEST_F(PosixFiles, ReasonIsTheLastCallsOnThisThread) {
    Put(Path("here"), "x");
    fs::create_directory(Path("folder"));
    EXPECT_EQ(files.OpenForReading(Name("folder").c_str()), nullptr);
    EXPECT_EQ(ReasonOf(files), Words(EISDIR));
    std::u16string elsewhere;
    std::thread other([&] {
        (void)files.OpenForReading(Name("none").c_str());
        elsewhere = ReasonOf(files);
    });
    other.join();
    EXPECT_EQ(elsewhere, Words(ENOENT));
    EXPECT_EQ(ReasonOf(files), Words(EISDIR));

    plat::File *in = files.OpenForReading(Name("here").c_str());
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(ReasonOf(files), u"");
    char16_t small[4];
    EXPECT_EQ(files.OpenForReading(Name("none").c_str()), nullptr);
    EXPECT_EQ(files.Reason(small, 4), 3u) << "cut to the buffer, terminated";
    EXPECT_EQ(std::u16string(small), Words(ENOENT).substr(0, 3));
    EXPECT_TRUE(files.Close(in));
}

TEST(Utf8, ConvertsBothWaysAndKeepsBytesThatAreNoUtf8) {
    std::string narrow;
    ASSERT_TRUE(plat::posix::ToUtf8(u"a\u00E9\u20AC\U0001F511", &narrow));
    EXPECT_EQ(narrow, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91");
    std::u16string wide;
    ASSERT_TRUE(plat::FromUtf8(narrow, &wide));
    EXPECT_EQ(wide, u"a\u00E9\u20AC\U0001F511");

    // Cut, overlong, a surrogate's encoding, beyond U+10FFFF, a stray
    // continuation: each byte of it escaped alone, and back as it was.
    const struct {
        const char *bytes;
        std::u16string_view wide;
    } broken[] = {
        {"bad\xFFname", u"bad\xDCFFname"},
        {"\xC3", u"\xDCC3"},
        {"\xC0\xAF", u"\xDCC0\xDCAF"},
        {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
        {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
        {"\x80z\xC3\xA9", u"\xDC80z\u00E9"},
    };
    for (const auto &row : broken) {
        EXPECT_TRUE(plat::FromUtf8(row.bytes, &wide));
        EXPECT_EQ(wide, row.wide) << row.bytes;
        EXPECT_TRUE(plat::posix::ToUtf8(wide.c_str(), &narrow));
        EXPECT_EQ(narrow, row.bytes);
    }
    // A lone surrogate that stands for no byte is no name.
    EXPECT_FALSE(plat::posix::ToUtf8(u"\xDC00", &narrow));
    EXPECT_FALSE(plat::posix::ToUtf8(u"\xD800z", &narrow));
}

TEST(Utf8, LoneSurrogatesAreRefusedInNamesAndShownAsReplacementInText) {
    using plat::posix::LoneSurrogate;
    const struct {
        std::u16string_view text;
        const char *shown; // under Replace; Escape fails exactly when this holds U+FFFD
    } rows[] = {
        {u"\xD83D\xDD11", "\xF0\x9F\x94\x91"},         // a pair is one character
        {u"a\xD800", "a\xEF\xBF\xBD"},                 // high surrogate at the end
        {u"\xD800z", "\xEF\xBF\xBDz"},                 // high surrogate before a non-surrogate
        {u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"}, // low before high is no pair
        {u"\xD800\xD800\xDC00", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
    };
    for (const auto &row : rows) {
        std::string shown;
        EXPECT_TRUE(plat::posix::ToUtf8(row.text, &shown, LoneSurrogate::Replace));
        EXPECT_EQ(shown, row.shown);
        std::string name;
        const bool lone = std::string_view(row.shown).find("\xEF\xBF\xBD") != std::string::npos;
        EXPECT_EQ(plat::posix::ToUtf8(row.text, &name, LoneSurrogate::Escape), !lone) << row.shown;
    }
}

TEST(WriteAll, ReportsWhatWentOutAndFailsWithoutASignal) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const std::string text(3000, 'n');
    std::size_t written = 0;
    EXPECT_TRUE(plat::WriteAll(pipeFds[1], text.data(), text.size(), &written));
    EXPECT_EQ(written, text.size());
    std::string back(text.size(), '\0');
    EXPECT_EQ(::read(pipeFds[0], back.data(), back.size()), static_cast<ssize_t>(back.size()));
    EXPECT_EQ(back, text);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);

    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    written = 1;
    EXPECT_FALSE(plat::WriteAll(full, text.data(), text.size(), &written));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(written, 0u);
    ::close(full);
}

} // namespace
