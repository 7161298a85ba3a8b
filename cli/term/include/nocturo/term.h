// SPDX-License-Identifier: MIT
// The device's Ui on a terminal, for nocturo-cli: over SSH, in scripts,
// on machines without a display.
//
// A message box becomes a line on standard error, prefixed with the file it
// concerns; a question is asked on the controlling terminal, or answered in
// advance by the caller, or given its safe answer when there is no terminal;
// the save-as picker proposes its name on the terminal and accepts another.
// How a file's job ended is the job's result, not anything said here.
//
// The same backend serves a POSIX terminal and the Windows console: what
// differs, the "system" section below with the descriptors, the streams,
// signals and the terminal itself, is written once per system (posix/ and
// win32/); the rest is shared, and what the machine offers besides
// (secrets, text, the viewer) is the system's (nocturo/system.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "nocturo/codepage.h"
#include "nocturo/files.h"
#include "nocturo/filetypes.h"
#include "nocturo/keying.h"
#include "nocturo/system.h"
#include "nocturo/ui.h"

namespace plat::term {

// ---------------------------------------------------------------- system --

// What the terminal does with descriptors, which on Windows are the C
// library's over the console and files.

// One byte of fd into *c, once WaitReadable lets it: 1, 0 at end of input,
// -1 on failure or once an interrupt arrived.
int ReadByte(int fd, char *c);
// Up to capacity bytes of fd into buffer, once WaitReadable lets it: how
// many came, 0 at end of input, -1 on failure (errno says why: EINTR once an
// interrupt arrived).
long ReadSome(int fd, void *buffer, std::size_t capacity);
// A file opened for reading, by its UTF-8 name; -1 on failure.
int OpenToRead(const char *path);
void CloseDescriptor(int fd);
// A regular file behind fd gets what it was written to stable storage; a
// pipe or terminal has none, which is no failure. errno says why it failed.
bool FlushDescriptor(int fd);
bool IsTerminal(int fd);
// How many columns the terminal behind fd shows; 0 when fd is none or it
// does not say.
int TerminalColumns(int fd);

// The operands as the user meant them. A POSIX shell has expanded their
// wildcards already; cmd and PowerShell hand them on as typed, so on Windows
// '*' and '?' in any component become the names they match, sorted as dir
// sorts them, hidden and system files left out. A pattern that matches
// nothing stays as typed, so that its error names it.
std::vector<std::string> ExpandWildcards(const std::vector<std::string> &operands);

// ---------------------------------------------------------------- streams --

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that
// no file this process opens later lands on one of them by accident.
void GuardStandardStreams();
// Whether GuardStandardStreams found fd closed: what goes there then goes
// nowhere, which a program that was asked to write there must not call
// success.
[[nodiscard]] bool WasClosed(int fd);

// For display, a name as ls shows one: as it is when it holds nothing a
// terminal would act on; otherwise in ls's shell-escape quoting, control
// characters, the invisible and bidirectional ones, bytes that were no
// UTF-8 and lone surrogates as $'\ooo' ('a'$'\033''b'), so a name cannot
// draw a line of its own making nor pass for another.
std::string Printable(std::u16string_view text);
// The same for bytes from the command line, which need not be UTF-8.
std::string PrintableBytes(std::string_view bytes);
// text for display with the system's reason for a failure after the
// condition it explains, before what text goes on to say: "Unable to write
// output file: No space left on device. Operation aborted."; text alone when
// the system gave no reason. Every message that names a reason reads alike.
std::string Explained(std::u16string_view text, std::u16string_view reason);

// A path the user typed (UTF-8, from the command line or the terminal) as
// the full path the Files in force make of it (Files::AbsolutePath); false
// for text the system cannot take for a name.
[[nodiscard]] bool TypedPath(std::string_view typed, std::u16string *out);

// ---------------------------------------------------------------- signals --

// SIGINT, SIGTERM and SIGHUP only raise a flag that CancelRequested()
// reports; system calls they interrupt are not restarted, so a prompt
// waiting on the terminal returns at once. SIGPIPE and SIGXFSZ are ignored,
// so a closed pipe on standard output or a file-size limit is a failed
// write, not a silent death.
// On Windows the console's Ctrl-C and Ctrl-Break count as SIGINT, closing
// the console, logging off and shutting down as SIGTERM.
void InstallInterruptHandler();
// The signal that arrived last, 0 for none. Any thread may ask.
int InterruptSignal();
// Waits until fd has something to read (or an error to report); false when
// an interrupt arrived before or during the wait, whichever thread took it.
[[nodiscard]] bool WaitReadable(int fd);

// ---------------------------------------------------------------- terminal --

// The controlling terminal of this process, opened as /dev/tty (on
// Windows: the console, as CONIN$ and CONOUT$).
class Terminal {
  public:
    Terminal();
    ~Terminal();
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    [[nodiscard]] bool Available() const;

    // One line typed after prompt, without its line ending, into buffer
    // (capacity bytes; a longer line is cut, the rest of it consumed).
    // hidden turns echo off for the entry. Returns the length, or -1 at end
    // of input, on error and when a signal arrived; the terminal's modes are
    // put back in every case.
    [[nodiscard]] long ReadLine(std::string_view prompt, char *buffer, std::size_t capacity,
                                bool hidden);

  private:
#ifdef _WIN32
    void *input_ = nullptr; // console handles
    void *output_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// ---------------------------------------------------------------- password --

// The password dialog's limits, and the size of a caller's copy, which the
// terminal keeps to as the window does.
using noc::kPasswordBytes;
using noc::kPasswordCopy;
using noc::kPasswordUnits;
// Enough raw UTF-8 for kPasswordUnits units and more: a unit takes at most 3
// bytes.
inline constexpr std::size_t kPasswordLine = 512;
static_assert(kPasswordLine > 3 * kPasswordUnits);
// A password source whose first line runs on past this many bytes is refused.
inline constexpr std::size_t kPasswordLineLimit = 4096;

enum class PasswordResult {
    Ok,          // text holds the PasswordText, possibly empty
    NotUtf8,     // the line is not UTF-8, or holds a zero character
    ReadFailed,  // the source could not be opened or read
    TooLong,     // the first line runs on past kPasswordLineLimit bytes
    Interrupted, // a signal arrived while waiting
    Unsupported, // the code page cannot be converted on this machine
};

// The code page of the 8-bit form, and what became of the text in it.
struct PasswordForm {
    unsigned codePage = plat::kDefaultCodePage;
    // Out: every character had a form of its own; else some became '?'.
    bool complete = true;
};

// UTF-8 bytes to the password's 8-bit form exactly as the dialog makes it:
// the first kPasswordUnits UTF-16 units, converted with plat::WideToCodePage
// into at most kPasswordBytes bytes ('?' for what the code page cannot
// hold). text has kPasswordCopy bytes. form null: Windows-1252, nothing
// reported. Wipes its own intermediate copies.
[[nodiscard]] PasswordResult PasswordFromUtf8(const char *utf8, std::size_t length, char *text,
                                              PasswordForm *form = nullptr);

// The first line of fd, without LF or CR LF and without a leading UTF-8
// byte-order mark, converted as above. Reads one byte at a time so nothing
// after the line is consumed, and stops at a signal.
[[nodiscard]] PasswordResult ReadPasswordFromDescriptor(int fd, char *text,
                                                        PasswordForm *form = nullptr);
// The same from a named file; "-" is standard input.
[[nodiscard]] PasswordResult ReadPasswordFromFile(const char *path, char *text,
                                                  PasswordForm *form = nullptr);
// The first line of path ("-": standard input) as it stands, UTF-8 as a
// password file's, for a caller that needs the text, not its 8-bit form:
// line has kPasswordLine bytes, *length gets its length. The caller wipes it.
[[nodiscard]] PasswordResult ReadLineFromFile(const char *path, char *line, std::size_t *length);
// One hidden entry on the terminal. ReadFailed also at end of input.
[[nodiscard]] PasswordResult AskPassword(Terminal &terminal, std::string_view prompt, char *text,
                                         PasswordForm *form = nullptr);

// ---------------------------------------------------------------- console --

// Where a TerminalUi says things and asks them: standard error and the
// terminal themselves, or one file's share of them in a batch that runs
// several files at once.
class Console {
  public:
    virtual ~Console() = default;
    // text as it stands: whole lines, or a progress bar's '\r' update.
    virtual void Write(std::string_view text) = 0;
    // Whether a progress bar drawn now reaches a terminal at once.
    virtual bool ShowsProgress() = 0;
    // A visible line typed after prompt, as Terminal::ReadLine gives it; -1
    // also when there is no terminal to ask.
    virtual long ReadLine(std::string_view prompt, char *buffer, std::size_t capacity) = 0;
    // Whether there is a terminal to ask at all.
    virtual bool CanAsk() = 0;
    // How wide a progress line may be drawn now (TerminalColumns); 0: not
    // known.
    virtual int Columns() { return 0; }
};

// Lines to a descriptor, questions on a terminal (null or unavailable: none).
class DirectConsole final : public Console {
  public:
    DirectConsole(Terminal *terminal, int errorFd);
    void Write(std::string_view text) override;
    bool ShowsProgress() override { return toTerminal_; }
    long ReadLine(std::string_view prompt, char *buffer, std::size_t capacity) override;
    bool CanAsk() override { return terminal_ != nullptr && terminal_->Available(); }
    int Columns() override { return TerminalColumns(errorFd_); }

  private:
    Terminal *terminal_;
    int errorFd_;
    bool toTerminal_;
};

// ---------------------------------------------------------------- ui --

enum class Answer { Ask, Yes, No };

struct Answers {
    // The save-as step: Yes confirms the proposed name, which consents to
    // replacing the file there; No cancels it.
    Answer replace = Answer::Ask;
    // The same where the name is a container's stored path outside its
    // folder, a place the user may never have seen (PickerRequest::
    // storedPlace): consent to replace elsewhere does not reach there.
    Answer replaceStored = Answer::Ask;
    // The job's closing question: whether to remove the original after
    // encrypting, whether to open the restored file after decrypting.
    Answer closing = Answer::Ask;
    // Only failures are printed: no progress.
    bool quiet = false;
};

// A file larger than this shows a progress bar when standard error is a
// terminal; an input of unknown size once this much of it has passed.
inline constexpr std::uint64_t kProgressThreshold = 4u << 20;

// What a progress line shows of one file.
struct ProgressView {
    std::string_view subject; // the file, escaped for display already
    std::uint64_t done = 0;
    std::uint64_t total = kUnknownTotal;
    double seconds = 0;     // since the file's first byte
    std::size_t number = 0; // in a batch: the file's place,
    std::size_t count = 0;  // of this many; none below 2
    // What done counts: "B" for bytes, else a word such as "keys".
    std::string_view unit = "B";
};

// "notes.txt [#####     ]  45%  12.3 MB/s  0:07 left  file 3 of 120", in at
// most columns - 1 columns (so that no terminal wraps it; 0: 80 columns).
// Of unknown size: how much has passed instead of the bar and the time left.
// Where that is too wide the name is cut at its front, then the bar and the
// figures go from the last.
std::string ProgressLine(const ProgressView &view, int columns);
// Columns text takes on a terminal: one a character, as it shows the escaped
// names and the figures of a progress line.
std::size_t TextColumns(std::string_view text);

class TerminalUi : public Ui {
  public:
    // terminal may be null or unavailable: every Ask then takes the safe
    // answer (keep the original, do not open, do not replace).
    TerminalUi(const Answers &answers, Terminal *terminal, int errorFd = 2);
    // Says and asks everything through console, which must outlive it.
    TerminalUi(const Answers &answers, Console &console);

    // Starts a new file: subject prefixes every message about it. In a
    // batch, number is its place of count, for the progress line.
    void Begin(std::string_view subject, std::size_t number = 0, std::size_t count = 0);

    int ShowBox(Window owner, const char16_t *text, const char16_t *title,
                std::uint32_t style) override;
    // Said with the picker's question that follows, which names the file
    // it announces, and left out when the replacement is consented to in
    // advance.
    int Notice(Window owner, const char16_t *text, const char16_t *title,
               std::uint32_t style) override;
    // The reason follows the condition it explains, before the rest of the
    // text: "Unable to write output file: No space left on device.
    // Operation aborted."
    int ShowError(Window owner, const char16_t *text, const char16_t *reason, const char16_t *title,
                  std::uint32_t style) override;
    bool PickFileToSave(PickerRequest &request) override;
    bool PickFileToOpen(PickerRequest &request) override;
    bool OpenWithDefaultHandler(const ShellOpenRequest &request) override;
    // The clock of the progress line's speed starts here.
    void ProgressFile(Window owner, const char16_t *path) override;
    void Progress(Window owner, std::uint64_t done, std::uint64_t total) override;
    bool CancelRequested() override;

  private:
    void Print(std::string_view text);
    [[nodiscard]] bool Ask(std::string_view question);
    // The notice held for the picker, about the existing file name, with
    // how to replace it when nobody can be asked.
    void SayNotice(std::u16string_view name, bool storedPlace, bool canAsk);

    Answers answers_;
    std::u16string notice_; // held for the picker
    std::optional<DirectConsole> own_;
    Console &console_;
    std::string subject_;
    std::size_t number_ = 0;
    std::size_t count_ = 0;
    std::uint64_t barTotal_ = 0;
    int barShown_ = -1; // the percentage on screen, -1 for no bar
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point drawn_; // when the line was last drawn
    std::size_t drawnColumns_ = 0;                // and how wide
};

// ---------------------------------------------------------------- stdout --

// A Files shim that maps one name, kStdoutName, to standard output and hands
// every other call to its parent. The job sees an ordinary output that does
// not exist yet, is created, written and committed; standard output itself
// stays open, and deleting the name does nothing. A negative fd is a closed
// standard output: the output cannot be created.
inline constexpr char16_t kStdoutName[] = u"-";

class StdoutFiles : public ForwardingFiles {
  public:
    explicit StdoutFiles(Files &parent, int fd = 1) : ForwardingFiles(parent), fd_(fd) {}

    File *OpenForReading(const char16_t *path) override;
    File *OpenExistingForWriting(const char16_t *path) override;
    File *CreateForWriting(const char16_t *path, CreateMode mode,
                           std::uint32_t permissions) override;
    bool Read(File *file, void *buffer, std::uint32_t size, std::uint32_t *delivered) override;
    bool Write(File *file, const void *buffer, std::uint32_t size, std::uint32_t *stored) override;
    bool Flush(File *file) override;
    // What went out cannot be made whole after the fact: Commit is a flush.
    bool Commit(File *file) override;
    bool Size(File *file, std::uint64_t *size) override;
    bool Close(File *file) override;
    bool Delete(const char16_t *path) override;
    // Standard output lies in no folder.
    void Tidy(const char16_t *path, Tidied *tidied) override;
    std::size_t Reason(char16_t *buffer, std::size_t capacity) override;

  protected:
    void HandingOn() override { mine_ = false; }

  private:
    [[nodiscard]] File *Handle() const;
    // Notes whether this call is one for standard output, which then ends
    // with error (0 for none) unless it says otherwise; returns mine.
    bool Mine(bool mine, int error);

    int fd_;
    bool open_ = false;
    bool failed_ = false;
    int failedWith_ = 0; // the errno of the write that failed
    bool mine_ = false;  // the last call was for standard output
    int error_ = 0;      // and ended so
};

// ---------------------------------------------------------------- stdin --

// A Files shim that maps one name, kStdinName, to standard input and hands
// every other call to its parent. To the job it is an input read once from
// its start to its end, as a pipe is even when a file stands behind it: it
// has no size known in advance and no identity, so it is never removed, and
// its permission bits are taken for its owner's alone. It cannot be opened a
// second time. Writing under the name is the parent's business: standard
// output, when a StdoutFiles stands there. A negative fd is a closed
// standard input: the input cannot be opened.
inline constexpr char16_t kStdinName[] = u"-";

class StdinFiles : public ForwardingFiles {
  public:
    explicit StdinFiles(Files &parent, int fd = 0) : ForwardingFiles(parent), fd_(fd) {}

    File *OpenForReading(const char16_t *path) override;
    bool Read(File *file, void *buffer, std::uint32_t size, std::uint32_t *delivered) override;
    bool Write(File *file, const void *buffer, std::uint32_t size, std::uint32_t *stored) override;
    bool Flush(File *file) override;
    bool Commit(File *file) override;
    bool Size(File *file, std::uint64_t *size) override;
    bool Close(File *file) override;
    bool Delete(const char16_t *path) override;
    bool Identify(File *file, FileIdentity *identity) override;
    RemovalResult RemoveIfUnchanged(const char16_t *path, const FileIdentity &identity,
                                    RemovalNote *note) override;
    // Standard input lies in no folder.
    void Tidy(const char16_t *path, Tidied *tidied) override;
    std::size_t Reason(char16_t *buffer, std::size_t capacity) override;

  protected:
    void HandingOn() override { mine_ = false; }

  private:
    [[nodiscard]] File *Handle() const;
    // Notes whether this call is one for standard input, which then ends
    // with error (0 for none) unless it says otherwise; returns mine.
    bool Mine(bool mine, int error);

    int fd_;
    bool opened_ = false; // once: what was read is gone
    bool open_ = false;
    bool mine_ = false; // the last call was for standard input
    int error_ = 0;     // and ended so
};

} // namespace plat::term
