// SPDX-License-Identifier: MIT
// The terminal backend in this process: the password's conversion and
// reading, the stdout shim, and how the Ui tells success from what the job
// showed.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "harness.h"
#include "nocturo/posix.h"
#include "nocturo/term.h"

namespace clitest {
namespace {

using plat::term::PasswordResult;

// Owns both ends of a pipe, so a test can feed the code under test or collect what it writes. An
// end holding -1 counts as closed, which lets a test give one up early without the destructor
// closing that number again.
struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int ends[2];
        // O_CLOEXEC keeps the ends out of any program this process executes; a copy of the writing
        // end held there would stop a reader from seeing the end of the input.
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        read = ends[0];
        write = ends[1];
    }
    // The reading end is checked because a test may have closed it and stored -1, as
    // ClosedReaderIsAFailedWriteNotADeath does.
    ~Pipe() {
        CloseWrite();
        if (read >= 0)
            ::close(read);
    }
    // May be called repeatedly: Drain calls it, then the destructor does. Without the -1 the
    // second call would close a descriptor number that may belong to something else by then.
    void CloseWrite() {
        if (write >= 0)
            ::close(write);
        write = -1;
    }
    // Returns what is still in the pipe. The writing end is closed first, since read reports the
    // end only once no writer is left and would otherwise wait forever. Nothing reads while the
    // code under test writes, so its output has to fit in the pipe's buffer.
    std::string Drain() {
        CloseWrite();
        std::string all;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(read, buffer, sizeof buffer)) > 0)
            all.append(buffer, static_cast<std::size_t>(n));
        return all;
    }
};

// Takes a password buffer up to its first zero byte, so the buffer has to be terminated. Bytes
// after that zero need a check of their own.
std::string Text(const char *text) {
    return std::string(text);
}

TEST(PasswordConversion, AsTheDialogConverts) {
    struct Case {
        const char *name;
        std::string utf8;
        PasswordResult status;
        std::string expected;
    };
    const std::string a126(126, 'a');
    const std::vector<Case> cases = {
        {"empty", "", PasswordResult::Ok, ""},
        {"ASCII", "Pass word", PasswordResult::Ok, "Pass word"},
        {"accents", "\xC3\xA9t\xC3\xA9", PasswordResult::Ok, "\xE9t\xE9"},
        {"euro and oe from 0x80-0x9F", "\xE2\x82\xAC\xC5\x93", PasswordResult::Ok, "\x80\x9C"},
        {"not in the code page", "\xE6\x97\xA5\xE6\x9C\xAC", PasswordResult::Ok, "??"},
        {"beyond the BMP is one character", "x\xF0\x9F\x98\x80y", PasswordResult::Ok, "x?y"},
        {"cut at 127 characters", std::string(200, 'b'), PasswordResult::Ok, std::string(127, 'b')},
        {"cut inside a pair", a126 + "\xF0\x9F\x98\x80z", PasswordResult::Ok, a126 + "?"},
        {"not read past the cut", std::string(127, 'c') + "\xFF", PasswordResult::Ok,
         std::string(127, 'c')},
        {"truncated sequence", "ab\xC3", PasswordResult::NotUtf8, ""},
        {"overlong", "\xC0\xAF", PasswordResult::NotUtf8, ""},
        {"encoded surrogate", "\xED\xA0\x80", PasswordResult::NotUtf8, ""},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", PasswordResult::NotUtf8, ""},
        {"Latin-1 byte", "\xE9t\xE9", PasswordResult::NotUtf8, ""},
        {"zero character", std::string("a\0b", 3), PasswordResult::NotUtf8, ""},
    };
    for (const Case &c : cases) {
        char text[plat::term::kPasswordCopy];
        std::fill(std::begin(text), std::end(text), 'X');
        EXPECT_EQ(plat::term::PasswordFromUtf8(c.utf8.data(), c.utf8.size(), text), c.status)
            << c.name;
        EXPECT_EQ(Text(text), c.expected) << c.name;
        // Nothing of an earlier content, and the window's last byte, zero.
        for (std::size_t i = c.expected.size(); i < sizeof text; ++i)
            ASSERT_EQ(text[i], 0) << c.name << " at " << i;
    }
}

// A path reaches the terminal as ls shows it: untouched while it holds
// nothing a terminal acts on, quoted with its control characters and stray
// bytes escaped otherwise, so a stored path cannot fake a line. Characters
// that are invisible or turn the text around are escaped too, so that
// "evil\u202Etxt.exe" cannot pass for "evilexe.txt".
TEST(PrintablePaths, EscapedAsLsQuotesThem) {
    const struct {
        std::u16string_view path;
        const char *shown;
    } rows[] = {
        {u"/home/r\u00E9sum\u00E9 \u20AC.txt", "/home/r\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC.txt"},
        {u"it's here", "it's here"},
        {u"a\x1B[2Jb", "'a'$'\\033''[2Jb'"},
        {u"ok\r/etc/passwd\n", "'ok'$'\\r''/etc/passwd'$'\\n'"},
        {u"x\n\ny", "'x'$'\\n\\n''y'"},
        {u"i'j\n", "'i'\\''j'$'\\n'"},
        {u"k\x7Fl", "'k'$'\\177''l'"},
        {u"m\u0085n", "'m'$'\\302\\205''n'"},
        {u"bad\xDCFFname", "'bad'$'\\377''name'"},
        {u"lone\xD800", "'lone'$'\\355\\240\\200'"},
        {u"evil\u202Etxt.exe", "'evil'$'\\342\\200\\256''txt.exe'"},
        {u"a\u200Bb\u200Fc", "'a'$'\\342\\200\\213''b'$'\\342\\200\\217''c'"},
        {u"\u202A\u202Bd", "$'\\342\\200\\252\\342\\200\\253''d'"},
        {u"e\u2066f\u2069", "'e'$'\\342\\201\\246''f'$'\\342\\201\\251'"},
        {u"\uFEFFbom", "$'\\357\\273\\277''bom'"},
        {u"g\u061Ch", "'g'$'\\330\\234''h'"},
        // Their neighbours are printed as they are.
        {u"\u200A\u2010\u202F\u2065\u2070\uFEFE",
         "\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xB0\xEF\xBB\xBE"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(plat::term::Printable(row.path), row.shown);
    EXPECT_EQ(plat::term::PrintableBytes("bad\xFFname"), "'bad'$'\\377''name'");
}

TEST(PasswordReading, FirstLineOnlyAndNothingMore) {
    struct Case {
        std::string input;
        PasswordResult status;
        std::string password;
        std::string left;
    };
    const std::string limit(plat::term::kPasswordLineLimit, 'q');
    const std::vector<Case> cases = {
        {"pw\nnext line\n", PasswordResult::Ok, "pw", "next line\n"},
        {"pw\r\nnext", PasswordResult::Ok, "pw", "next"},
        {"p\rw\n", PasswordResult::Ok, "p\rw", ""},
        {"pw\r", PasswordResult::Ok, "pw", ""},
        {"no line end", PasswordResult::Ok, "no line end", ""},
        {"\n", PasswordResult::Ok, "", ""},
        {std::string(1000, 'q') + "\r\nafter", PasswordResult::Ok, std::string(127, 'q'), "after"},
        // An editor's byte-order mark is no part of the password; a second
        // one, inside the text, is.
        {"\xEF\xBB\xBFpw\n", PasswordResult::Ok, "pw", ""},
        {"\xEF\xBB\xBF\n", PasswordResult::Ok, "", ""},
        {"p\xEF\xBB\xBFw\n", PasswordResult::Ok, "p?w", ""},
        {limit + "\nafter", PasswordResult::Ok, std::string(127, 'q'), "after"},
        {limit + "q\nafter", PasswordResult::TooLong, "", "\nafter"},
    };
    for (const Case &c : cases) {
        Pipe pipe;
        ASSERT_EQ(::write(pipe.write, c.input.data(), c.input.size()),
                  static_cast<ssize_t>(c.input.size()));
        pipe.CloseWrite();
        char text[plat::term::kPasswordCopy] = {};
        EXPECT_EQ(plat::term::ReadPasswordFromDescriptor(pipe.read, text), c.status) << c.input;
        EXPECT_EQ(Text(text), c.password) << c.input;
        EXPECT_EQ(pipe.Drain(), c.left) << c.input;
    }
    char text[plat::term::kPasswordCopy];
    EXPECT_EQ(plat::term::ReadPasswordFromDescriptor(-1, text), PasswordResult::ReadFailed);
    // A source that never ends a line ends the read all the same.
    EXPECT_EQ(plat::term::ReadPasswordFromFile("/dev/zero", text), PasswordResult::TooLong);
}

// A source that stays silent: only the interrupt can end the read. The
// signal is taken by another thread, as in a batch whose workers run while
// the password is read, so no read of this thread is ever cut short by it.
TEST(PasswordReading, AnInterruptTakenElsewhereEndsTheRead) {
    plat::term::InstallInterruptHandler();
    sigset_t interrupts, previous;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &interrupts, &previous), 0);
    Pipe pipe; // its writing end stays open and silent
    std::thread other([] {
        sigset_t mine;
        sigemptyset(&mine);
        sigaddset(&mine, SIGINT);
        (void)::pthread_sigmask(SIG_UNBLOCK, &mine, nullptr);
        ::usleep(50 * 1000); // let the reader settle into its wait
        (void)::pthread_kill(::pthread_self(), SIGINT);
    });
    char text[plat::term::kPasswordCopy] = {};
    EXPECT_EQ(plat::term::ReadPasswordFromDescriptor(pipe.read, text), PasswordResult::Interrupted);
    other.join();
    (void)::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    EXPECT_EQ(plat::term::InterruptSignal(), SIGINT);
}

using Shim = CliTest;

TEST_F(Shim, StdoutNameGoesToTheDescriptorAndOthersToTheParent) {
    Pipe pipe;
    plat::term::StdoutFiles files(plat::posix::RealFiles(), pipe.write);
    const char16_t *name = plat::term::kStdoutName;
    EXPECT_EQ(files.OpenExistingForWriting(name), nullptr); // nothing to guard
    EXPECT_EQ(files.OpenForReading(name), nullptr);
    plat::File *out = files.CreateForWriting(name, plat::CreateMode::NewOnly, plat::kOwnerOnly);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(files.CreateForWriting(name, plat::CreateMode::NewOnly, 0666), nullptr)
        << "a second writer while the first is open";
    std::uint32_t stored = 0;
    EXPECT_TRUE(files.Write(out, "restored", 8, &stored));
    EXPECT_EQ(stored, 8u);
    EXPECT_TRUE(files.Commit(out));
    EXPECT_TRUE(files.Close(out));
    EXPECT_FALSE(files.Delete(name));
    EXPECT_EQ(pipe.Drain(), "restored");

    // Any other name is a file as the parent makes it.
    std::u16string path;
    ASSERT_TRUE(plat::FromUtf8(Abs("real"), &path));
    plat::File *real = files.CreateForWriting(path.c_str(), plat::CreateMode::NewOnly, 0666);
    ASSERT_NE(real, nullptr);
    EXPECT_TRUE(files.Write(real, "disk", 4, &stored));
    EXPECT_TRUE(files.Commit(real));
    EXPECT_TRUE(files.Close(real));
    EXPECT_EQ(ReadAll(dir_ / "real"), "disk");
    plat::File *again = files.OpenExistingForWriting(path.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(files.Close(again));
}

TEST(StdoutShim, ClosedStandardOutputTakesNoOutput) {
    plat::term::StdoutFiles files(plat::posix::RealFiles(), -1);
    EXPECT_EQ(files.CreateForWriting(plat::term::kStdoutName, plat::CreateMode::NewOnly, 0666),
              nullptr);
}

TEST(StdoutShim, ClosedReaderIsAFailedWriteNotADeath) {
    auto *previous = ::signal(SIGPIPE, SIG_IGN);
    Pipe pipe;
    ::close(pipe.read);
    pipe.read = -1;
    plat::term::StdoutFiles files(plat::posix::RealFiles(), pipe.write);
    plat::File *out =
        files.CreateForWriting(plat::term::kStdoutName, plat::CreateMode::NewOnly, 0666);
    std::uint32_t stored = 99;
    EXPECT_FALSE(files.Write(out, "lost", 4, &stored));
    EXPECT_EQ(stored, 0u);
    std::u16string brokenPipe;
    ASSERT_TRUE(plat::FromUtf8(std::strerror(EPIPE), &brokenPipe));
    char16_t reason[64];
    EXPECT_EQ(std::u16string(reason, files.Reason(reason, 64)), brokenPipe);
    EXPECT_FALSE(files.Flush(out));
    EXPECT_EQ(std::u16string(reason, files.Reason(reason, 64)), brokenPipe) << "still why";
    EXPECT_FALSE(files.Close(out));
    // A call handed to the parent answers for itself.
    EXPECT_EQ(files.OpenForReading(u"/nonexistent/x"), nullptr);
    std::u16string missing;
    ASSERT_TRUE(plat::FromUtf8(std::strerror(ENOENT), &missing));
    EXPECT_EQ(std::u16string(reason, files.Reason(reason, 64)), missing);
    ::signal(SIGPIPE, previous);
}

// What the job shows, in order, and what reaches standard error of it.
TEST(TerminalUiPrinting, ErrorsAlwaysNoticesUnlessConsented) {
    constexpr std::uint32_t kError = plat::kBoxIconError | plat::kBoxForeground;
    constexpr std::uint32_t kInfo = plat::kBoxIconInformation | plat::kBoxForeground;
    constexpr std::uint32_t kQuestion =
        plat::kBoxYesNo | plat::kBoxIconQuestion | plat::kBoxIconInformation | plat::kBoxForeground;
    enum Kind { Error, Notice, Info, Question, Picker };
    struct Call {
        Kind kind;
        const char16_t *text;
    };
    struct Case {
        const char *name;
        plat::term::Answers answers;
        std::vector<Call> calls;
        std::string printed;
        bool pickerChose;
        bool storedPlace = false; // the picker proposes where a stored path leads
    };
    plat::term::Answers quietForce;
    quietForce.replace = plat::term::Answer::Yes;
    quietForce.quiet = true;
    plat::term::Answers force;
    force.replace = plat::term::Answer::Yes;
    plat::term::Answers storedOnly;
    storedOnly.replaceStored = plat::term::Answer::Yes;
    const char16_t *exists =
        u"A file with this name already exists. Chose another name or confirm its destruction.";
    const std::string existsLine = "f: A file with this name already exists: /x/f.noc. Chose "
                                   "another name or confirm its destruction.";
    const std::vector<Case> cases = {
        {"an error ends it",
         {},
         {{Error, u"Unable to open input file"}},
         "f: Unable to open input file\n",
         false},
        {"aborted", {}, {{Info, u"Operation aborted"}}, "f: Operation aborted\n", false},
        {"the question", {}, {{Question, u"Launch default viewer ?"}}, "", false},
        {"the viewer failed",
         {},
         {{Question, u"Launch default viewer ?"},
          {Error, u"An error occured while launching default viewer"}},
         "f: An error occured while launching default viewer\n",
         false},
        {"no terminal: no replacement, and the line says how",
         {},
         {{Notice, exists}, {Picker, nullptr}, {Info, u"Operation aborted"}},
         existsLine + " -f (--force) replaces it.\nf: Operation aborted\n",
         false},
        {"forced", force, {{Notice, exists}, {Picker, nullptr}, {Question, u"q"}}, "", true},
        {"forced quietly",
         quietForce,
         {{Notice, exists}, {Picker, nullptr}, {Question, u"q"}},
         "",
         true},
        {"forced, where a stored path leads: not replaced unasked",
         force,
         {{Notice, exists}, {Picker, nullptr}, {Info, u"Operation aborted"}},
         existsLine + " It is where the container's stored path leads, outside its folder. "
                      "--replace-stored-path replaces it.\nf: Operation aborted\n",
         false,
         true},
        {"consent for the stored path's place",
         storedOnly,
         {{Notice, exists}, {Picker, nullptr}},
         "",
         true,
         true},
        {"consent for the stored path's place only",
         storedOnly,
         {{Notice, exists}, {Picker, nullptr}},
         existsLine + " -f (--force) replaces it.\n",
         false},
        {"quiet still reports errors",
         quietForce,
         {{Error, u"Weak key used."}},
         "f: Weak key used.\n",
         false},
    };
    for (const Case &c : cases) {
        Pipe pipe;
        plat::term::TerminalUi ui(c.answers, nullptr, pipe.write);
        ui.Begin("f");
        for (const Call &call : c.calls) {
            char16_t proposed[16] = u"/x/f.noc";
            plat::PickerRequest request{plat::Window::None, u"All\0*.*\0", proposed, 16, 0,
                                        c.storedPlace};
            switch (call.kind) {
            case Error:
                EXPECT_EQ(ui.ShowBox(plat::Window::None, call.text, u"Error", kError),
                          plat::kAnswerOk);
                break;
            case Notice:
                EXPECT_EQ(ui.Notice(plat::Window::None, call.text, u"Error", kError),
                          plat::kAnswerOk);
                break;
            case Info:
                EXPECT_EQ(ui.ShowBox(plat::Window::None, call.text, u"Info", kInfo),
                          plat::kAnswerOk);
                break;
            case Question:
                // No terminal and no answer option: the safe No.
                EXPECT_EQ(ui.ShowBox(plat::Window::None, call.text, u"Info", kQuestion),
                          plat::kAnswerNo);
                break;
            case Picker:
                EXPECT_EQ(ui.PickFileToSave(request), c.pickerChose) << c.name;
                EXPECT_EQ(std::u16string(proposed), u"/x/f.noc") << c.name;
                break;
            }
        }
        EXPECT_EQ(pipe.Drain(), c.printed) << c.name;
    }
}

// The system's reason goes after the condition it explains, before what
// the text goes on to say.
TEST(TerminalUiPrinting, AReasonFollowsTheConditionItExplains) {
    // The reason goes in before the period that ends the first sentence, or at the end if there is
    // none. "Unable to write output file. Operation aborted." thus becomes "Unable to write output
    // file: No space left on device. Operation aborted." A reason with control characters is
    // quoted as a path would be.
    struct Case {
        const char16_t *text;
        const char16_t *reason;
        std::string printed;
    };
    const Case cases[] = {
        {u"Unable to open input file", u"No such file or directory",
         "f: Unable to open input file: No such file or directory\n"},
        {u"Unable to open output file.", u"Permission denied",
         "f: Unable to open output file: Permission denied.\n"},
        {u"Unable to write output file. Operation aborted.", u"No space left on device",
         "f: Unable to write output file: No space left on device. Operation aborted.\n"},
        {u"Unable to open input file", u"bad\x1b[2Jname",
         "f: Unable to open input file: "
         "'bad'$'\\033''[2Jname'\n"},
    };
    for (const Case &c : cases) {
        Pipe pipe;
        plat::term::TerminalUi ui(plat::term::Answers{}, nullptr, pipe.write);
        ui.Begin("f");
        EXPECT_EQ(ui.ShowError(plat::Window::None, c.text, c.reason, u"Error",
                               plat::kBoxIconError | plat::kBoxForeground),
                  plat::kAnswerOk);
        EXPECT_EQ(pipe.Drain(), c.printed);
    }
}

// The progress line at any width: the bar takes what the name and the
// figures leave; too narrow for all, the name is cut at its front, then the
// time left goes, the bar, the speed, the file count.
TEST(ProgressLine, FitsTheWidthItIsGiven) {
    using plat::term::ProgressView;
    constexpr std::uint64_t kUnknown = plat::kUnknownTotal;
    const auto bar = [](std::size_t filled, std::size_t empty) {
        return " [" + std::string(filled, '#') + std::string(empty, ' ') + "]";
    };
    struct Case {
        const char *what;
        ProgressView view;
        int columns;
        std::string line;
    };
    // 45 MB of 100 in 3.6 s: 12.5 MB/s, 4.4 s left.
    const ProgressView half{"notes.txt", 45'000'000, 100'000'000, 3.6};
    ProgressView batch = half;
    batch.number = 3;
    batch.count = 120;
    ProgressView longName = batch;
    longName.subject = "reports/2024/quarterly-figures-north.odt";
    const std::string figures = "  45%  12.5 MB/s  0:04 left";
    const std::vector<Case> cases = {
        {"80 columns", half, 80, "notes.txt" + bar(18, 22) + figures},
        {"unknown width: 80", half, 0, "notes.txt" + bar(18, 22) + figures},
        {"200 columns", half, 200, "notes.txt" + bar(72, 88) + figures},
        {"a batch", batch, 80, "notes.txt" + bar(11, 14) + figures + "  file 3 of 120"},
        {"a batch in 41 columns", batch, 41, "notes.txt  45%  12.5 MB/s  file 3 of 120"},
        {"a batch in 40 columns", batch, 40, "notes.txt  45%  file 3 of 120"},
        {"a batch in 30 columns", batch, 30, "notes.txt  45%  file 3 of 120"},
        {"60 columns, a long name", longName, 60,
         "...north.odt" + bar(5, 8) + "  45%  12.5 MB/s  file 3 of 120"},
        {"40 columns", half, 40, "notes.txt" + bar(4, 7) + "  45%  12.5 MB/s"},
        {"30 columns", half, 30, "notes.txt  45%  12.5 MB/s"},
        {"20 columns", half, 20, "notes.txt  45%"},
        {"unknown size",
         {"standard input", 23'400'000, kUnknown, 3},
         80,
         "standard input 23.4 MB  7.8 MB/s"},
        {"nothing yet: no speed",
         {"big.bin", 0, 10'000'000, 0},
         60,
         "big.bin" + bar(0, 24) + "   0%  -- B/s  --:-- left"},
        {"0 bytes a second", {"big.bin", 0, kUnknown, 2}, 60, "big.bin 0 B  -- B/s"},
        {"done",
         {"big.bin", 10'000'000, 10'000'000, 4},
         50,
         "big.bin" + bar(13, 0) + " 100%  2.5 MB/s  0:00 left"},
        {"an hour left",
         {"big.bin", 1'000'000, 4'000'000'000, 1},
         60,
         "big.bin" + bar(0, 20) + "   0%  1.0 MB/s  1:06:39 left"},
        // Cut between characters, counted as characters.
        {"a name beyond ASCII",
         {"r\u00e9sum\u00e9-de-l'ann\u00e9e-\u00e9coul\u00e9e.txt", 23'400'000, kUnknown, 3},
         40,
         "...'ann\u00e9e-\u00e9coul\u00e9e.txt 23.4 MB  7.8 MB/s"},
    };
    for (const Case &c : cases) {
        const std::string line = plat::term::ProgressLine(c.view, c.columns);
        EXPECT_EQ(line, c.line) << c.what;
        EXPECT_LE(plat::term::TextColumns(line),
                  static_cast<std::size_t>(c.columns > 0 ? c.columns - 1 : 79))
            << c.what;
    }
}

TEST(TerminalUiAnswers, OptionsAnswerTheClosingQuestion) {
    // Ask has nobody to ask here and falls back to No, so a file is not removed without an
    // explicit Yes.
    for (auto [answer, expected] : {std::pair{plat::term::Answer::Yes, plat::kAnswerYes},
                                    std::pair{plat::term::Answer::No, plat::kAnswerNo},
                                    std::pair{plat::term::Answer::Ask, plat::kAnswerNo}}) {
        plat::term::Answers answers;
        answers.closing = answer;
        // The answer comes back as the return value, so no descriptor is needed for messages.
        plat::term::TerminalUi ui(answers, nullptr, -1);
        ui.Begin("f");
        // The kBoxYesNo bit makes this a question; the style carries no question icon.
        EXPECT_EQ(ui.ShowBox(plat::Window::None, u"Encryption complete. Remove original file ?",
                             u"Info", plat::kBoxYesNo | plat::kBoxIconInformation),
                  expected);
    }
}

} // namespace
} // namespace clitest
