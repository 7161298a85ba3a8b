// SPDX-License-Identifier: MIT
// The window program on Windows: the real file system, the Win32 desktop,
// and the shell.
#include <windows.h>

#include <algorithm>
#include <thread>

#include "nocturo/lanes.h"
#include "nocturo/shell.h"
#include "nocturo/system.h"
#include "nocturo/window.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    plat::GuardSecrets();
    noc::TakeCodePageSetting(plat::PasswordCodePageSetting());
    plat::Desktop &desktop = plat::win32::WindowDesktop();
    plat::ThreadLanes lanes(std::max(1u, std::thread::hardware_concurrency()));
    plat::Services services = plat::MachineServices();
    services.ui = &plat::win32::WindowUi();
    services.desktop = &desktop;
    services.lanes = &lanes;
    (void)plat::Install(services);
    return noc::WinMain(&noc::ProgramModule, nullptr, noc::ArgumentText(desktop.CommandLine()),
                        desktop.StartupShowState());
}
