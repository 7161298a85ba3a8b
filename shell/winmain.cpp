// SPDX-License-Identifier: MIT
// Start-up: one instance only, the main window, the message loop, and the
// last wipe of the shared password buffers.

#include <string>
#include <vector>

#include "arguments.h"
#include "nocturo/command_line.h"
#include "nocturo/filejob.h"
#include "nocturo/files.h"
#include "nocturo/services.h"
#include "nocturo/shell.h"
#include "settings.h"

#include "nocturo/wipe.h"

namespace noc {

char16_t WindowClassName[kTextCapacity];

namespace {

using plat::DesktopInForce;
using plat::Window;

// CMD_DECRYPT with notification code 1, from no control.
constexpr std::uintptr_t kStartCommand = (1u << 16) | CMD_DECRYPT;

// The height the device's menu bar takes below a window when the input
// panel is down; with the panel up, the panel covers that strip instead.
constexpr int kMenuReserve = 26;

// Where the platform has no input panel to ask, the window takes the
// device's own shape: a 240 x 320 screen less its 26-pixel title strip.
constexpr plat::Rect kDeviceDesktop = {0, 26, 240, 320};

constexpr std::uint32_t kErrorBox = plat::kBoxOk | plat::kBoxIconError | plat::kBoxForeground;

bool HasArgument(const char16_t *arguments) {
    return arguments != nullptr && arguments[0] != 0;
}

// The second start: the running instance gets the arguments as full paths,
// since it resolves relative names against its own working directory, all
// in one text, so that they run there as one batch.
bool HandedOnText(const char16_t *arguments, std::u16string *text) {
    std::vector<std::u16string> paths;
    if (!PathsFromArguments(arguments, &paths))
        return false;
    for (const std::u16string &path : paths) {
        std::u16string full;
        if (!plat::FilesInForce().AbsolutePath(path.c_str(), &full) || full.size() >= kNameCapacity)
            return false;
        if (!text->empty())
            *text += u' ';
        *text += plat::QuotedArgument(full);
    }
    return true;
}

int HandOff(Window running, const char16_t *arguments, int show) {
    if (HasArgument(arguments)) {
        std::u16string text;
        if (HandedOnText(arguments, &text) && !text.empty())
            (void)DesktopInForce().Send(running, plat::kMsgCommand, kStartCommand, 0, text.c_str());
        else
            (void)plat::UiInForce().ShowBox(
                Window::None,
                u"The path given at start is too long or cannot be found. Operation aborted.",
                u"Error", kErrorBox);
    }
    (void)DesktopInForce().ShowWindow(running, show);
    (void)DesktopInForce().BringToForeground(running);
    return 0;
}

void RegisterMainClass(plat::Instance instance) {
    plat::WindowClass windowClass{};
    windowClass.style = plat::kClassRedrawOnResize;
    windowClass.procedure = MainWndProc;
    windowClass.classExtra = 0;
    windowClass.windowExtra = 0;
    windowClass.instance = instance;
    windowClass.icon = DesktopInForce().ResourceIcon(instance, kIconKey, 0);
    windowClass.background = DesktopInForce().StockBrush(plat::kStockWhiteBrush);
    windowClass.className = WindowClassName;
    (void)DesktopInForce().AddClass(windowClass);
}

// The record the device's panel query fills, whose size field says 48.
static_assert(sizeof(plat::SipInfo) == 48);

// The visible desktop, and what to leave free below the window.
void MainWindowArea(plat::Rect *area, int *reserve) {
    plat::SipInfo info{};
    info.size = sizeof info;
    const bool answered = DesktopInForce().SipQuery(plat::kSipQueryInfo, &info);
    const plat::Rect &visible = info.visibleDesktop;
    if (!answered || visible.right <= visible.left || visible.bottom <= visible.top) {
        *area = kDeviceDesktop;
        *reserve = kMenuReserve;
        return;
    }
    *area = visible;
    *reserve = (info.flags & plat::kSipShown) != 0 ? 0 : kMenuReserve;
}

Window CreateMainWindow(plat::Instance instance) {
    plat::Rect area{};
    int reserve = 0;
    MainWindowArea(&area, &reserve);
    plat::CreateRequest request{};
    request.extendedStyle = 0;
    request.className = WindowClassName;
    request.title = u"Nocturo 1.2";
    request.style = plat::kWindowVisible;
    request.x = plat::kDefaultPosition;
    request.y = plat::kDefaultPosition;
    request.width = area.right - area.left;
    request.height = area.bottom - area.top - reserve;
    request.parent = Window::None;
    request.instance = instance;
    request.parameter = 0;
    return DesktopInForce().MakeWindow(request);
}

// Runs until the quit message and returns its exit code. A failing
// NextMessage would fail again at once, so it ends the loop too.
int RunMessageLoop() {
    plat::Message message{};
    for (;;) {
        const int got = DesktopInForce().NextMessage(&message);
        if (got == 0)
            return static_cast<int>(message.wparam);
        if (got < 0)
            return 1;
        DesktopInForce().TranslateMessage(&message);
        (void)DesktopInForce().DeliverMessage(&message);
    }
}

} // namespace

int WinMain(plat::Instance instance, plat::Instance previous, const char16_t *arguments, int show) {
    (void)DesktopInForce().LoadText(instance, kStringClassName, WindowClassName, kTextCapacity);
    AppInstance = instance;

    const Window running = DesktopInForce().FindByClass(WindowClassName);
    if (running != Window::None)
        return HandOff(running, arguments, show);

    if (previous == nullptr)
        RegisterMainClass(instance);
    DesktopInForce().InitCommonControls();

    const Window window = CreateMainWindow(instance);
    // Without a window no close request can ever end the loop.
    if (window == Window::None) {
        (void)plat::UiInForce().ShowBox(Window::None, u"Unable to create the main window.",
                                        u"Error", kErrorBox);
        return 1;
    }
    const plat::Icon small = DesktopInForce().ResourceIcon(instance, kIconKey, 16);
    (void)DesktopInForce().Send(window, plat::kMsgSetIcon, 0, static_cast<std::intptr_t>(small),
                                nullptr);
    (void)DesktopInForce().ShowWindow(window, show);
    (void)DesktopInForce().UpdateWindow(window);
    ReportStartSetting(window);

    if (HasArgument(arguments))
        (void)DesktopInForce().Send(window, plat::kMsgCommand, kStartCommand, 0, nullptr);

    const int exitCode = RunMessageLoop();
    SecureWipe(DialogText, sizeof DialogText);
    SecureWipe(PasswordBuffer, sizeof PasswordBuffer);
    return exitCode;
}

} // namespace noc
