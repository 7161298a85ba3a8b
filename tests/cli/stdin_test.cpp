// SPDX-License-Identifier: MIT
// Encrypting standard input ("-"): a pipe gives the container its file
// would, under the stored path it is told; what a pipe lacks (a name, a size,
// a second reading) is asked of the options or refused.
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "harness.h"

namespace clitest {
namespace {

class Stdin : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        pw_ = PasswordFile("pipe password");
    }
    // The program reading bytes through a pipe as its standard input,
    // written by another thread as the program takes them.
    Result Piped(std::vector<std::string> args, const std::string &bytes) {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        Invocation invocation{std::move(args)};
        invocation.stdinFd = ends[0];
        const pid_t pid = Start(invocation, dir_);
        ::close(ends[0]);
        std::thread writer([&] {
            std::size_t sent = 0;
            while (sent < bytes.size()) {
                const ssize_t n = ::write(ends[1], bytes.data() + sent, bytes.size() - sent);
                if (n <= 0)
                    break; // the reader is gone
                sent += static_cast<std::size_t>(n);
            }
            ::close(ends[1]);
        });
        Result result = Finish(pid, dir_);
        writer.join();
        return result;
    }
    std::vector<std::string> FromStdin(const std::string &stored, const std::string &output) {
        return {"encrypt", "--password-file", pw_, "--stored-path", stored, "-o", output, "-"};
    }
    std::string pw_;
};

// Byte for byte the container of the file itself, whatever the size and
// however standard input stands: a pipe, a file, or on to standard output.
TEST_F(Stdin, GivesTheContainerOfTheFileUnderTheSameStoredPath) {
    const ::mode_t saved = ::umask(022);
    for (const std::size_t size : {0u, 5u, 65536u, 300001u, (1u << 20) + 3}) {
        SCOPED_TRACE(size);
        const std::string bytes = Bytes(size, static_cast<std::uint32_t>(size) + 1);
        WriteAll(dir_ / "data.bin", bytes);
        ASSERT_EQ(Run({"encrypt", "--password-file", pw_, "--keep-original", "-o", "file.noc",
                       "data.bin"})
                      .status,
                  0);
        const std::string container = ReadAll(dir_ / "file.noc");
        const std::string stored = Abs("data.bin");

        Result piped = Piped(FromStdin(stored, "piped.noc"), bytes);
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.err, "");
        EXPECT_TRUE(ReadAll(dir_ / "piped.noc") == container);
        // No identity, no bits to take: its owner's alone.
        EXPECT_EQ(fs::status(dir_ / "piped.noc").permissions(), fs::perms(0600));

        Result redirected = Run(FromStdin(stored, "redirected.noc"), bytes);
        EXPECT_EQ(redirected.status, 0) << redirected.err;
        EXPECT_TRUE(ReadAll(dir_ / "redirected.noc") == container);

        Result through = Piped(FromStdin(stored, "-"), bytes);
        EXPECT_EQ(through.status, 0) << through.err;
        EXPECT_TRUE(through.out == container);

        fs::remove(dir_ / "data.bin");
        Result restored = Run({"decrypt", "--password-file", pw_, "--no-open", "piped.noc"});
        EXPECT_EQ(restored.status, 0) << restored.err;
        EXPECT_TRUE(ReadAll(dir_ / "data.bin") == bytes);
        for (const char *made : {"data.bin", "file.noc", "piped.noc", "redirected.noc"})
            fs::remove(dir_ / made);
    }
    ::umask(saved);
}

// What a file would give and standard input cannot is asked of the
// options, and said when missing; nothing is read or written.
TEST_F(Stdin, WhatStandardInputLacksIsAUsageError) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::string stored = Abs("x.txt");
    const std::vector<Case> cases = {
        {{"encrypt", "--password-file", pw_, "-o", "x.noc", "-"},
         "encrypting standard input needs --stored-path: the container records the path its "
         "file restores to, and standard input has none"},
        {{"encrypt", "--password-file", pw_, "--stored-path", stored, "-"},
         "encrypting standard input needs -o: there is no file name to put .noc after"},
        {{"encrypt", "--password-file", pw_, "--stored-path", stored, "-o", "x.noc",
          "--remove-original", "-"},
         "--remove-original cannot remove standard input"},
        {{"encrypt", "--password-file", "-", "--stored-path", stored, "-o", "x.noc", "-"},
         "standard input cannot hold both the password and the file to encrypt"},
        {{"encrypt", "--password-fd", "0", "--stored-path", stored, "-o", "x.noc", "-"},
         "standard input cannot hold both the password and the file to encrypt"},
        {{"encrypt", "--password-file", pw_, "-r", "-", "pw"},
         "'-' (standard input) is encrypted alone: no other FILE with it"},
        {{"encrypt", "--password-file", pw_, "-o", "-", "pw"},
         "-o - writes to standard output when restoring, or when encrypting standard input "
         "('-')"},
    };
    for (const Case &c : cases) {
        const Result result = Run(c.args, "plain text");
        EXPECT_EQ(result.status, 2) << c.says;
        EXPECT_EQ(result.err, "nocturo-cli: " + c.says + " (try 'nocturo-cli --help')\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"pw"})) << c.says;
    }
}

// A read that fails, a closed standard input and Ctrl-C while waiting for
// bytes each fail the run and leave no container.
TEST_F(Stdin, NoContainerOfWhatCouldNotBeReadWhole) {
    const std::string stored = Abs("x.txt");
    const int folder = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    Invocation unreadable{FromStdin(stored, "x.noc")};
    unreadable.stdinFd = folder;
    Result failed = RunIn(unreadable, dir_);
    ::close(folder);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err,
              "standard input: Unable to read input file: Is a directory. Operation aborted.\n");

    Invocation closed{FromStdin(stored, "x.noc")};
    closed.stdinFd = -1;
    Result none = RunIn(closed, dir_);
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "standard input: Unable to open input file: Bad file descriptor\n");

    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    Invocation waiting{FromStdin(stored, "x.noc")};
    waiting.stdinFd = ends[0];
    const pid_t pid = Start(waiting, dir_);
    ::close(ends[0]);
    const std::string some = Bytes(100000, 9);
    ASSERT_EQ(::write(ends[1], some.data(), some.size()), static_cast<ssize_t>(some.size()));
    // Nothing more comes: the program waits for the rest until Ctrl-C.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    Result interrupted = Finish(pid, dir_);
    ::close(ends[1]);
    EXPECT_EQ(interrupted.status, 130);
    EXPECT_EQ(interrupted.err, "standard input: Unable to read input file: Interrupted system "
                               "call. Operation aborted.\n");
    EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"pw"}));
}

} // namespace
} // namespace clitest
