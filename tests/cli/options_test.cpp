// SPDX-License-Identifier: MIT
// The answer options, the safe answers of a run without a terminal, -o,
// info, several operands, and the usage errors: all through the binary, in
// its own session, with no terminal and no standard input.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.h"

namespace clitest {
namespace {

// Every test starts from a folder that holds a.txt and the password file, which shows up as "pw"
// in the listings. Encrypt and Decrypt supply the password option and the operand, so a test
// states only the options it is about; tests with several operands or another subcommand call Run
// themselves.
class Options : public CliTest {
  protected:
    void SetUp() override {
        // The base goes first: the two lines after it already write into dir_.
        CliTest::SetUp();
        // The 3000 comes back as a literal in the tests that compare the lines of info, so the two
        // must change together.
        data_ = Text(3000, 11);
        WriteAll(dir_ / "a.txt", data_);
        pw_ = PasswordFile("s3cret");
    }
    // The extra arguments land between the password option and the operand, so an option with a
    // value, such as {"-o", "c.noc"}, must bring that value along.
    Result Encrypt(std::vector<std::string> extra, const std::string &file = "a.txt") {
        std::vector<std::string> args{"encrypt", "--password-file", pw_};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(file);
        return Run(args);
    }
    // Since extra goes in before the last operand, it can carry operands of its own: {"--no-open",
    // "junk.noc"} with file "a.txt.noc" decrypts two files in that order.
    Result Decrypt(std::vector<std::string> extra, const std::string &file = "a.txt.noc") {
        std::vector<std::string> args{"decrypt", "--password-file", pw_};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(file);
        return Run(args);
    }
    // a.txt.noc made, a.txt gone.
    void MakeContainer() {
        // The original has to go, because a later restore without --force refuses to replace an
        // existing a.txt. A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_EQ(Encrypt({"--remove-original"}).status, 0);
        ASSERT_FALSE(fs::exists(dir_ / "a.txt"));
    }

    std::string data_;
    std::string pw_;
};

TEST_F(Options, RemoveOrKeepTheOriginal) {
    struct Case {
        std::vector<std::string> options;
        bool originalStays;
    };
    // The order of the rows does not matter, as each round sets up its own input and output.
    for (const Case &c : std::vector<Case>{{{"--remove-original"}, false},
                                           {{"--keep-original"}, true},
                                           {{}, true}}) { // no terminal: keep
        // The round before may have removed a.txt, and a container left from it would make the run
        // stop at an existing output.
        WriteAll(dir_ / "a.txt", data_);
        fs::remove(dir_ / "a.txt.noc");
        Result result = Encrypt(c.options);
        const std::string which = c.options.empty() ? "no option" : c.options[0];
        EXPECT_EQ(result.status, 0) << which << ": " << result.err;
        EXPECT_EQ(result.err, "") << which;
        EXPECT_EQ(fs::exists(dir_ / "a.txt"), c.originalStays) << which;
        // A container is a 4-byte length, the recorded path at two bytes a character, and data as
        // long as the plaintext. A path of 20 characters gives 4 + 40 + 3000 = 3044 bytes.
        EXPECT_EQ(fs::file_size(dir_ / "a.txt.noc"), 4 + 2 * Abs("a.txt").size() + data_.size())
            << which;
    }
}

// A Yes that could not be carried out is said and fails the operand; one
// through a link says where the plaintext went.
TEST_F(Options, RemovalThatDidNotHappenIsAFailure) {
    // Another program has the file open under a lock: it must not go.
    const int holder = ::open((dir_ / "a.txt").c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    // Zeroed as a whole: this kind of lock demands an l_pid of 0, and l_start and l_len of 0 cover
    // the file from its start to its end, however long.
    struct flock lock {};
    // A read lock is enough and is all that a descriptor opened with O_RDONLY may take.
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    // The lock belongs to the open file description, not to the process, and must last until the
    // run is over; hence the close after Encrypt has returned.
    ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &lock), 0);
    Result held = Encrypt({"--remove-original"});
    ::close(holder);
    // Encryption itself went through, so both files are there afterwards; the status tells only of
    // the removal that was asked for and not done.
    EXPECT_EQ(held.status, 1);
    EXPECT_EQ(held.err, "a.txt: Unable to remove original file: Device or resource busy.\n");
    // Compared inside EXPECT_TRUE, so a mismatch does not print 3000 bytes twice.
    EXPECT_TRUE(ReadAll(dir_ / "a.txt") == data_);
    EXPECT_TRUE(fs::exists(dir_ / "a.txt.noc"));

    fs::create_directory(dir_ / "real");
    fs::rename(dir_ / "a.txt", dir_ / "real" / "a.txt");
    // The target is relative to the folder of the link, so it resolves to real/a.txt under dir_.
    // The container takes its name from the link, not from the file behind it.
    fs::create_symlink("real/a.txt", dir_ / "link");
    Result linked = Encrypt({"--remove-original"}, "link");
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(linked.err, "link: The original file was reached through a link. The file and the "
                          "link were both removed.\n");
    EXPECT_FALSE(fs::exists(dir_ / "real" / "a.txt"));
    EXPECT_FALSE(fs::is_symlink(dir_ / "link"));
    EXPECT_TRUE(fs::exists(dir_ / "link.noc"));

    // Other hard links keep the plaintext: the name goes, the Yes fails.
    fs::remove(dir_ / "a.txt.noc");
    // The linked run removed the plaintext, so it is written anew before it gets its extra names.
    WriteAll(dir_ / "a.txt", data_);
    // Two more names bring the link count to 3. The message counts the others, 3 - 1 = 2, and
    // b.txt still reads as the plaintext once a.txt is gone.
    fs::create_hard_link(dir_ / "a.txt", dir_ / "b.txt");
    fs::create_hard_link(dir_ / "a.txt", dir_ / "c.txt");
    Result multiply = Encrypt({"--remove-original"});
    EXPECT_EQ(multiply.status, 1);
    EXPECT_EQ(multiply.err, "a.txt: The original file has 2 other links. Its name was removed, but "
                            "its contents are still reachable through them.\n");
    EXPECT_FALSE(fs::exists(dir_ / "a.txt"));
    EXPECT_TRUE(ReadAll(dir_ / "b.txt") == data_);
    EXPECT_TRUE(fs::exists(dir_ / "a.txt.noc"));
}

// With standard output closed, "-o -" has nowhere to write: a failure,
// never a success that wrote into nothing.
TEST_F(Options, RestoringToAClosedStandardOutputFails) {
    MakeContainer();
    // Forked by hand, because descriptor 1 has to be closed in the child between fork and exec;
    // standard error goes to a file that the test reads afterwards.
    const pid_t child = ::fork();
    if (child == 0) {
        ExecLine line;
        PrepareExec(line, {"decrypt", "--password-file", pw_, "-o", "-", "a.txt.noc"}, {});
        // Opened while descriptor 1 is still in use. After the close, open would hand out the
        // lowest free number, 1, and the program would find a standard output after all.
        const int err = ::open((dir_ / ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Each step runs only if the one before it worked. Any failure, that of execve included,
        // ends in _exit(127), which the check for status 1 below reports; _exit also keeps the
        // child from running the test program's own exit handlers.
        if (err >= 0 && ::dup2(err, 2) == 2 && ::chdir(dir_.c_str()) == 0 && ::close(1) == 0)
            ::execve(line.argv[0], line.argv.data(), line.envp.data());
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Only a normal exit has a status to read; a death by signal stops the test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadAll(dir_ / ".err"),
              "a.txt.noc: Unable to open output file: Bad file descriptor.\n");
}

// A Linux name that is no UTF-8 is encrypted and restored byte for byte;
// what is printed of such a name, or of a stored path made to move the
// cursor, is escaped, and the file is restored under its real name.
TEST_F(Options, NamesThatAreNoTextRoundTripAndPrintEscaped) {
    const std::string odd = "bad\xFFname";
    WriteAll(dir_ / odd, data_);
    ASSERT_EQ(Encrypt({"--remove-original"}, odd).status, 0);
    ASSERT_TRUE(fs::exists(dir_ / (odd + ".noc")));
    Result restored = Decrypt({"--no-open"}, odd + ".noc");
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_TRUE(ReadAll(dir_ / odd) == data_);
    // Built by appending: GCC 12 at -O3 misreads a literal put in front.
    std::string expected = "'";
    expected += Abs("bad");
    expected += "'$'\\377''name'\n";
    EXPECT_EQ(restored.out, expected);

    const std::string sly = Abs("x") + "\r" + Abs("y") + "\x1B[K";
    std::string header;
    header += static_cast<char>(sly.size());
    header += std::string(3, '\0');
    for (const char c : sly) {
        header += c;
        header += '\0';
    }
    WriteAll(dir_ / "sly.noc", header);
    Result info = Run({"info", "sly.noc"});
    EXPECT_EQ(info.out.find('\r'), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find('\x1B'), std::string::npos) << info.out;
    std::string escaped = "'";
    escaped += Abs("x");
    escaped += "'$'\\r''";
    escaped += Abs("y");
    escaped += "'$'\\033''[K'";
    EXPECT_NE(info.out.find(escaped), std::string::npos) << info.out;

    // A name that a right-to-left override would show as "evilexe.txt":
    // the operand and both paths print with the override escaped.
    const std::string turned = "evil\xE2\x80\xAEtxt.exe";
    WriteAll(dir_ / turned, data_);
    ASSERT_EQ(Encrypt({"--keep-original"}, turned).status, 0);
    Result turnedInfo = Run({"info", turned + ".noc"});
    EXPECT_EQ(turnedInfo.status, 0) << turnedInfo.err;
    const std::string override = "'$'\\342\\200\\256''";
    std::string path = "'";
    path += Abs("evil");
    path += override;
    path += "txt.exe'";
    std::string line = "'evil";
    line += override;
    line += "txt.exe.noc': ";
    line += path;
    line += " -> ";
    line += path;
    line += " (3000 bytes)\n";
    EXPECT_EQ(turnedInfo.out, line);

    // Every other line that names an operand escapes it too.
    const std::string trap = "gone\x1B[2J";
    struct Case {
        std::vector<std::string> args;
        std::string line; // on standard output, else on standard error
        std::string err;
    };
    for (const Case &c : std::vector<Case>{
             {{"verify", "--password-file", pw_, odd + ".noc"}, "'bad'$'\\377''name.noc': ", ""},
             {{"verify", "--password-file", pw_, trap}, "", "'gone'$'\\033''[2J': "},
             {{"info", trap}, "", "'gone'$'\\033''[2J': "},
             {{"encrypt", "-r", "--password-file", pw_, trap}, "", "'gone'$'\\033''[2J': "}}) {
        const Result result = Run(c.args);
        EXPECT_EQ(result.out.find('\x1B'), std::string::npos) << result.out;
        EXPECT_EQ(result.err.find('\x1B'), std::string::npos) << result.err;
        if (!c.line.empty()) {
            EXPECT_NE(result.out.find(c.line), std::string::npos) << result.out;
        }
        if (!c.err.empty()) {
            EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
        }
    }
}

TEST_F(Options, OpenTheRestoredFileOrNot) {
    MakeContainer();
    struct Case {
        std::vector<std::string> options;
        int openerStatus;
        int expectedStatus;
        bool opened;
    };
    for (const Case &c : std::vector<Case>{{{"--open"}, 0, 0, true},
                                           {{"--open"}, 3, 1, true},
                                           {{"--no-open"}, 0, 0, false},
                                           {{}, 0, 0, false}}) { // no terminal: do not open
        // Both are left by the round before: a.txt would make the restore refuse, and "opened"
        // would pass for a launch in this round.
        fs::remove(dir_ / "a.txt");
        fs::remove(dir_ / "opened");
        Invocation invocation;
        invocation.args = {"decrypt", "--password-file", pw_};
        invocation.args.insert(invocation.args.end(), c.options.begin(), c.options.end());
        invocation.args.push_back("a.txt.noc");
        // Put ahead in the search path, so the fake is started in place of a real opener. It is
        // there in every round, so a launch that should not happen leaves its trace too.
        invocation.pathFront = {FakeOpener(c.openerStatus)};
        Result result = Run(invocation);
        const std::string which =
            (c.options.empty() ? "no option" : c.options[0]) + " " + std::to_string(c.openerStatus);
        EXPECT_EQ(result.status, c.expectedStatus) << which << ": " << result.err;
        EXPECT_TRUE(ReadAll(dir_ / "a.txt") == data_) << which;
        if (c.opened) {
            // The opener is handed the absolute path, although the operand was relative.
            EXPECT_EQ(ReadAll(dir_ / "opened"), Abs("a.txt") + "\n") << which;
        } else {
            EXPECT_FALSE(fs::exists(dir_ / "opened")) << which;
        }
        if (c.expectedStatus != 0) {
            EXPECT_EQ(result.err, "a.txt.noc: An error occured while launching default viewer\n");
        }
    }
}

TEST_F(Options, ExistingOutputIsReplacedOnlyWithForce) {
    // Encrypting over a container, then restoring over a file.
    WriteAll(dir_ / "a.txt.noc", "old container");
    Result refused = Encrypt({"--keep-original"});
    EXPECT_EQ(refused.status, 1);
    // The line names the file that is there, and how to replace it.
    EXPECT_EQ(refused.err, "a.txt: A file with this name already exists: " + Abs("a.txt.noc") +
                               ". Chose another name or confirm its destruction. -f (--force) "
                               "replaces it.\na.txt: Operation aborted\n");
    EXPECT_EQ(ReadAll(dir_ / "a.txt.noc"), "old container");

    // What -f cannot replace either is named too, and said to be beyond it.
    const std::string beyond =
        "a.txt: Unable to open output file: File exists.\na.txt: " + Abs("a.txt.noc") +
        " exists; -f replaces only a regular file that may be written and "
        "that no other job has open\n";
    fs::permissions(dir_ / "a.txt.noc", fs::perms::owner_read);
    for (const std::vector<std::string> &extra :
         {std::vector<std::string>{"--keep-original"}, {"--keep-original", "-f"}}) {
        Result readOnly = Encrypt(extra);
        EXPECT_EQ(readOnly.status, 1);
        EXPECT_EQ(readOnly.err, beyond) << extra.size();
    }
    fs::permissions(dir_ / "a.txt.noc", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(dir_ / "b.txt.noc");
    WriteAll(dir_ / "b.txt", data_);
    Result folder = Encrypt({"--keep-original", "-f"}, "b.txt");
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err,
              "b.txt: Unable to open output file: File exists.\nb.txt: " + Abs("b.txt.noc") +
                  " exists; -f replaces only a regular file that may be written and "
                  "that no other job has open\n");
    EXPECT_EQ(ReadAll(dir_ / "a.txt.noc"), "old container");

    Result forced = Encrypt({"--keep-original", "-f"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(forced.err, ""); // consented in advance: nothing to announce
    EXPECT_EQ(fs::file_size(dir_ / "a.txt.noc"), 4 + 2 * Abs("a.txt").size() + data_.size());

    WriteAll(dir_ / "a.txt", "newer work");
    refused = Decrypt({});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(ReadAll(dir_ / "a.txt"), "newer work");

    Result quiet = Decrypt({"--force", "-q"});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, ""); // consented: no error to report
    EXPECT_EQ(quiet.out, "");
    EXPECT_TRUE(ReadAll(dir_ / "a.txt") == data_);
}

TEST_F(Options, OutputNameInBothDirections) {
    // Encrypting: the container goes where -o says; it records the input.
    Result encrypted = Encrypt({"-o", "sub/../named.noc", "--keep-original"});
    // The system looks up sub before it applies "..", so the name fails while sub is missing, even
    // though it would shorten to named.noc. Success here would mean the path had been tidied as
    // text.
    EXPECT_EQ(encrypted.status, 1) << "no folder sub: " << encrypted.err;
    fs::create_directory(dir_ / "sub");
    encrypted = Encrypt({"-o", "sub/named.noc", "--keep-original"});
    ASSERT_EQ(encrypted.status, 0) << encrypted.err;
    EXPECT_FALSE(fs::exists(dir_ / "a.txt.noc"));
    Result info = Run({"info", "sub/named.noc"});
    // The container lies in sub, but both paths are those of a.txt: neither -o nor the container's
    // own folder enters the record.
    EXPECT_EQ(info.out,
              "sub/named.noc: " + Abs("a.txt") + " -> " + Abs("a.txt") + " (3000 bytes)\n");

    // Restoring: to -o, not to the recorded path.
    fs::remove(dir_ / "a.txt");
    Result restored = Decrypt({"-o", "sub/copy.txt"}, "sub/named.noc");
    ASSERT_EQ(restored.status, 0) << restored.err;
    // The path is printed in absolute form, though -o gave a relative one.
    EXPECT_EQ(restored.out, Abs("sub/copy.txt") + "\n");
    EXPECT_TRUE(ReadAll(dir_ / "sub" / "copy.txt") == data_);
    EXPECT_FALSE(fs::exists(dir_ / "a.txt"));

    // Restoring to standard output: nothing else is written or printed.
    Result piped = Decrypt({"-o", "-"}, "sub/named.noc");
    ASSERT_EQ(piped.status, 0) << piped.err;
    // The output has to equal the plaintext with no byte more; the path line printed for a restore
    // to a file would spoil it for the next program in a pipe.
    EXPECT_TRUE(piped.out == data_);
    EXPECT_EQ(piped.err, "");
    EXPECT_FALSE(fs::exists(dir_ / "a.txt"));
}

TEST_F(Options, InfoReadsHeadersWithoutPassword) {
    MakeContainer();
    // The length says 6 characters, which is 12 bytes, and only 2 follow. The size is passed along
    // because the literal holds zero bytes, at the first of which a plain conversion would stop.
    WriteAll(dir_ / "short.noc", std::string("\x06\x00\x00\x00\x5C\x00", 6)); // cut in the path
    // The bytes 00 01 00 00 are 256 with the low byte first. Such a path takes 512 bytes and 600
    // are there, so running out of bytes is not what gets this file refused.
    WriteAll(dir_ / "long.noc", std::string("\x00\x01\x00\x00", 4) + std::string(600, 'x'));
    WriteAll(dir_ / "empty.noc", "");
    // The good container stands first and last: its line must come twice, so the failures between
    // do not end the run and a repeated operand is not dropped.
    Result result = Run(
        {"info", "a.txt.noc", "short.noc", "missing.noc", "long.noc", "empty.noc", "a.txt.noc"});
    EXPECT_EQ(result.status, 1);
    const std::string line =
        "a.txt.noc: " + Abs("a.txt") + " -> " + Abs("a.txt") + " (3000 bytes)\n";
    EXPECT_EQ(result.out, line + line);
    EXPECT_EQ(result.err, "short.noc: Invalid encrypted file\n"
                          "missing.noc: Unable to open input file: No such file or directory\n"
                          "long.noc: Invalid encrypted file\n"
                          "empty.noc: Invalid encrypted file\n");
}

TEST_F(Options, OneFailingOperandDoesNotStopTheOthers) {
    WriteAll(dir_ / "b.txt", "bee");
    // The missing file stands in the middle, so b.txt shows that the run went on after the
    // failure.
    Result encrypted = Run(
        {"encrypt", "--password-file", pw_, "--remove-original", "a.txt", "missing.txt", "b.txt"});
    EXPECT_EQ(encrypted.status, 1);
    EXPECT_EQ(encrypted.err, "missing.txt: Unable to open input file: No such file or directory\n");
    EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"a.txt.noc", "b.txt.noc", "pw"}));

    // Now the last operand fails, on an output that exists. The path of the restored a.txt is
    // still printed, and b.txt is left alone.
    WriteAll(dir_ / "b.txt", "in the way");
    Result restored = Run({"decrypt", "--password-file", pw_, "a.txt.noc", "b.txt.noc"});
    EXPECT_EQ(restored.status, 1);
    EXPECT_EQ(restored.out, Abs("a.txt") + "\n");
    EXPECT_TRUE(ReadAll(dir_ / "a.txt") == data_);
    EXPECT_EQ(ReadAll(dir_ / "b.txt"), "in the way");
}

// A failure the system explains says why after the job's words; a file
// that is merely no container is told as the job tells it, nothing after.
TEST_F(Options, FailuresNameTheSystemsReason) {
    // Made while everything is still accessible; the case that restores into "sealed" needs a good
    // container, so that only the folder can fail it.
    ASSERT_EQ(Encrypt({"--keep-original", "-o", "c.noc"}).status, 0);
    // The runs may be nobody's (see unprivileged): they must reach the folder.
    fs::permissions(dir_, fs::perms(0755));
    WriteAll(dir_ / "locked.txt", "secret");
    fs::permissions(dir_ / "locked.txt", fs::perms::none);
    fs::create_directory(dir_ / "sealed");
    // The folder can be entered and listed, but nothing can be created in it.
    fs::permissions(dir_ / "sealed", fs::perms(0555));
    WriteAll(dir_ / "junk.noc", "not a container at all");
    // The length claims 9 characters, 18 bytes, and a single character follows.
    WriteAll(dir_ / "short.noc", std::string("\x09\0\0\0/\0", 6));
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string err;
    };
    // The messages are compared whole, since they differ in small ways: those on input files end
    // without a full stop, those on output files with one.
    std::vector<Case> cases = {
        {"missing input",
         {"encrypt", "--password-file", pw_, "missing.txt"},
         "missing.txt: Unable to open input file: No such file or directory\n"},
        {"unreadable input",
         {"encrypt", "--password-file", pw_, "locked.txt"},
         "locked.txt: Unable to open input file: Permission denied\n"},
        {"output folder not writable",
         {"encrypt", "--password-file", pw_, "-o", "sealed/a.txt.noc", "a.txt"},
         "a.txt: Unable to open output file: Permission denied.\n"},
        {"restoring into a folder not writable",
         {"decrypt", "--password-file", pw_, "-C", "sealed", "c.noc"},
         "c.noc: Unable to open output file: Permission denied.\n"},
        {"not a container",
         {"decrypt", "--password-file", pw_, "junk.noc"},
         "junk.noc: Invalid encrypted file. Operation aborted.\n"},
        {"shorter than its header",
         {"decrypt", "--password-file", pw_, "short.noc"},
         "short.noc: Invalid encrypted file. Operation aborted.\n"},
    };
    // info and verify print their own lines, which read as the jobs' do.
    const struct {
        const char *name;
        std::string operand;
        std::string err;
    } operands[] = {
        {"missing", "missing.noc",
         "missing.noc: Unable to open input file: No such file or directory\n"},
        {"unreadable", "locked.txt", "locked.txt: Unable to open input file: Permission denied\n"},
        {"a folder", "sealed", "sealed: Unable to open input file: Is a directory\n"},
        {"not a container", "junk.noc", "junk.noc: Invalid encrypted file\n"},
    };
    // Each operand is tried with info and with verify and must give the same message. That adds 8
    // cases to the 6 above, 14 runs in all.
    for (const auto &o : operands) {
        cases.push_back({o.name, {"info", o.operand}, o.err});
        cases.push_back({o.name, {"verify", "--password-file", pw_, o.operand}, o.err});
    }
    for (const Case &c : cases) {
        Invocation invocation{c.args};
        // Root passes over permission bits: run as root, the program would read locked.txt and
        // write into sealed, and those cases would not fail.
        invocation.unprivileged = true;
        Result result = Run(invocation);
        EXPECT_EQ(result.status, 1) << c.name << " " << c.args[0];
        EXPECT_EQ(result.err, c.err) << c.name << " " << c.args[0];
        EXPECT_EQ(result.out, "") << c.name << " " << c.args[0];
    }
    // Besides the missing output, this rules out a temporary file left behind by the failed runs.
    EXPECT_TRUE(fs::is_empty(dir_ / "sealed"));
    fs::permissions(dir_ / "sealed", fs::perms::owner_all);
}

// Nothing that tells a file is no container needs the password: such a file
// is refused before one is asked for or read, as its job would refuse it.
TEST_F(Options, WhatCannotBeRestoredIsRefusedBeforeThePassword) {
    // Two bytes, fewer than the 4 of the length field alone.
    WriteAll(dir_ / "junk.noc", "xy");
    const std::string junk = "junk.noc: Invalid encrypted file. Operation aborted.\n";
    // No such password file: it is not needed at all.
    Result alone = Run({"decrypt", "--password-file", "nope", "junk.noc", "missing.noc"});
    // A password file that cannot be read gives status 2, as the next run shows. The 1 here thus
    // proves that "nope" was never needed.
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.err,
              junk + "missing.noc: Unable to open input file: No such file or directory\n");

    // Those before the first usable container; from there on the password
    // is needed, and each job refuses its own in its turn.
    MakeContainer();
    // With a.txt.noc among the operands the password is wanted, and the run ends there with 2. The
    // refusal of junk.noc has been printed by then.
    Result unread = Run({"decrypt", "--password-file", "nope", "junk.noc", "a.txt.noc"});
    EXPECT_EQ(unread.status, 2);
    EXPECT_EQ(unread.err, junk + "nocturo-cli: cannot read the password from nope (try "
                                 "'nocturo-cli --help')\n");
    EXPECT_FALSE(fs::exists(dir_ / "a.txt"));
    // junk.noc is given before and after the good container. The first is refused ahead of the
    // password, the second when its turn comes, so the same line appears twice, and a.txt is
    // restored in between.
    Result mixed = Decrypt({"--no-open", "junk.noc", "a.txt.noc"}, "junk.noc");
    EXPECT_EQ(mixed.status, 1);
    EXPECT_EQ(mixed.err, junk + junk);
    EXPECT_EQ(mixed.out, Abs("a.txt") + "\n");
    EXPECT_TRUE(ReadAll(dir_ / "a.txt") == data_);
}

// An empty password counts as giving up, status 1; one that cannot be read or used is an error in
// the call, status 2.
TEST_F(Options, EmptyOrUnusablePasswords) {
    struct Case {
        const char *name;
        Invocation invocation;
        int status;
        std::string err;
    };
    WriteAll(dir_ / "empty", "\n");
    // In UTF-8 the byte E9 opens a sequence of three, and the t after it cannot continue one.
    WriteAll(dir_ / "latin1", "\xE9t\xE9\n");
    ASSERT_EQ(Encrypt({"--keep-original", "-o", "c.noc"}).status, 0);
    // An empty err leaves the message unchecked. /dev/zero never ends and never has a line end, so
    // without the limit of 4096 bytes the read would go on for ever.
    const std::vector<Case> cases = {
        {"empty file",
         {{"encrypt", "--password-file", "empty", "a.txt"}},
         1,
         "nocturo-cli: Operation aborted.\n"},
        {"empty stdin",
         {{"decrypt", "--password-file", "-", "c.noc"}, ""},
         1,
         "nocturo-cli: Operation aborted.\n"},
        {"not UTF-8", {{"encrypt", "--password-file", "latin1", "a.txt"}}, 2, ""},
        {"no such file", {{"encrypt", "--password-file", "nope", "a.txt"}}, 2, ""},
        {"closed descriptor", {{"encrypt", "--password-fd", "9", "a.txt"}}, 2, ""},
        {"no line end in sight",
         {{"encrypt", "--password-file", "/dev/zero", "a.txt"}},
         2,
         "nocturo-cli: the first line of /dev/zero is longer than 4096 bytes (try 'nocturo-cli "
         "--help')\n"},
    };
    for (const Case &c : cases) {
        Result result = Run(c.invocation);
        EXPECT_EQ(result.status, c.status) << c.name << ": " << result.err;
        if (!c.err.empty()) {
            EXPECT_EQ(result.err, c.err) << c.name;
        }
        // The same five files after every case: no run has left a container, a restored file or a
        // remnant of one.
        EXPECT_EQ(Listing(dir_),
                  (std::vector<std::string>{"a.txt", "c.noc", "empty", "latin1", "pw"}))
            << c.name;
    }
}

TEST_F(Options, UsageErrorsDoNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"shred", "a.txt"},
        {"encrypt", "--password-file", "pw"},
        {"encrypt", "--password-file", "pw", "-o", "x.noc", "a.txt", "pw"},
        {"encrypt", "--password-file", "pw", "-o", "-", "a.txt"},
        {"decrypt", "--password-file", "pw", "-o", "-", "--open", "a.txt"},
        {"encrypt", "--password-file", "pw", "--password-fd", "0", "a.txt"},
        {"encrypt", "--password-file", "pw", "--remove-original", "--keep-original", "a.txt"},
        // An empty value after '=' would take the next argument for its own.
        {"encrypt", "--password-file", "pw", "--stored-path=", "--keep-original", "a.txt"},
        {"decrypt", "--password-file=", "pw", "a.txt"},
        {"decrypt", "--password-file", "pw", "--open", "--no-open", "a.txt"},
        {"encrypt", "--password-file", "pw", "--open", "a.txt"},
        {"decrypt", "--password-file", "pw", "--remove-original", "a.txt"},
        {"encrypt", "--password-fd", "-1", "a.txt"},
        {"encrypt", "--password-fd", "three", "a.txt"},
        {"encrypt", "--password", "s3cret", "a.txt"},
        {"info", "--password-file", "pw", "a.txt"},
        {"encrypt", "--password-file", "pw", "-j", "0", "a.txt"},
        {"decrypt", "--password-file", "pw", "--jobs", "many", "a.txt"},
        {"info", "-j", "2", "a.txt"},
        {"encrypt", "a.txt"}, // no terminal to ask on
        {"decrypt", "a.txt.noc"},
    };
    for (const auto &args : cases) {
        std::string which;
        for (const std::string &arg : args)
            which += arg + " ";
        Result result = Run(args);
        EXPECT_EQ(result.status, 2) << which << ": " << result.err;
        EXPECT_EQ(result.out, "") << which;
        // One line, naming the program and where to look.
        EXPECT_EQ(result.err.rfind("nocturo-cli: ", 0), 0u) << which << ": " << result.err;
        EXPECT_NE(result.err.find("--help"), std::string::npos) << which;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << which;
        EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"a.txt", "pw"})) << which;
    }
}

// A slip in a subcommand or an option is named with what was likely meant;
// a word near nothing gets the list instead. Still a usage error.
TEST_F(Options, MisspeltNamesAreAnsweredWithTheNearest) {
    struct Case {
        std::vector<std::string> args;
        std::string said; // between "nocturo-cli: " and " (try ..."
    };
    const std::string all = "encrypt, decrypt, verify, info or recover";
    const std::vector<Case> cases = {
        {{}, "a subcommand is required: " + all},
        {{"decrpyt", "a.txt.noc"}, "'decrpyt' is not a subcommand; did you mean 'decrypt'?"},
        {{"encryt", "a.txt"}, "'encryt' is not a subcommand; did you mean 'encrypt'?"},
        {{"verfy"}, "'verfy' is not a subcommand; did you mean 'verify'?"},
        {{"Info", "a.txt.noc"}, "'Info' is not a subcommand; did you mean 'info'?"},
        {{"enc", "a.txt"}, "'enc' is not a subcommand; did you mean 'encrypt'?"},
        {{"shred", "a.txt"}, "'shred' is not a subcommand: " + all},
        {{"de", "a.txt"}, "'de' is not a subcommand; did you mean 'decrypt'?"},
        {{"x", "a.txt"}, "'x' is not a subcommand: " + all},
        {{"encrypt", "--password-file", "pw", "--forse", "a.txt"},
         "The following argument was not expected: --forse; did you mean '--force'?"},
        {{"decrypt", "--password-file", "pw", "--recurse", "a.txt"},
         "The following argument was not expected: --recurse; did you mean '--recursive'?"},
        {{"encrypt", "--password-file", "pw", "--stored-paht=x", "a.txt"},
         "The following argument was not expected: --stored-paht=x; did you mean "
         "'--stored-path'?"},
        // Only the subcommand's own options are offered.
        {{"info", "--no-chek", "a.txt"}, "The following argument was not expected: --no-chek"},
        {{"encrypt", "--password-file", "pw", "--zzzzzz", "a.txt"},
         "The following argument was not expected: --zzzzzz"},
    };
    for (const Case &c : cases) {
        const Result result = Run(c.args);
        const std::string which = c.args.empty() ? "(nothing)" : c.args[0];
        EXPECT_EQ(result.status, 2) << which;
        EXPECT_EQ(result.err, "nocturo-cli: " + c.said + " (try 'nocturo-cli --help')\n") << which;
        EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"a.txt", "pw"})) << which;
    }
}

// Refused by the option's own check, an empty value as well: CLI11 reads
// one as 0.
TEST_F(Options, CodePagesOutsideTheOfferedOnesAreRefusedByTheOption) {
    for (const std::string page : {"65001", "0", ""}) {
        Result result = Run({"encrypt", "--codepage", page, "--password-file", pw_, "a.txt"});
        EXPECT_EQ(result.status, 2) << "'" << page << "'";
        // The option's name in the prefix shows which check refused the value; status 2 alone
        // would fit any other usage error.
        EXPECT_EQ(result.err.rfind("nocturo-cli: --codepage: ", 0), 0u)
            << "'" << page << "': " << result.err;
        EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"a.txt", "pw"})) << "'" << page << "'";
    }
}

TEST_F(Options, HelpAndVersion) {
    Result help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char *word : {"encrypt", "decrypt", "info"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    Result encryptHelp = Run({"encrypt", "--help"});
    EXPECT_EQ(encryptHelp.status, 0);
    EXPECT_NE(encryptHelp.out.find("--remove-original"), std::string::npos);
    Result version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("nocturo-cli ", 0), 0u) << version.out;
    // The licence under it, as the window prints it, ending in one newline.
    EXPECT_NE(version.out.find("\nLicense MIT: <"), std::string::npos) << version.out;
    const std::string last = "\nThere is NO WARRANTY, to the extent permitted by law.\n";
    EXPECT_EQ(version.out.size() - version.out.rfind(last), last.size()) << version.out;
}

} // namespace
} // namespace clitest
