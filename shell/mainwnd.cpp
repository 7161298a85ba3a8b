// SPDX-License-Identifier: MIT
// The main window: its command bar, the two commands, help and closing.

#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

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

// No control: the start command. The paths are those a second start sent
// along, else this process's own arguments; each runs by its name.
std::intptr_t OnCommandLineRun(Window window, std::uint32_t message, std::uintptr_t wparam,
                               std::intptr_t lparam) {
    const char16_t *sent = DesktopInForce().MessageText();
    std::vector<std::u16string> paths;
    if (PathsFromArguments(sent != nullptr ? sent : ArgumentText(DesktopInForce().CommandLine()),
                           &paths))
        RunByName(window, paths);
    else
        (void)plat::UiInForce().ShowBox(
            window, u"The path given at start is longer than 255 characters. Operation aborted.",
            u"Error", kErrorBox);
    return DesktopInForce().DefaultProcedure(window, message, wparam, lparam);
}

// The files of one drop so far: each comes in a message of its own, and the
// last (wparam 0) runs them together.
std::vector<std::u16string> dropped;

// A dropped file stands for the picker's choice, and everything after the
// picker is the same.
std::intptr_t OnDropFile(Window window, std::uintptr_t following) {
    const char16_t *text = DesktopInForce().MessageText();
    const std::u16string path = text != nullptr ? text : u"";
    if (path.size() >= kNameCapacity)
        (void)plat::UiInForce().ShowBox(
            window, u"The dropped file's path is longer than 255 characters. Operation aborted.",
            u"Error", kErrorBox);
    else if (!path.empty())
        dropped.push_back(path);
    if (following != 0)
        return 1;
    const std::vector<std::u16string> batch = std::move(dropped);
    dropped.clear();
    RunByName(window, batch);
    return batch.empty() && path.empty() ? 0 : 1;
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

void RunByName(Window owner, std::span<const std::u16string> paths) {
    // Containers and other files given together are two batches, each with
    // its own password: a container opens under the one it was made with,
    // while the others get a new one, typed twice. Nothing says the two are
    // the same, and one entry cannot be confirmed for one kind and not the
    // other. The kind of the first file goes first, as the user gave them.
    std::vector<std::u16string> restores;
    std::vector<std::u16string> encryptions;
    for (const std::u16string &path : paths)
        (EndsWithContainerExtension(path.c_str()) ? restores : encryptions).push_back(path);
    const bool restoresFirst = !paths.empty() && EndsWithContainerExtension(paths[0].c_str());
    if (restoresFirst)
        AskPasswordAndRunAll(owner, 1, restores);
    AskPasswordAndRunAll(owner, 0, encryptions);
    if (!restoresFirst)
        AskPasswordAndRunAll(owner, 1, restores);
}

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
        return OnDropFile(window, wparam);
    default:
        return DesktopInForce().DefaultProcedure(window, message, wparam, lparam);
    }
}

} // namespace noc
