// SPDX-License-Identifier: MIT
// The terminal backend's system section on Windows: the console as the
// terminal, CRT descriptors as the streams, Ctrl-C through the console's
// control handler.
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <string>
#include <thread>

#include "nocturo/term.h"
#include "nocturo/wipe.h"

namespace plat::term {
namespace {

volatile LONG interruptSignal = 0;

// Set, and left set, by the handler. A wait on it beside its own handle
// cannot miss an interrupt that lands between its check of the flag and the
// start of the wait, whichever thread is waiting.
HANDLE wakeUp = nullptr;

BOOL WINAPI OnControl(DWORD event) {
    // Ctrl-C and Ctrl-Break stop the run as SIGINT does; closing the console,
    // logging off and shutting down as SIGTERM.
    const LONG signal = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
    InterlockedExchange(&interruptSignal, signal);
    if (wakeUp != nullptr)
        (void)SetEvent(wakeUp);
    // A prompt already inside ReadConsoleW must give up now, as a read does
    // on POSIX: an Enter put into the console's input ends the read, and the
    // flag then says what it was. (Not every console ends the read itself.)
    const HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (input != INVALID_HANDLE_VALUE) {
        INPUT_RECORD enter[2] = {};
        for (int i = 0; i < 2; ++i) {
            enter[i].EventType = KEY_EVENT;
            enter[i].Event.KeyEvent.bKeyDown = i == 0;
            enter[i].Event.KeyEvent.wRepeatCount = 1;
            enter[i].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
            enter[i].Event.KeyEvent.uChar.UnicodeChar = L'\r';
        }
        DWORD written = 0;
        (void)WriteConsoleInputW(input, enter, 2, &written);
        CloseHandle(input);
    }
    return TRUE;
}

// Waits for handle, or for an interrupt; false for the interrupt.
bool WaitForHandle(HANDLE handle) {
    const HANDLE waits[2] = {handle, wakeUp};
    const DWORD count = wakeUp != nullptr ? 2 : 1;
    const DWORD woken = WaitForMultipleObjects(count, waits, FALSE, INFINITE);
    return woken == WAIT_OBJECT_0 && InterruptSignal() == 0;
}

HANDLE OsHandle(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// UTF-8 to UTF-16 as Windows takes names; false for bytes that are not
// UTF-8.
bool Widen(std::string_view text, std::wstring *out) {
    std::u16string wide;
    if (!FromUtf8(text, &wide))
        return false;
    out->assign(wide.begin(), wide.end());
    return true;
}

// A prompt, short, on the console itself: in UTF-16, which is what it shows.
bool WriteToConsole(HANDLE console, std::string_view text) {
    std::wstring wide;
    DWORD written = 0;
    return Widen(text, &wide) &&
           WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written,
                         nullptr) &&
           written == wide.size();
}

} // namespace

// ---------------------------------------------------------------- system --

namespace {

// A console read as a byte stream, as a POSIX terminal is: in UTF-8, which
// the console only gives as UTF-16 (a narrow read would give its code
// page's bytes). One character is converted at a time and handed out byte
// by byte; only the main thread reads standard input.
struct ConsoleBytes {
    char bytes[8] = {};
    int count = 0;
    int next = 0;
    bool lineStart = true;
} console;

int ReadConsoleByte(HANDLE handle, char *c) {
    if (console.next == console.count) {
        // Only a wait at the start of a line is safe: the rest of a line is
        // in the console's own buffer, and its handle no longer signalled.
        if (console.lineStart && !WaitForHandle(handle))
            return -1;
        wchar_t units[2] = {};
        DWORD got = 0;
        if (!ReadConsoleW(handle, units, 1, &got, nullptr) || InterruptSignal() != 0)
            return -1;
        if (got == 0)
            return 0;
        int length = 1;
        if (units[0] >= 0xD800 && units[0] <= 0xDBFF &&
            ReadConsoleW(handle, units + 1, 1, &got, nullptr) && got == 1)
            length = 2;
        // Ctrl-Z first on a line is the console's end of input.
        const bool end = console.lineStart && units[0] == 0x1A;
        console.lineStart = units[0] == L'\n';
        console.count = end ? 0
                            : WideCharToMultiByte(CP_UTF8, 0, units, length, console.bytes,
                                                  sizeof console.bytes, nullptr, nullptr);
        noc::SecureWipe(units, sizeof units);
        console.next = 0;
        if (end)
            return 0;
        if (console.count <= 0) {
            console.count = 0;
            return -1;
        }
    }
    *c = console.bytes[console.next++];
    if (console.next == console.count)
        noc::SecureWipe(console.bytes, sizeof console.bytes);
    return 1;
}

} // namespace

int ReadByte(int fd, char *c) {
    const HANDLE handle = OsHandle(fd);
    if (IsConsole(handle))
        return ReadConsoleByte(handle, c);
    if (!WaitReadable(fd))
        return -1;
    const int n = _read(fd, c, 1);
    return InterruptSignal() != 0 ? -1 : n;
}

long ReadSome(int fd, void *buffer, std::size_t capacity) {
    if (!WaitReadable(fd)) {
        errno = EINTR;
        return -1;
    }
    constexpr std::size_t kMost = 1u << 30; // _read counts in an unsigned int
    const int n = _read(fd, buffer, static_cast<unsigned>(capacity < kMost ? capacity : kMost));
    if (InterruptSignal() != 0) {
        errno = EINTR;
        return -1;
    }
    return n;
}

int OpenToRead(const char *path) {
    std::wstring wide;
    if (!Widen(path, &wide) || wide.empty())
        return -1;
    return _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

void CloseDescriptor(int fd) {
    _close(fd);
}

bool FlushDescriptor(int fd) {
    const HANDLE handle = OsHandle(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK || FlushFileBuffers(handle))
        return true;
    errno = EIO;
    return false;
}

bool IsTerminal(int fd) {
    return IsConsole(OsHandle(fd));
}

// The console window's width, not its buffer's: a line as wide as the
// buffer would run past what is shown.
int TerminalColumns(int fd) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(OsHandle(fd), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

// ---------------------------------------------------------------- streams --

namespace {
bool closedAtStart[3] = {};
} // namespace

bool WasClosed(int fd) {
    return fd >= 0 && fd <= 2 && closedAtStart[fd];
}

void GuardStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (OsHandle(fd) == INVALID_HANDLE_VALUE) {
            closedAtStart[fd] = true;
            const int opened = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
            if (opened >= 0 && opened != fd) {
                _dup2(opened, fd);
                _close(opened);
            }
        }
        // Bytes as they are: a container on standard output must not have
        // its line feeds turned into CR LF.
        (void)_setmode(fd, _O_BINARY);
    }
}

// ---------------------------------------------------------------- signals --

void InstallInterruptHandler() {
    if (wakeUp == nullptr)
        wakeUp = CreateEventW(nullptr, TRUE, FALSE, nullptr); // null: the flag alone
    (void)SetConsoleCtrlHandler(OnControl, TRUE);
}

int InterruptSignal() {
    return static_cast<int>(InterlockedCompareExchange(&interruptSignal, 0, 0));
}

bool WaitReadable(int fd) {
    const HANDLE handle = OsHandle(fd);
    for (;;) {
        if (InterruptSignal() != 0)
            return false;
        if (handle == INVALID_HANDLE_VALUE)
            return true; // let the read itself report what is wrong
        if (IsConsole(handle))
            return WaitForHandle(handle);
        if (GetFileType(handle) != FILE_TYPE_PIPE)
            return true; // a file, or a device that answers at once
        // A pipe has no readiness to wait for: it is asked what it holds,
        // between waits on the interrupt alone.
        DWORD available = 0;
        if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available > 0)
            return true; // data, or a closed pipe the read reports as its end
        if (wakeUp != nullptr)
            (void)WaitForSingleObject(wakeUp, 10);
        else
            Sleep(10);
    }
}

// ---------------------------------------------------------------- terminal --

Terminal::Terminal() {
    input_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    output_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

Terminal::~Terminal() {
    for (void *handle : {input_, output_}) {
        if (handle != INVALID_HANDLE_VALUE && handle != nullptr)
            CloseHandle(handle);
    }
}

bool Terminal::Available() const {
    return IsConsole(input_) && IsConsole(output_);
}

long Terminal::ReadLine(std::string_view prompt, char *buffer, std::size_t capacity, bool hidden) {
    if (!Available() || capacity == 0 || InterruptSignal() != 0)
        return -1;
    DWORD saved = 0;
    if (!GetConsoleMode(input_, &saved))
        return -1;
    DWORD mode = saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
    mode = hidden ? mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT) : mode | ENABLE_ECHO_INPUT;
    if (!SetConsoleMode(input_, mode))
        return -1; // never read a password that would be echoed
    // The line in UTF-16 as the console gives it, then in UTF-8; a longer
    // line is consumed and cut. Both copies are wiped whatever happens.
    constexpr std::size_t kUnits = 1024;
    wchar_t wide[kUnits];
    char utf8[3 * kUnits];
    std::size_t units = 0;
    bool ended = false; // a whole line arrived
    long result = -1;
    if (WriteToConsole(output_, prompt)) {
        // Only the first read waits: the rest of the line is in the
        // console's own buffer by then, and its handle no longer signalled.
        bool first = true;
        for (;;) {
            wchar_t c = 0;
            DWORD got = 0;
            if ((first && !WaitForHandle(input_)) || !ReadConsoleW(input_, &c, 1, &got, nullptr) ||
                got == 0 || InterruptSignal() != 0)
                break;
            first = false;
            if (c == L'\n') {
                ended = true;
                break;
            }
            if (units < kUnits)
                wide[units++] = c;
        }
        // Ctrl-C arrives on a thread of its own, a moment after the read
        // that it ended.
        if (!ended && wakeUp != nullptr)
            (void)WaitForSingleObject(wakeUp, 200);
        if (units > 0 && wide[units - 1] == L'\r')
            --units;
        // Ctrl-Z first on a line is the console's end of input.
        if (ended && InterruptSignal() == 0 && !(units > 0 && wide[0] == 0x1A)) {
            const int size =
                units == 0 ? 0
                           : WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(units), utf8,
                                                 static_cast<int>(sizeof utf8), nullptr, nullptr);
            std::size_t length = size > 0 ? static_cast<std::size_t>(size) : 0;
            if (length > capacity)
                length = capacity;
            std::memcpy(buffer, utf8, length);
            if (length < capacity)
                buffer[length] = 0;
            result = static_cast<long>(length);
        }
        if (hidden)
            (void)WriteToConsole(output_, "\r\n"); // the Enter that was not echoed
    }
    noc::SecureWipe(wide, sizeof wide);
    noc::SecureWipe(utf8, sizeof utf8);
    (void)SetConsoleMode(input_, saved);
    return result;
}

} // namespace plat::term
