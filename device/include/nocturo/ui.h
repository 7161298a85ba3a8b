// SPDX-License-Identifier: MIT
// What the program says and asks of the person at the machine: message
// boxes, the two file pickers, opening a file with its default handler, and
// the progress of a long job. The window's backends (qt, win32), the
// terminal of nocturo-cli and the scripted double of the tests each
// implement it; the file job asks only this of the desktop.
//
// Strings are 16-bit (UTF-16) and zero-terminated, as on the device.
#pragma once

#include <cstdint>

namespace plat {

// A window, dialog, control or command bar. None is "no window"; handles are
// never reused within one process.
enum class Window : std::uintptr_t { None = 0 };

// A program module: its resources. The program's instance handle points at
// its module, which is how resource loads find their data.
struct Module;
using Instance = const Module *;

inline constexpr int kShowNormal = 1;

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

// The total a job's progress gives for an input whose size is known only
// at its end.
inline constexpr std::uint64_t kUnknownTotal = UINT64_MAX;

// File picker flags.
inline constexpr std::uint32_t kPickPathMustExist = 0x800;
inline constexpr std::uint32_t kPickFileMustExist = 0x1000;

struct PickerRequest {
    Window owner;           // None on this system
    const char16_t *filter; // pairs "desc\0pattern\0", closed by one more \0
    char16_t *file;         // in: proposed name (may be empty); out: chosen full path
    std::size_t capacity;   // characters in file, terminator included
    std::uint32_t flags;    // kPick...
    // The proposed name is where a container's stored path leads, outside
    // the container's folder: a place the user may never have seen named.
    // A Ui that was told in advance to replace what is there takes that
    // consent for such a place only when it was given for such places.
    bool storedPlace = false;
    // The picker's title; null for the system's own. A picker the program
    // opens unasked says why it opened.
    const char16_t *title = nullptr;
};

struct ShellOpenRequest {
    Window owner;
    const char16_t *file; // opened with the default handler of its type
    int show;             // 1: normal
    Instance instance;
};

// What a window says of the job whose progress it shows, on every desktop.
inline constexpr char16_t kStopJobTip[] = u"Stop the job; what it wrote is removed (Esc)";
inline constexpr char16_t kStopJobQuestion[] = u"A file is being processed. Stop it and quit ?";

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
    // A long job's progress; done == total ends it. A total of
    // kUnknownTotal is an input whose size is known only at its end (a
    // pipe). Must not let the user start anything else.
    virtual void Progress(Window owner, std::uint64_t done, std::uint64_t total) = 0;
    // True once the user (or a signal) asked to stop the job that is running.
    virtual bool CancelRequested() { return false; }
};

} // namespace plat
