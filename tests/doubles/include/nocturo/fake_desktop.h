// SPDX-License-Identifier: MIT
// The scripted Desktop for tests: the shared window table and message queue
// (window_table.h, the rules the real backends run), drawn nowhere, and
// modal dialogs played from the same Script as the scripted Ui's boxes and
// pickers, so one expected sequence covers both.
//
// A dialog step names the group-box caption the dialog must show when it
// starts, the text typed into its edit box (in a dialog with a drop-down
// list instead, the start of the choice taken there), and the controls pressed in
// order; every press but the last must leave the dialog open (Enter, Escape
// and the close box send commands 1 and 2 that a procedure may ignore), and
// the last must end it. Everything else the program asks of the desktop is
// recorded, in calls and in the order of calls, and answered from settings.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "nocturo/desktop.h"
#include "nocturo/fake_ui.h"
#include "nocturo/window_table.h"

namespace plat::fake {

// One modal dialog the program is expected to run.
struct Dialog : Step {
    std::u16string caption;   // of its group box, once the dialog has started
    std::u16string typed;     // into its edit box, or the start of a choice
    std::vector<int> presses; // control ids, in order; the last must end it
    bool fails = false;       // the dialog cannot be shown: RunDialog returns -1

    Dialog(std::u16string caption_, std::u16string typed_, std::vector<int> presses_)
        : caption(std::move(caption_)), typed(std::move(typed_)), presses(std::move(presses_)) {}
    [[nodiscard]] std::string Describe() const override;
};

// A dialog that cannot be shown at all.
struct FailingDialog : Dialog {
    FailingDialog() : Dialog(u"", u"", {}) { fails = true; }
};

class ScriptedDesktop final : public WindowTable {
  public:
    explicit ScriptedDesktop(Script &script);
    ~ScriptedDesktop() override;
    ScriptedDesktop(const ScriptedDesktop &) = delete;
    ScriptedDesktop &operator=(const ScriptedDesktop &) = delete;

    // ------------------------------------------------------------ settings --

    std::u16string commandLine = u"nocturo";
    int startupShow = kShowDefault;
    // SipQuery's answer: whether it succeeds, and what it reports.
    bool sipAnswers = true;
    std::uint32_t sipFlags = 0;
    Rect sipVisibleDesktop = {0, 26, 240, 320};
    bool startProgramSucceeds = true;
    std::intptr_t defaultResult = 0x4DEF; // what DefaultProcedure returns
    // From now on NextMessage fails (returns -1), as a broken queue would.
    bool nextMessageFails = false;

    // A top-level window of another process: FindByClass finds it by class,
    // and a Send to it is recorded in foreignSends and answered with 0.
    Window AddForeignWindow(std::u16string className, std::u16string title);

    // Runs when NextMessage finds the queue empty, in the order given, one per
    // empty queue (e.g. to post the close request a user would give). An
    // empty queue with no action left fails the test and ends the loop.
    void WhenIdle(std::function<void()> action);

    // ------------------------------------------------------------ records --

    // Every call, one line each, in order; the Script's log holds the
    // dialogs among the boxes and pickers.
    std::vector<std::string> calls;

    struct RegisteredClass {
        WindowClass settings;
        std::u16string className;
    };
    std::vector<RegisteredClass> registered;

    struct Created {
        CreateRequest request;
        std::u16string className;
        std::u16string title;
        Window window;
    };
    std::vector<Created> created;

    struct Sent {
        Window window;
        std::uint32_t message;
        std::uintptr_t wparam;
        std::intptr_t lparam;
        bool hasText;
        std::u16string text;
        std::intptr_t result;
    };
    std::vector<Sent> sent; // to windows of this process, in order
    std::vector<Sent> foreignSends;

    struct CommandBar {
        Window window;
        Window parent;
        int id;
        unsigned bitmap = 0;
        int images = 0, imageWidth = -1, imageHeight = -1;
        std::vector<BarButton> buttons;
        std::vector<std::u16string> tips;
        std::vector<std::u16string> names;
        std::uint32_t adornments = 0, adornmentsReserved = 0;
        std::vector<std::u16string> shortcuts;
    };
    std::vector<CommandBar> bars;

    // What each window's client area says, the latest line last.
    std::map<Window, std::vector<std::u16string>> clientLines;

    struct DialogRun {
        unsigned templateId;
        Window owner;
        std::intptr_t parameter;
        std::u16string caption;      // the dialog's own
        std::u16string groupCaption; // after initialisation
        std::u16string title;        // the dialog's own, after initialisation
        std::intptr_t initResult;
        bool editHadFocus; // after initialisation
        std::vector<std::intptr_t> pressResults;
        std::intptr_t result;                     // what RunDialog returned
        std::vector<std::u16string> choices = {}; // of its drop-down list
        int chosenAtStart = -1;                   // after initialisation
    };
    std::vector<DialogRun> dialogs;

    std::vector<std::uint32_t> sipShows;
    std::vector<std::uint32_t> sipQuerySizes; // the size field as the caller set it
    std::vector<std::pair<std::u16string, std::u16string>> programsStarted;

    // ------------------------------------------------------------ helpers --

    [[nodiscard]] std::u16string TextOf(Window window) const;
    // The first top-level window this process created, or None.
    [[nodiscard]] Window MainWindow() const;
    // Index of the first call line that starts with prefix, at or after from;
    // calls.size() when there is none.
    [[nodiscard]] std::size_t Find(const std::string &prefix, std::size_t from = 0) const;

    // ------------------------------------------------------------ Desktop --

    // Each of these notes its call and leaves the rule to the window table.
    bool AddClass(const WindowClass &windowClass) override;
    Window MakeWindow(const CreateRequest &request) override;
    Window FindByClass(const char16_t *className) override;
    std::intptr_t Send(Window window, std::uint32_t message, std::uintptr_t wparam,
                       std::intptr_t lparam, const char16_t *text) override;
    bool Post(Window window, std::uint32_t message, std::uintptr_t wparam,
              std::intptr_t lparam) override;
    void PostQuit(int exitCode) override;
    int NextMessage(Message *message) override;
    void TranslateMessage(const Message *message) override;
    std::intptr_t DeliverMessage(const Message *message) override;

    std::size_t LoadText(Instance instance, unsigned id, char16_t *buffer,
                         std::size_t capacity) override;
    Icon ResourceIcon(Instance instance, unsigned id, int size) override;
    Brush StockBrush(int which) override;
    void InitCommonControls() override;
    bool ShowWindow(Window window, int show) override;
    bool UpdateWindow(Window window) override;
    bool BringToForeground(Window window) override;
    std::intptr_t DefaultProcedure(Window window, std::uint32_t message, std::uintptr_t wparam,
                                   std::intptr_t lparam) override;
    std::intptr_t RunDialog(Instance instance, unsigned templateId, Window owner,
                            DialogProc procedure, std::intptr_t parameter) override;
    bool SetText(Window window, const char16_t *text) override;
    std::size_t GetText(Window window, char16_t *buffer, std::size_t capacity) override;
    Window SetFocus(Window window) override;
    bool EndDialog(Window dialog, std::intptr_t result) override;
    bool AddChoice(Window list, const char16_t *text) override;
    bool Choose(Window list, int index) override;
    int Chosen(Window list) override;
    Window CreateCommandBar(Instance instance, Window parent, int id) override;
    int AddBarBitmap(Window bar, Instance instance, unsigned bitmapId, int images, int width,
                     int height) override;
    bool AddBarButtons(Window bar, unsigned count, const BarButton *buttons) override;
    bool AddBarToolTips(Window bar, unsigned count, const char16_t *const *tips) override;
    bool AddBarNames(Window bar, unsigned count, const char16_t *const *names) override;
    bool AddBarAdornments(Window bar, std::uint32_t flags, std::uint32_t reserved) override;
    bool AddBarShortcuts(Window bar, unsigned count, const char16_t *const *keys) override;
    bool SetClientText(Window window, const char16_t *text) override;
    bool SipQuery(std::uint32_t query, SipInfo *info) override;
    bool SipShow(std::uint32_t flags) override;
    bool StartProgram(const char16_t *program, const char16_t *commandLine) override;
    const char16_t *CommandLine() override;
    int StartupShowState() override;

  private:
    // What stands for drawing here: a window's text, a dialog's end.
    struct Drawn {
        std::u16string text;
        bool ended = false;
        std::intptr_t result = 0;
        std::vector<std::u16string> choices; // a drop-down list's
        int chosen = -1;
        bool list = false;
    };

    void Forget(Window window) override;
    std::intptr_t SendElsewhere(Window window, std::uint32_t message, std::uintptr_t wparam,
                                std::intptr_t lparam, const char16_t *text) override;
    bool WaitForInput() override;

    Window AddDrawn(WindowEntry entry, std::u16string text);
    Drawn *DrawnOf(Window window);
    CommandBar *Bar(Window bar);
    void Call(std::string line);

    Script &script_;
    std::map<std::uintptr_t, Drawn> drawn_;
    std::vector<std::function<void()>> idle_;
    std::size_t nextIdle_ = 0;
    std::map<std::uintptr_t, std::size_t> barIndex_;
    Window focus_ = Window::None;
};

} // namespace plat::fake
