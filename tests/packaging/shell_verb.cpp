// SPDX-License-Identifier: MIT
// Carries out a verb on a file, as Explorer does for an entry of its context
// menu, and waits for the program it started:
//   nocturo_shell_verb VERB FILE [CLASS]
// CLASS names the key under the classes root whose verb it is ("*" for
// every file), as the menu knows where each entry came from; without it the
// file's own type. The exit status is the program's; 1 when nothing could
// be started.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

int wmain(int argc, wchar_t **argv) {
    if (argc != 3 && argc != 4)
        return 2;
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // Like Explorer, this is a program of the window subsystem: a console
    // program started gets a console of its own, not the caller's.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NO_CONSOLE | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = argv[1];
    info.lpFile = argv[2];
    info.nShow = SW_SHOWNORMAL;
    if (argc == 4) {
        info.fMask |= SEE_MASK_CLASSNAME;
        info.lpClass = argv[3];
    }
    if (!ShellExecuteExW(&info))
        return 1;
    DWORD status = 0;
    if (info.hProcess != nullptr) {
        (void)WaitForSingleObject(info.hProcess, INFINITE);
        (void)GetExitCodeProcess(info.hProcess, &status);
        CloseHandle(info.hProcess);
    }
    return static_cast<int>(status);
}
