// SPDX-License-Identifier: MIT
// The handheld's desktop, emulated: windows and their messages, modal
// dialogs from a template, the command bar, the input panel, resources,
// starting a program, the process's command line. The shell is written for
// this table; the window table (window_table.h) holds the rules every
// backend shares, and qt and win32 draw it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nocturo/ui.h"

namespace plat {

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
    // drop of several files arrives as one message per file, in order, each
    // with wparam the number of that drop's files still to come after it.
    kMsgDropFile = 11,
};

// The commands a dialog gets from no control: Enter, then Escape or the
// close box.
inline constexpr int kCommandOk = 1;
inline constexpr int kCommandCancel = 2;

// What a password box's eye and its Caps Lock mark say, on every desktop.
inline constexpr char16_t kShowPasswordTip[] = u"Show the password";
inline constexpr char16_t kHidePasswordTip[] = u"Hide the password";
inline constexpr char16_t kCapsLockTip[] = u"Caps Lock is on";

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
    // capacity - 1, always terminated), 0 when the string does not exist.
    virtual std::size_t LoadText(Instance instance, unsigned id, char16_t *buffer,
                                 std::size_t capacity) = 0;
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
    // Copies at most capacity - 1 characters and a terminator; returns the count.
    virtual std::size_t GetText(Window window, char16_t *buffer, std::size_t capacity) = 0;
    virtual Window SetFocus(Window window) = 0;
    virtual bool EndDialog(Window dialog, std::intptr_t result) = 0;
    // A dialog's drop-down list: its choices, added in order from 0, and
    // the one chosen, -1 for none.
    virtual bool AddChoice(Window list, const char16_t *text) = 0;
    virtual bool Choose(Window list, int index) = 0;
    virtual int Chosen(Window list) = 0;

    // The command bar.
    virtual Window CreateCommandBar(Instance instance, Window parent, int id) = 0;
    virtual int AddBarBitmap(Window bar, Instance instance, unsigned bitmapId, int images,
                             int width, int height) = 0;
    virtual bool AddBarButtons(Window bar, unsigned count, const BarButton *buttons) = 0;
    virtual bool AddBarToolTips(Window bar, unsigned count, const char16_t *const *tips) = 0;
    // What a screen reader calls the bar's buttons, in button order: a word
    // where the button shows an image. A backend that speaks to none keeps
    // none.
    virtual bool AddBarNames(Window bar, unsigned count, const char16_t *const *names) {
        (void)bar;
        (void)count;
        (void)names;
        return false;
    }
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
};

} // namespace plat
