// SPDX-License-Identifier: MIT
// The window program on Windows: the real file system, the Win32 desktop,
// and the shell.
#include <windows.h>

#include <algorithm>
#include <thread>

#include "nocturo/lanes.h"
#include "nocturo/services.h"
#include "nocturo/shell.h"
#include "nocturo/win32.h"
#include "nocturo/window.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    plat::win32::GuardSecrets();
    plat::Desktop &desktop = plat::win32::WindowDesktop();
    plat::ThreadLanes lanes(std::max(1u, std::thread::hardware_concurrency()));
    (void)plat::Install({&plat::win32::RealFiles(), &plat::win32::WindowUi(), &desktop,
                         &plat::win32::SystemCodePages(), nullptr, &lanes});
    return noc::WinMain(&noc::ProgramModule, nullptr, noc::ArgumentText(desktop.CommandLine()),
                        desktop.StartupShowState());
}
