// SPDX-License-Identifier: MIT
// The window program: the real file system, the Qt desktop, and the shell.
#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "nocturo/display.h"
#include "nocturo/identity.h"
#include "nocturo/lanes.h"
#include "nocturo/qt.h"
#include "nocturo/services.h"
#include "nocturo/shell.h"
#include "nocturo/system.h"
#include "start_options.h"

namespace {

// An answer that did not reach standard output (a full disk, a closed pipe)
// is a failure, as it is for any command a script runs.
int Print(const std::string &text) {
    return std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
}

// Qt ends the process when its platform finds no display; the window's
// answer is a usage error that says where the work can be done instead.
bool DisplayFound(const std::vector<std::string> &arguments) {
    const std::vector<std::string_view> missing = plat::qt::MissingDisplay(
        plat::qt::RequestedPlatform(arguments, std::getenv("QT_QPA_PLATFORM")),
        plat::qt::DisplayNamesOfEnvironment());
    if (missing.empty())
        return true;
    const std::string unset = missing.size() == 1 ? std::string(missing[0]) + " is unset"
                                                  : std::string(missing[0]) + " and " +
                                                        std::string(missing[1]) + " are unset";
    std::fprintf(stderr,
                 "nocturo: no display found (%s). nocturo-cli encrypts and restores from a "
                 "terminal.\n",
                 unset.c_str());
    return false;
}

} // namespace

int main(int argc, char **argv) {
    plat::GuardSecrets();
    const app::StartOptions start = app::ReadStartOptions(argc, argv);
    if (start.choice == app::StartChoice::Help)
        return Print(app::HelpText());
    if (start.choice == app::StartChoice::Version)
        return Print("nocturo " NOCTURO_VERSION "\n" NOCTURO_LICENCE_NOTICE "\n");

    if (!DisplayFound(start.arguments))
        return 2;

    // Qt takes its own options out of these; the shell reads what is left.
    std::vector<std::string> arguments = start.arguments;
    std::vector<char *> pointers;
    for (std::string &argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    int count = static_cast<int>(arguments.size());
    QApplication application(count, pointers.data());
    if (const char *option = app::UnknownOption(count, pointers.data())) {
        std::fprintf(stderr,
                     "nocturo: unknown option '%s'\n"
                     "Try 'nocturo --help'; a file of that name opens with 'nocturo -- %s'.\n",
                     option, option);
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("nocturo"));
    // The desktop entry is named by the AppStream id; Wayland matches the
    // window to it by this name.
    QApplication::setDesktopFileName(QStringLiteral(NOCTURO_APP_ID));

    noc::TakeCodePageSetting(plat::PasswordCodePageSetting());
    plat::qt::QtDesktop desktop;
    plat::qt::QtUi ui(desktop);
    plat::ThreadLanes lanes(std::max(1u, std::thread::hardware_concurrency()));
    plat::Services services = plat::MachineServices();
    services.ui = &ui;
    services.desktop = &desktop;
    services.lanes = &lanes;
    (void)plat::Install(services);
    return noc::WinMain(&noc::ProgramModule, nullptr, noc::ArgumentText(desktop.CommandLine()),
                        desktop.StartupShowState());
}
