// SPDX-License-Identifier: MIT
// Drops files on a top-level window as Explorer does: a WM_DROPFILES whose
// HDROP is a DROPFILES header followed by the wide, double-NUL-terminated
// list of paths.
//   nocturo_drop_files.exe TITLE PATH...
// Windows carries a posted HDROP over to the window's process itself; wine
// passes the handle on as it is, so the block is written into that process
// here, where the window's DragQueryFileW and DragFinish can reach it.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <shlobj.h>
#include <vector>

int wmain(int argc, wchar_t **argv) {
    if (argc < 3) {
        std::fputs("usage: nocturo_drop_files TITLE PATH...\n", stderr);
        return 2;
    }
    HWND window = FindWindowW(nullptr, argv[1]);
    if (window == nullptr) {
        std::fputs("no such window\n", stderr);
        return 1;
    }
    std::vector<wchar_t> list;
    for (int i = 2; i < argc; ++i)
        list.insert(list.end(), argv[i], argv[i] + std::wcslen(argv[i]) + 1);
    list.push_back(L'\0');

    DROPFILES header{};
    header.pFiles = sizeof header;
    header.fWide = TRUE;
    std::vector<unsigned char> block(sizeof header + list.size() * sizeof(wchar_t));
    std::memcpy(block.data(), &header, sizeof header);
    std::memcpy(block.data() + sizeof header, list.data(), list.size() * sizeof(wchar_t));

    DWORD process = 0;
    (void)GetWindowThreadProcessId(window, &process);
    HANDLE target = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, process);
    if (target == nullptr) {
        std::fputs("cannot open the window's process\n", stderr);
        return 1;
    }
    void *remote =
        VirtualAllocEx(target, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    const bool written = remote != nullptr && WriteProcessMemory(target, remote, block.data(),
                                                                 block.size(), nullptr) != FALSE;
    CloseHandle(target);
    if (!written || PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0) == 0) {
        std::fputs("the drop could not be posted\n", stderr);
        return 1;
    }
    return 0;
}
