// SPDX-License-Identifier: MIT
// The windows and the message queue every Desktop backend shares.
//
// What a window is to the program does not depend on how a backend draws it:
// a handle that is never reused, a class whose procedure gets its messages,
// one queue per program whose quit message comes only once the queue has
// drained. WindowTable holds those rules, the way the device's window
// manager does, and a backend derives from it to add what is its own: how a
// window is drawn, how input reaches it, how a window of another process is
// reached, and how to wait for input. The hooks are at the bottom.
//
// The rules, as the device's (and Win32's) own:
//   - Post to a window that does not exist fails; Post to None queues a
//     message for no window, which DeliverMessage hands to nobody. Only Send
//     travels between processes, so Post to another process's window fails
//     too rather than be lost unseen.
//   - Send calls the procedure at once and returns its result, 0 for a
//     window that does not exist; the text it carries is MessageText() for
//     exactly as long as that message is handled (a message taken from the
//     queue carries none).
//   - NextMessage gives queued messages in order, then, once the queue is
//     empty, the quit message with the code PostQuit gave.
//   - TranslateMessage posts a character message for a key-down message of
//     a key that types a character.
//   - A procedure that answers the creation message with -1 refuses the
//     window: MakeWindow returns None and the handle is gone.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "nocturo/desktop.h"

namespace plat {

enum class WindowKind {
    TopLevel, // of a registered class, in this process
    Dialog,   // a modal dialog while it runs
    Control,  // an item of a dialog
    Bar,      // a command bar
    Foreign,  // a top-level window of another process
};

struct WindowEntry {
    WindowKind kind = WindowKind::TopLevel;
    WindowProc procedure = nullptr; // top level: its class's; dialog: the dialog's
    Window parent = Window::None;   // control: its dialog; bar: its window
    int id = 0;                     // control and bar
    std::u16string className;       // top level and foreign
};

class WindowTable : public Desktop {
  public:
    WindowTable() = default;
    WindowTable(const WindowTable &) = delete;
    WindowTable &operator=(const WindowTable &) = delete;

    // A class is registered once; it needs a name and a procedure.
    bool AddClass(const WindowClass &windowClass) override;
    Window MakeWindow(const CreateRequest &request) override;
    // A top-level window of this process first, else what FindElsewhere finds.
    Window FindByClass(const char16_t *className) override;

    std::intptr_t Send(Window window, std::uint32_t message, std::uintptr_t wparam,
                       std::intptr_t lparam, const char16_t *text) override;
    const char16_t *MessageText() override;
    bool Post(Window window, std::uint32_t message, std::uintptr_t wparam,
              std::intptr_t lparam) override;
    void PostQuit(int exitCode) override;
    int NextMessage(Message *message) override;
    void TranslateMessage(const Message *message) override;
    std::intptr_t DeliverMessage(const Message *message) override;

    // The control of a running dialog with that id, or None.
    Window DialogItem(Window dialog, int id) override;

    // What the table knows of a handle; null when it is not (or no longer) one.
    [[nodiscard]] const WindowEntry *Entry(Window window) const;
    // The first top-level window of this process, or None.
    [[nodiscard]] Window FirstTopLevel() const;

  protected:
    // A new handle for entry; handles are never reused.
    Window AddEntry(WindowEntry entry);
    // Drops a handle and the handles of its children, telling Forget first.
    void RemoveEntry(Window window);
    [[nodiscard]] WindowEntry *FindEntry(Window window);
    // The settings of a registered class (className null), or null.
    [[nodiscard]] const WindowClass *FindClass(const std::u16string &name) const;
    // A top-level window of that class in this process, or None.
    [[nodiscard]] Window LocalTopLevel(const std::u16string &className) const;
    // Calls the window's procedure with text as MessageText() meanwhile; 0
    // when the window has none. What a backend's input arrives through.
    std::intptr_t CallProcedure(Window window, std::uint32_t message, std::uintptr_t wparam,
                                std::intptr_t lparam, const char16_t *text);

    // ---------------------------------------------------------- hooks --

    // Draws a new top-level window before its creation message; false when
    // it cannot be drawn.
    virtual bool Open(Window window, const CreateRequest &request, const WindowClass &settings);
    // The window exists: its procedure accepted the creation message.
    virtual void Opened(Window window, const CreateRequest &request);
    // A handle is about to go; what the backend drew for it goes with it.
    virtual void Forget(Window window);
    // A window of that class elsewhere (another process), or None. By
    // default: a foreign entry of that class the backend added.
    virtual Window FindElsewhere(const std::u16string &className);
    // Send to a foreign window; by default nothing reaches it, and it is 0.
    virtual std::intptr_t SendElsewhere(Window window, std::uint32_t message, std::uintptr_t wparam,
                                        std::intptr_t lparam, const char16_t *text);
    // Carries out one waiting request of another process, ahead of the quit
    // message; false when none waits.
    virtual bool RunPendingRequest();
    // The queue is empty and no quit is posted: waits until something may
    // have arrived. False when nothing ever can, which fails NextMessage.
    virtual bool WaitForInput() = 0;
    // Something was posted: a WaitForInput in progress should return.
    virtual void Wake();

  private:
    std::map<std::uintptr_t, WindowEntry> windows_;
    // Small numbers stay free: a made-up or stray handle is never one of ours.
    std::uintptr_t nextHandle_ = 0x100;
    std::map<std::u16string, WindowClass> classes_;
    std::deque<Message> queue_;
    bool quitPosted_ = false;
    int quitCode_ = 0;
    const char16_t *text_ = nullptr;
};

} // namespace plat
