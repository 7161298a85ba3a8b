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

    plat::qt::DesktopOptions options;
    options.passwordCodePage = plat::posix::CodePageSetting();
    plat::qt::QtDesktop desktop(options);
    plat::qt::QtUi ui(desktop);
    (void)plat::Install({&plat::posix::RealFiles(), &ui, &desktop});
    (void)plat::InstallCodePages(&plat::posix::SystemCodePages());
    (void)plat::InstallFileTypes(&plat::posix::SystemFileTypes());
    return noc::WinMain(&noc::ProgramModule, nullptr, noc::ArgumentText(desktop.CommandLine()),
                        desktop.StartupShowState());
}
