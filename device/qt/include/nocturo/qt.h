// SPDX-License-Identifier: MIT
// The desktop backend: Ui and Desktop on Qt 6 Widgets.
//
// Needs a QApplication that lives longer than both objects. The windows and
// the message queue are the shared window table's; here they are drawn as Qt
// widgets whose events become messages to their procedures, and waiting for
// input runs Qt's event loop until something is posted. A window of a class
// in another process of this user's on the same display is reached over the
// single-instance channel (instance.h).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nocturo/desktop.h"
#include "nocturo/window_table.h"

class QWidget;

namespace plat::qt {

struct DesktopOptions {
    // Where instance endpoints live; empty: the per-user default.
    std::string endpointDirectory;
    // How long a start waits for another start that holds the claim to serve.
    std::chrono::milliseconds claimWait{10000};
    // How long a start waits for the instance it found to answer, and to take
    // each request. One that does not is stopped or stuck: the start opens a
    // window of its own rather than wait for it for ever.
    std::chrono::milliseconds answerWait{5000};
    // Where the help page is looked for before the installed locations.
    std::string helpDirectory;
    // The program's arguments, its name first, for CommandLine; empty: the
    // application's own.
    std::vector<std::u16string> arguments;
};

class QtDesktop final : public WindowTable {
  public:
    explicit QtDesktop(DesktopOptions options = {});
    ~QtDesktop() override;
    QtDesktop(const QtDesktop &) = delete;
    QtDesktop &operator=(const QtDesktop &) = delete;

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

    // For the Ui table and for tests: the widget behind a handle of this
    // process, or null.
    QWidget *Widget(Window window) const;
    // The first top-level window created here, the owner of last resort.
    QWidget *MainWidget() const;
    // Called with a line for every request from another process as it is
    // carried out ("send 4 65638", "show 10", "foreground").
    void SetRemoteTrace(std::function<void(const std::string &)> trace);

  private:
    bool Open(Window window, const CreateRequest &request, const WindowClass &settings) override;
    void Opened(Window window, const CreateRequest &request) override;
    void Forget(Window window) override;
    Window FindElsewhere(const std::u16string &className) override;
    std::intptr_t SendElsewhere(Window window, std::uint32_t message, std::uintptr_t wparam,
                                std::intptr_t lparam, const char16_t *text) override;
    bool RunPendingRequest() override;
    bool WaitForInput() override;
    void Wake() override;

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class QtUi final : public Ui {
  public:
    explicit QtUi(QtDesktop &desktop) : desktop_(desktop) {}

    int ShowBox(Window owner, const char16_t *text, const char16_t *title,
                std::uint32_t style) override;
    bool PickFileToSave(PickerRequest &request) override;
    bool PickFileToOpen(PickerRequest &request) override;
    bool OpenWithDefaultHandler(const ShellOpenRequest &request) override;
    // The bar of the job that follows names the file.
    void ProgressFile(Window owner, const char16_t *path) override;
    void Progress(Window owner, std::uint64_t done, std::uint64_t total) override;
    // True once Cancel was pressed, or stopping was agreed to on closing the
    // window, during the job now running.
    bool CancelRequested() override;

  private:
    QWidget *Owner(Window owner) const;
    bool Pick(PickerRequest &request, bool save);

    QtDesktop &desktop_;
    // The folder of the last file chosen in a picker, where the next one
    // starts unless it is proposed a place; for as long as the window lives.
    std::u16string lastFolder_;
};

} // namespace plat::qt
