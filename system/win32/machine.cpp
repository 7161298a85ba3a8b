// SPDX-License-Identifier: MIT
// The Windows machine's own tables, writing to the C library's descriptors,
// the viewer of a file's type, and threads.
#include <windows.h>

#include <cerrno>
#include <io.h>
#include <shellapi.h>

#include "nocturo/win32.h"

namespace plat {
namespace {

HANDLE OsHandle(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// A console shows UTF-16; UTF-8 bytes written to it as they stand would
// come out in its code page.
bool WriteToConsole(HANDLE console, std::string_view text) {
    std::u16string wide;
    if (!FromUtf8(text, &wide)) {
        wide.clear();
        for (const char c : text)
            wide.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<char16_t>(c) : u'?');
    }
    std::size_t at = 0;
    while (at < wide.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(wide.size() - at);
        if (!WriteConsoleW(console, reinterpret_cast<const wchar_t *>(wide.data()) + at, chunk,
                           &written, nullptr) ||
            written == 0)
            return false;
        at += written;
    }
    return true;
}

} // namespace

Services MachineServices() {
    return Services{.files = &win32::RealFiles(),
                    .codePages = &win32::SystemCodePages(),
                    .fileTypes = &win32::SystemFileTypes()};
}

bool WriteAll(int fd, const void *data, std::size_t size, std::size_t *written) {
    std::size_t done = 0;
    bool ok = true;
    const HANDLE handle = OsHandle(fd);
    if (IsConsole(handle)) {
        ok = WriteToConsole(handle, std::string_view(static_cast<const char *>(data), size));
        if (ok)
            done = size;
        else
            errno = EIO; // the console's own failure has no errno
    } else {
        const auto *bytes = static_cast<const char *>(data);
        while (done < size) {
            const std::size_t left = size - done;
            const unsigned chunk = left > (1u << 30) ? 1u << 30 : static_cast<unsigned>(left);
            const int n = _write(fd, bytes + done, chunk);
            if (n <= 0) {
                if (n == 0)
                    errno = ENOSPC; // took nothing, as a full disk does
                ok = false;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    if (written != nullptr)
        *written = done;
    return ok;
}

// The shell says at once whether the type's program started; a viewer is
// then over as far as anyone can tell.
int StartViewer(const char16_t *file) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    // No verb: the type's default action, which need not be "open".
    info.lpVerb = nullptr;
    info.lpFile = reinterpret_cast<const wchar_t *>(file);
    info.nShow = SW_SHOWNORMAL;
    return file != nullptr && ShellExecuteExW(&info) != FALSE ? 1 : -1;
}

bool ViewerEnded(int viewer, bool, bool *succeeded) {
    *succeeded = viewer > 0;
    return true;
}

bool OpenWithViewer(const char16_t *file) {
    return StartViewer(file) > 0;
}

// Console events arrive on a thread the system starts for each: no thread of
// the program's own ever takes one, so there is nothing to keep from these.
std::thread StartQuietThread(std::function<void()> work) {
    return std::thread(std::move(work));
}

} // namespace plat
