// SPDX-License-Identifier: MIT
// The platform layer: everything the program asks of the machine it runs on.
//
// The system above this line was written for a handheld's own services; here
// those services are three narrow tables of operations, each named by what
// the program needs rather than by how a desktop provides it:
//
//   Files    open, create, read, write, flush, close, delete
//   Ui       message boxes, the two file pickers, opening a file with its
//            default handler, progress of a long job
//   Desktop  windows and their messages, modal dialogs from a template, the
//            command bar, the input panel, resources, starting a program,
//            the process's command line
//
// A backend implements one or more tables (posix for Files; qt and term for
// Ui and Desktop; the tests add scripted ones). The program calls the thin
// forwarding functions at the bottom of this file, never a backend directly,
// so a test can swap any table for a scripted or fault-injecting one, the way
// SQLite's test VFS wraps a real one.
//
// Strings are 16-bit (UTF-16) and zero-terminated, as on the device.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// ---------------------------------------------------------------- handles --

// A window, dialog, control or command bar. None is "no window"; handles are
// never reused within one process.
enum class Window : std::uintptr_t { None = 0 };

// An open file; what it points at is the backend's business.
struct File;

// A program module: its resources. The program's instance handle points at
// its module, which is how resource loads find their data.
struct Module;
using Instance = const Module *;

// ---------------------------------------------------------------- files --

enum class CreateMode {
    ReplaceExisting, // what the name holds is replaced at Commit (the user consented)
    NewOnly,         // nothing may exist under the name, links included, now or at Commit
};

// Permission bits as POSIX spells them: an output made from a file may have
// at most its bits, and the umask narrows them further. Where a system keeps
// no such bits (Windows), its backend reads and applies what it can of them:
// whether a file is its owner's alone.
inline constexpr std::uint32_t kOwnerOnly = 0600;

// What a file was when it was opened for reading: enough to tell later
// whether a name still holds that file, unchanged. POSIX: st_dev, st_ino,
// st_size, st_mtim, st_ctim; Win32: the volume serial number, the file
// index, the size, the last write time and the change time.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t object = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0; // in the backend's own unit
    // When the file last changed in any way, which no program can set back:
    // an edit that restores the modification time still shows here.
    std::int64_t changed = 0;
    // Its permission bits: the most an output made from it may have.
    std::uint32_t permissions = kOwnerOnly;
    bool operator==(const FileIdentity &) const = default;
};

enum class Removal {
    Removed,            // the name held the identified file, which is gone
    RemovedThroughLink, // the name was a symbolic link: the file it led to and the link are gone
    Changed,            // the name is gone or holds another or a modified file: nothing removed
    Failed,             // it was the file, but the system refused to remove it
};

// What a removal leaves that the user must hear of, beyond its Removal.
struct RemovalNote {
    // Removed, RemovedThroughLink: the file's other hard links. Its contents
    // stay reachable through them; only the name that was asked for is gone.
    std::uint32_t otherLinks = 0;
    // Changed: where the file that had taken the name now is, when the name
    // was taken yet again before it could be put back. Empty otherwise.
    char16_t setAside[1024] = {};
};

// What jobs that were killed had left in a folder, found and finished by
// Tidy. A kill can leave two kinds of hidden temporary: an output that was
// being written, never named, and an original that a removal had moved
// aside to check it before unlinking it.
struct Tidied {
    std::uint32_t outputsRemoved = 0;    // unfinished outputs, removed
    std::uint32_t originalsRemoved = 0;  // originals whose container stands beside them
    std::uint32_t originalsRestored = 0; // put back under their own names
    // Originals that could not be put back, their names being taken since:
    // they keep the temporary name, the first of them here.
    std::uint32_t originalsKept = 0;
    char16_t kept[1024] = {};
};

// Every open shares read access only: while a file is open here, no Nocturo
// process can open it for writing or create over it, through any name or
// link. Only regular files are ever opened or created.
//
// Outputs appear whole or not at all. CreateForWriting makes a file with no
// name yet (on Linux O_TMPFILE in the destination folder; elsewhere a
// temporary name there); Commit flushes it to stable storage and only then
// gives it its name, and Close discards an output that was never
// committed. A kill at any moment leaves at worst a temporary, never a
// fragment under the final name, and whatever the name held until Commit.
// A Win32 backend does the same with a temporary in the folder,
// FlushFileBuffers, then a rename through the file's own handle (replacing
// for ReplaceExisting only) and a second flush, the handle held until Close.
class Files {
  public:
    virtual ~Files() = default;
    // Null when the file does not exist or cannot be opened.
    virtual File *OpenForReading(const char16_t *path) = 0;
    // Opens an existing file for writing without changing it (the job's probe).
    virtual File *OpenExistingForWriting(const char16_t *path) = 0;
    // A new output for path, named only by Commit. Null when the folder
    // takes no file; with NewOnly when anything exists under the name; with
    // ReplaceExisting when the name holds something other than a symbolic
    // link or a writable regular file that no one else has open. The file
    // gets at most the permission bits given, narrowed by the umask.
    virtual File *CreateForWriting(const char16_t *path, CreateMode mode,
                                   std::uint32_t permissions) = 0;
    // delivered is 0 at end of file; false means the read failed (delivered
    // then counts what did arrive, usually 0). A file that turns out at its
    // end to have changed since it was opened (another size, another
    // modification or change time) fails its last read: what was read is
    // no file that ever was.
    virtual bool Read(File *file, void *buffer, std::uint32_t size, std::uint32_t *delivered) = 0;
    // stored may be less than size even when true (disk full).
    virtual bool Write(File *file, const void *buffer, std::uint32_t size,
                       std::uint32_t *stored) = 0;
    // Everything written so far is on stable storage.
    virtual bool Flush(File *file) = 0;
    // A created output: everything written reaches stable storage, then the
    // file takes its name, with an exclusive link for NewOnly (false when the
    // name was taken meanwhile) and an atomic rename over what is there for
    // ReplaceExisting (a link is replaced, never written through). The name
    // lasts through a crash once SettleNames has returned true. False: the
    // name is as it was, and Close discards the data.
    virtual bool Commit(File *file) = 0;
    // Every name Commit has given so far in this process, in any folder, is
    // on stable storage: a crash can no longer take one back. A backend may
    // flush each folder here once for many names rather than once a name.
    // Due before anything relies on a name lasting, such as removing the
    // file an output was made from. False: the system could not say so.
    virtual bool SettleNames() = 0;
    // Size in bytes of an open file, for progress only.
    virtual bool Size(File *file, std::uint64_t *size) = 0;
    // Always releases the handle; false means buffered data may be lost. An
    // output not committed is discarded.
    virtual bool Close(File *file) = 0;
    virtual bool Delete(const char16_t *path) = 0;
    // The identity of a file open for reading, as it was when it was opened.
    virtual bool Identify(File *file, FileIdentity *identity) = 0;
    // Removes the file at path only if it is still the identified one,
    // unchanged. Through a symbolic link (the name that was opened), the
    // file it leads to is checked and removed, then the link. Win32 can
    // check and remove through one handle (FILE_DISPOSITION_INFO); POSIX
    // first moves the name aside, so that what it checks is what it unlinks,
    // and puts back whatever else it finds there. note, when given, is
    // filled in.
    virtual Removal RemoveIfUnchanged(const char16_t *path, const FileIdentity &identity,
                                      RemovalNote *note) = 0;
    // Finishes in the folder of path what jobs of Nocturo processes that
    // were killed there had begun: an unfinished output is removed; an
    // original moved aside is removed when its container (its name and
    // ".noc") stands beside it, otherwise put back. What a living job holds
    // is left alone. A backend does this once per folder and process, and
    // fills tidied only with what it did.
    virtual void Tidy(const char16_t *path, Tidied *tidied) = 0;

    // What a name means on this system, which only the backend knows: a
    // header may hold a path written on quite another one.
    // True when path is absolute here, naming the same file from any working
    // folder ("/..." on POSIX; "C:\..." or "\\server\share\..." on Windows).
    virtual bool IsNativeAbsolute(const char16_t *path) = 0;
    // The characters that separate the components of a native path, zero
    // terminated; the first is the one this system writes.
    virtual const char16_t *NativeSeparators() = 0;
    // True when path names an existing folder.
    virtual bool IsFolder(const char16_t *path) = 0;

    // Why the last call made to this table on the calling thread failed, in
    // the system's own words ("No such file or directory"), as errno or
    // GetLastError tells it: copied into buffer (capacity characters,
    // terminator included), returning the length copied. 0 when that call
    // succeeded or the system gave no reason, which a table that knows none
    // (this default) always answers. A wrapper answers for the call it
    // handed on as its parent does, and for a call it refused itself in
    // words of its own.
    virtual std::uint32_t Reason(char16_t *buffer, std::uint32_t capacity) {
        if (capacity > 0)
            buffer[0] = 0;
        return 0;
    }
};

// ---------------------------------------------------------------- ui --

// Message box style bits, combined as the program's callers combine them.
inline constexpr std::uint32_t kBoxOk = 0x0;
inline constexpr std::uint32_t kBoxYesNo = 0x4;
inline constexpr std::uint32_t kBoxIconError = 0x10;
inline constexpr std::uint32_t kBoxIconQuestion = 0x20;
inline constexpr std::uint32_t kBoxIconInformation = 0x40;
// The second button (No of Yes/No) is the default, taken by Enter.
inline constexpr std::uint32_t kBoxDefaultSecond = 0x100;
inline constexpr std::uint32_t kBoxForeground = 0x10000;

// What a message box returns.
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerCancel = 2;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

// File picker flags.
inline constexpr std::uint32_t kPickPathMustExist = 0x800;
inline constexpr std::uint32_t kPickFileMustExist = 0x1000;

struct PickerRequest {
    Window owner;           // None on this system
    const char16_t *filter; // pairs "desc\0pattern\0", closed by one more \0
    char16_t *file;         // in: proposed name (may be empty); out: chosen full path
    std::uint32_t capacity; // characters in file, terminator included
    std::uint32_t flags;    // kPick...
    // The proposed name is where a container's stored path leads, outside
    // the container's folder: a place the user may never have seen named.
    // A Ui that was told in advance to replace what is there takes that
    // consent for such a place only when it was given for such places.
    bool storedPlace = false;
};

struct ShellOpenRequest {
    Window owner;
    const char16_t *file; // opened with the default handler of its type
    int show;             // 1: normal
    Instance instance;
};

class Ui {
  public:
    virtual ~Ui() = default;
    // Modal, owned by owner; returns kAnswer...
    virtual int ShowBox(Window owner, const char16_t *text, const char16_t *title,
                        std::uint32_t style) = 0;
    // A box that only prepares the question right after it: the
    // notice of an existing file before the save-as picker. A backend that
    // has the picker's answer in advance may leave it out; by default it is
    // a box like any other.
    virtual int Notice(Window owner, const char16_t *text, const char16_t *title,
                       std::uint32_t style) {
        return ShowBox(owner, text, title, style);
    }
    // An error box for a failure the system gave a reason for (Files'
    // Reason), not empty. The program's texts are fixed, and a backend that
    // shows them as they are leaves the reason out: by default it is a box
    // like any other. One that reports to a person reading a log or a
    // terminal may name it.
    virtual int ShowError(Window owner, const char16_t *text, const char16_t *reason,
                          const char16_t *title, std::uint32_t style) {
        (void)reason;
        return ShowBox(owner, text, title, style);
    }
    // True when a name was chosen; it is then in request.file.
    virtual bool PickFileToSave(PickerRequest &request) = 0;
    virtual bool PickFileToOpen(PickerRequest &request) = 0;
    virtual bool OpenWithDefaultHandler(const ShellOpenRequest &request) = 0;
    // The file the job whose progress follows works on, its input's full
    // path; told before the job's first Progress, for a display that names
    // it. By default nothing is done with it.
    virtual void ProgressFile(Window owner, const char16_t *path) {
        (void)owner;
        (void)path;
    }
    // A long job's progress; done == total ends it. Must not let the user
    // start anything else.
    virtual void Progress(Window owner, std::uint64_t done, std::uint64_t total) = 0;
    // True once the user (or a signal) asked to stop the job that is running.
    virtual bool CancelRequested() { return false; }
};

// ---------------------------------------------------------------- desktop --

// Messages. The numbers are this layer's own; only the program and its
// backends see them.
enum Msg : std::uint32_t {
    kMsgCreate = 1, // lparam: const CreateRequest *
    kMsgClose = 2,  // close box, OK adornment
    kMsgHelp = 3,   // help adornment
    kMsgCommand =
        4, // wparam: id in low 16 bits, notification code in high 16; lparam: control or 0
    kMsgInitDialog = 5, // lparam: the creation parameter
    kMsgSetIcon = 6,    // wparam: 0 small, 1 large; lparam: Icon
    kMsgQuit = 7,       // wparam: exit code
    kMsgKeyDown = 8,    // wparam: the key; lparam: the character it types, 0 for none
    kMsgChar = 9,       // wparam: the character (posted by TranslateMessage)
    kMsgPaint = 10,
    // A file dropped on the window, its full path the message's text; a
    // drop of several files arrives as one message per file, in order.
    kMsgDropFile = 11,
};

// The commands a dialog gets from no control: Enter, then Escape or the
// close box.
inline constexpr int kCommandOk = 1;
inline constexpr int kCommandCancel = 2;

struct Message {
    Window window;
    std::uint32_t message;
    std::uintptr_t wparam;
    std::intptr_t lparam;
};

using WindowProc = std::intptr_t (*)(Window, std::uint32_t, std::uintptr_t, std::intptr_t);
using DialogProc = std::intptr_t (*)(Window, std::uint32_t, std::uintptr_t, std::intptr_t);

enum class Icon : std::uintptr_t { None = 0 };
enum class Brush : std::uintptr_t { None = 0 };
inline constexpr int kStockWhiteBrush = 0;

inline constexpr int kShowNormal = 1;
inline constexpr int kShowDefault = 10;

inline constexpr std::uint32_t kClassRedrawOnResize = 0x3;
inline constexpr std::uint32_t kWindowVisible = 0x10000000;
inline constexpr int kDefaultPosition = static_cast<int>(0x80000000u);

struct WindowClass {
    std::uint32_t style;
    WindowProc procedure;
    int classExtra, windowExtra;
    Instance instance;
    Icon icon;
    Brush background;
    const char16_t *className;
};

struct CreateRequest {
    std::uint32_t extendedStyle;
    const char16_t *className;
    const char16_t *title;
    std::uint32_t style;
    int x, y, width, height;
    Window parent;
    Instance instance;
    std::intptr_t parameter;
};

// The input panel. Query kSipQueryInfo fills a SipInfo whose size field the
// caller set; bit 0 of flags means the panel is shown.
inline constexpr std::uint32_t kSipQueryInfo = 225;
inline constexpr std::uint32_t kSipShown = 0x1;
inline constexpr std::uint32_t kSipNoCompletion = 0x8;
struct Rect {
    int left, top, right, bottom;
};
struct SipInfo {
    std::uint32_t size; // 48 on the device
    std::uint32_t flags;
    Rect visibleDesktop;
    Rect panel;
    std::uint32_t imDataSize;
    std::uint32_t imData;
};

// Command bar.
inline constexpr std::uint8_t kButtonEnabled = 0x4;
inline constexpr std::uint8_t kButtonPlain = 0x0;
struct BarButton {
    int image;
    int command;
    std::uint8_t state;
    std::uint8_t style;
    std::uintptr_t data;
    std::intptr_t string;
};
inline constexpr std::uint32_t kAdornHelp = 0x1;
inline constexpr std::uint32_t kAdornOk = 0x2;

class Desktop {
  public:
    virtual ~Desktop() = default;

    // Resources of a module. LoadText returns the length copied (at most
    // limit - 1, always terminated), 0 when the string does not exist.
    virtual int LoadText(Instance instance, unsigned id, char16_t *buffer, int limit) = 0;
    // size 0: the standard icon size.
    virtual Icon ResourceIcon(Instance instance, unsigned id, int size) = 0;
    virtual Brush StockBrush(int which) = 0;

    // Windows.
    virtual bool AddClass(const WindowClass &windowClass) = 0;
    virtual void InitCommonControls() = 0;
    virtual Window MakeWindow(const CreateRequest &request) = 0;
    // A top-level window of that class, in this process or another of this
    // user's; the title does not matter.
    virtual Window FindByClass(const char16_t *className) = 0;
    virtual bool ShowWindow(Window window, int show) = 0;
    virtual bool UpdateWindow(Window window) = 0;
    virtual bool BringToForeground(Window window) = 0;
    virtual std::intptr_t DefaultProcedure(Window window, std::uint32_t message,
                                           std::uintptr_t wparam, std::intptr_t lparam) = 0;

    // Messages, under the rules of window_table.h. Send waits until the
    // message is handled, also when the window belongs to another process;
    // text, when not null, travels with the message and is what
    // MessageText() returns while it is handled.
    virtual std::intptr_t Send(Window window, std::uint32_t message, std::uintptr_t wparam,
                               std::intptr_t lparam, const char16_t *text) = 0;
    virtual const char16_t *MessageText() = 0;
    virtual bool Post(Window window, std::uint32_t message, std::uintptr_t wparam,
                      std::intptr_t lparam) = 0;
    virtual void PostQuit(int exitCode) = 0;
    // 0 when the quit message was taken, -1 on failure, else positive.
    virtual int NextMessage(Message *message) = 0;
    virtual void TranslateMessage(const Message *message) = 0;
    virtual std::intptr_t DeliverMessage(const Message *message) = 0;

    // Modal dialogs from a template of the module.
    virtual std::intptr_t RunDialog(Instance instance, unsigned templateId, Window owner,
                                    DialogProc procedure, std::intptr_t parameter) = 0;
    virtual Window DialogItem(Window dialog, int id) = 0;
    virtual bool SetText(Window window, const char16_t *text) = 0;
    // Copies at most limit - 1 characters and a terminator; returns the count.
    virtual int GetText(Window window, char16_t *buffer, int limit) = 0;
    virtual Window SetFocus(Window window) = 0;
    virtual bool EndDialog(Window dialog, std::intptr_t result) = 0;

    // The command bar.
    virtual Window CreateCommandBar(Instance instance, Window parent, int id) = 0;
    virtual int AddBarBitmap(Window bar, Instance instance, unsigned bitmapId, int images,
                             int width, int height) = 0;
    virtual bool AddBarButtons(Window bar, unsigned count, const BarButton *buttons) = 0;
    virtual bool AddBarToolTips(Window bar, unsigned count, const char16_t *const *tips) = 0;
    virtual bool AddBarAdornments(Window bar, std::uint32_t flags, std::uint32_t reserved) = 0;
    // Keys for the bar's buttons, in button order, in the portable form
    // "Ctrl+E"; a backend without a keyboard of that kind keeps none.
    virtual bool AddBarShortcuts(Window bar, unsigned count, const char16_t *const *keys) {
        (void)bar;
        (void)count;
        (void)keys;
        return false;
    }

    // One short line in a top-level window's client area: what can be done
    // there, or what was done last. A backend that draws no client area
    // shows nothing.
    virtual bool SetClientText(Window window, const char16_t *text) {
        (void)window;
        (void)text;
        return false;
    }

    // The input panel.
    virtual bool SipQuery(std::uint32_t query, SipInfo *info) = 0;
    virtual bool SipShow(std::uint32_t flags) = 0;

    // Processes.
    virtual bool StartProgram(const char16_t *program, const char16_t *commandLine) = 0;
    // The whole command line of this process, program name first.
    virtual const char16_t *CommandLine() = 0;
    // The show state the process was started with, else kShowDefault.
    virtual int StartupShowState() = 0;
    // The ANSI code page the user's handheld typed its passwords in, as the
    // user has set it: 1252 when nothing is set, 0 when what is set names
    // no code page.
    virtual unsigned PasswordCodePage() { return 1252; }
    // path as a full path, resolved against this process's working directory,
    // into buffer (capacity characters, terminator included). False when it
    // does not fit or cannot be resolved. A second start hands its argument
    // to the running instance in this form, since the two processes need not
    // share a working directory. This default knows no working directory and
    // accepts only paths that are full already.
    virtual bool AbsolutePath(const char16_t *path, char16_t *buffer, int capacity) {
        if (path == nullptr || path[0] != u'/' || capacity <= 0)
            return false;
        int length = 0;
        while (path[length] != 0)
            ++length;
        if (length >= capacity)
            return false;
        for (int i = 0; i <= length; ++i)
            buffer[i] = path[i];
        return true;
    }
};

// ---------------------------------------------------------------- install --

struct Platform {
    Files *files;
    Ui *ui;
    Desktop *desktop;
};

// Puts tables in force (null members leave the current one), returning the
// set that was in force. Not thread-safe: called at start-up and by tests.
Platform Install(const Platform &tables);
Platform Current();
// Puts exactly these tables in force, nulls included, returning the set that
// was in force: how a test puts back what Install replaced.
Platform Restore(const Platform &tables);

// Puts tables in force for the calling thread alone, over the process's set
// (a null member: the process's table), returning what this thread had. A
// program that runs several jobs at once gives each worker thread its own Ui
// this way; the subsystems keep calling ui() and never learn of threads.
// Current() stays the process's set.
Platform InstallForThread(const Platform &tables);

// The forwarding functions the program calls.
Files &files();
Ui &ui();
Desktop &desktop();

} // namespace plat
