// SPDX-License-Identifier: MIT
// The window program: the real file system, the Qt desktop, and the shell.
#include <QApplication>

#include "nocturo/posix.h"
#include "nocturo/qt.h"
#include "nocturo/shell.h"

int main(int argc, char **argv) {
    plat::posix::GuardSecrets();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("nocturo"));
    QApplication::setDesktopFileName(QStringLiteral("nocturo"));

    plat::qt::QtDesktop desktop;
    plat::qt::QtUi ui(desktop);
    (void)plat::Install({&plat::posix::RealFiles(), &ui, &desktop});
    return noc::WinMain(&noc::ProgramModule, nullptr, noc::ArgumentText(desktop.CommandLine()),
                        desktop.StartupShowState());
}
