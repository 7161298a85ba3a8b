// SPDX-License-Identifier: MIT
// The window program: the real file system, the Qt desktop, and the shell.
#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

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

} // namespace

int main(int argc, char **argv) {
    plat::GuardSecrets();
    const app::StartOptions start = app::ReadStartOptions(argc, argv);
    if (start.choice == app::StartChoice::Help)
        return Print(app::HelpText());
    if (start.choice == app::StartChoice::Version)
        return Print("nocturo " NOCTURO_VERSION "\n");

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
    QApplication::setDesktopFileName(QStringLiteral("nocturo"));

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
