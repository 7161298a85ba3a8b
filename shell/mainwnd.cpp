// SPDX-License-Identifier: MIT
// The main window: its command bar, the two commands, help and closing.

#include <cstddef>
#include <iterator>

#include "arguments.h"
#include "nocturo/container.h"
#include "nocturo/filejob.h"
#include "nocturo/services.h"
#include "nocturo/shell.h"
#include "settings.h"

namespace noc {
namespace {

using plat::DesktopInForce;
using plat::Window;

// Besides help (bit 0) and OK (bit 1), the device's adornment word sets bit 3.
constexpr std::uint32_t kAdornments = plat::kAdornHelp | plat::kAdornOk | 0x8;

// The gear is the first image of the second bitmap, after the two padlocks.
constexpr plat::BarButton kButtons[] = {
    {0, CMD_ENCRYPT, plat::kButtonEnabled, plat::kButtonPlain, 0, 0},
    {1, CMD_DECRYPT, plat::kButtonEnabled, plat::kButtonPlain, 0, 0},
    {2, kCommandSettings, plat::kButtonEnabled, plat::kButtonPlain, 0, 0},
};
constexpr const char16_t *kToolTips[] = {u"Encrypt a file", u"Decrypt a file",
                                         u"Choose the handheld's code page"};
constexpr const char16_t *kNames[] = {u"Encrypt", u"Decrypt", u"Settings"};
constexpr const char16_t *kShortcuts[] = {u"Ctrl+E", u"Ctrl+D", u"Ctrl+,"};
constexpr unsigned kButtonCount = std::size(kButtons);

// What the window offers, until a job has something to say about itself.
constexpr const char16_t kInvitation[] =
    u"Drop a file to encrypt it, or a .noc container to restore it";

// Filter lists: description, pattern, and the literal's own terminator
// closing the list.
constexpr const char16_t kAllFiles[] = u"All Documents (*.*)\0*.*\0";
constexpr const char16_t kContainers[] = u"Nocturo Files (*.noc)\0*.noc\0";

constexpr std::uint32_t kInfoBox = plat::kBoxOk | plat::kBoxIconInformation | plat::kBoxForeground;
constexpr std::uint32_t kErrorBox = plat::kBoxOk | plat::kBoxIconError | plat::kBoxForeground;

int CommandId(std::uintptr_t wparam) {
    return static_cast<int>(wparam & 0xFFFF);
}

void BuildCommandBar(Window window) {
    const Window bar = DesktopInForce().CreateCommandBar(AppInstance, window, kControlCommandBar);
    (void)DesktopInForce().AddBarBitmap(bar, AppInstance, kBitmapPadlocks, 2, 0, 0);
    (void)DesktopInForce().AddBarBitmap(bar, AppInstance, kBitmapGear, 1, 0, 0);
    (void)DesktopInForce().AddBarButtons(bar, kButtonCount, kButtons);
    (void)DesktopInForce().AddBarToolTips(bar, kButtonCount, kToolTips);
    (void)DesktopInForce().AddBarNames(bar, kButtonCount, kNames);
    (void)DesktopInForce().AddBarAdornments(bar, kAdornments, 0);
    (void)DesktopInForce().AddBarShortcuts(bar, kButtonCount, kShortcuts);
}

std::intptr_t OnCreate(Window window, std::uint32_t message, std::uintptr_t wparam,
                       std::intptr_t lparam) {
    BuildCommandBar(window);
    (void)DesktopInForce().SetClientText(window, kInvitation);
    return DesktopInForce().DefaultProcedure(window, message, wparam, lparam);
}

// Ends the message loop; the window lives on until the process ends.
std::intptr_t OnClose() {
    DesktopInForce().PostQuit(0);
    return 1;
}

// A help key that seems to do nothing would leave the user guessing.
std::intptr_t OnHelp(Window window) {
    if (!DesktopInForce().StartProgram(u"peghelp", u"Nocturo.htm"))
        (void)plat::UiInForce().ShowBox(window, u"Unable to open the help page Nocturo.htm.",
                                        u"Error", kErrorBox);
    return 1;
}

// A button: the user picks the file.
std::intptr_t OnPickAndRun(Window window, int command) {
    char16_t path[kNameCapacity] = {};
    plat::PickerRequest request{};
    request.owner = Window::None;
    request.filter = command == CMD_ENCRYPT ? kAllFiles : kContainers;
    request.file = path;
    request.capacity = kNameCapacity;
    request.flags = plat::kPickPathMustExist | plat::kPickFileMustExist;
    if (!plat::UiInForce().PickFileToOpen(request)) {
        (void)plat::UiInForce().ShowBox(window, u"Operation aborted", u"Info", kInfoBox);
        return 1;
    }
    path[kNameCapacity - 1] = 0;
    AskPasswordAndRun(window, command == CMD_DECRYPT ? 1 : 0, path);
    return 1;
}

// No control: the start command. The path is the one a second start sent
// along, else this process's own argument; either way it is decrypted.
std::intptr_t OnCommandLineRun(Window window, std::uint32_t message, std::uintptr_t wparam,
                               std::intptr_t lparam) {
    char16_t path[kNameCapacity] = {};
    const char16_t *sent = DesktopInForce().MessageText();
    bool fits = true;
    if (sent != nullptr)
        fits = PathFromArgument(sent, path);
    else
        fits = PathFromArgument(ArgumentText(DesktopInForce().CommandLine()), path);
    if (fits)
        AskPasswordAndRun(window, 1, path);
    else
        (void)plat::UiInForce().ShowBox(
            window, u"The path given at start is longer than 255 characters. Operation aborted.",
            u"Error", kErrorBox);
    return DesktopInForce().DefaultProcedure(window, message, wparam, lparam);
}

// A dropped file stands for the picker's choice: a container is restored,
// anything else encrypted, and everything after the picker is the same.
std::intptr_t OnDropFile(Window window) {
    const char16_t *dropped = DesktopInForce().MessageText();
    if (dropped == nullptr || dropped[0] == 0)
        return 0;
    char16_t path[kNameCapacity] = {};
    std::size_t length = 0;
    while (dropped[length] != 0 && length < kNameCapacity)
        ++length;
    if (length >= kNameCapacity) {
        (void)plat::UiInForce().ShowBox(
            window, u"The dropped file's path is longer than 255 characters. Operation aborted.",
            u"Error", kErrorBox);
        return 1;
    }
    for (std::size_t i = 0; i < length; ++i)
        path[i] = dropped[i];
    AskPasswordAndRun(window, EndsWithContainerExtension(path) ? 1 : 0, path);
    return 1;
}

std::intptr_t OnCommand(Window window, std::uint32_t message, std::uintptr_t wparam,
                        std::intptr_t lparam) {
    const int command = CommandId(wparam);
    if (command == kCommandSettings) {
        ShowSettings(window);
        return 1;
    }
    if (command != CMD_ENCRYPT && command != CMD_DECRYPT)
        return DesktopInForce().DefaultProcedure(window, message, wparam, lparam);
    if (lparam != 0)
        return OnPickAndRun(window, command);
    return OnCommandLineRun(window, message, wparam, lparam);
}

} // namespace

std::intptr_t MainWndProc(Window window, std::uint32_t message, std::uintptr_t wparam,
                          std::intptr_t lparam) {
    switch (message) {
    case plat::kMsgCreate:
        return OnCreate(window, message, wparam, lparam);
    case plat::kMsgClose:
        return OnClose();
    case plat::kMsgHelp:
        return OnHelp(window);
    case plat::kMsgCommand:
        return OnCommand(window, message, wparam, lparam);
    case plat::kMsgDropFile:
        return OnDropFile(window);
    default:
        return DesktopInForce().DefaultProcedure(window, message, wparam, lparam);
    }
}

} // namespace noc
