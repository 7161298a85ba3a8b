// SPDX-License-Identifier: MIT
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "nocturo/term.h"
#include "nocturo/wipe.h"

namespace plat::term {

// ---------------------------------------------------------------- system --

int ReadByte(int fd, char *c) {
    for (;;) {
        if (!WaitReadable(fd))
            return -1;
        const ssize_t n = ::read(fd, c, 1);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR || InterruptSignal() != 0)
            return -1;
    }
}

long ReadSome(int fd, void *buffer, std::size_t capacity) {
    for (;;) {
        if (!WaitReadable(fd)) {
            errno = EINTR;
            return -1;
        }
        const ssize_t n = ::read(fd, buffer, capacity);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno != EINTR || InterruptSignal() != 0)
            return -1;
    }
}

int OpenToRead(const char *path) {
    int fd = -1;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR && InterruptSignal() == 0);
    return fd;
}

void CloseDescriptor(int fd) {
    ::close(fd);
}

bool FlushDescriptor(int fd) {
    // fsync's best effort: a pipe or terminal says EINVAL, a read-only
    // file system EROFS.
    return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
}

bool IsTerminal(int fd) {
    return ::isatty(fd) == 1;
}

int TerminalColumns(int fd) {
    struct winsize size {};
    return ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

std::vector<std::string> ExpandWildcards(const std::vector<std::string> &operands) {
    return operands;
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
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            closedAtStart[fd] = true;
            // open() returns the lowest free descriptor: this very one.
            const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened != fd && opened >= 0)
                ::close(opened);
        }
    }
}

// ---------------------------------------------------------------- signals --

namespace {
// Set by the handler, read by every worker of a batch: an atomic, which a
// handler may store to when it is lock-free.
std::atomic<int> interruptSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// The handler also writes a byte here. A wait that polls this pipe beside
// its own descriptor cannot miss a signal that lands between its check of
// the flag and the start of the wait, nor one that another thread took.
int wakeUp[2] = {-1, -1};

extern "C" void OnInterrupt(int signal) {
    const int saved = errno;
    interruptSignal.store(signal, std::memory_order_relaxed);
    if (wakeUp[1] >= 0) {
        const char byte = 1;
        (void)!::write(wakeUp[1], &byte, 1); // full pipe: it is readable anyway
    }
    errno = saved;
}
} // namespace

bool WaitReadable(int fd) {
    if (fd < 0)
        return InterruptSignal() == 0; // poll would skip it and wait for ever
    for (;;) {
        if (InterruptSignal() != 0)
            return false;
        struct pollfd waits[2] = {{fd, POLLIN, 0}, {wakeUp[0], POLLIN, 0}};
        const int ready = ::poll(waits, wakeUp[0] >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno != EINTR)
            return true; // let the read itself report what is wrong
        if (InterruptSignal() != 0)
            return false;
        if (ready > 0 && waits[0].revents != 0)
            return true;
    }
}

void InstallInterruptHandler() {
    if (wakeUp[0] < 0 && ::pipe2(wakeUp, O_CLOEXEC | O_NONBLOCK) != 0)
        wakeUp[0] = wakeUp[1] = -1; // waits then rely on EINTR alone
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a waiting read must give up
    for (int signal : kInterrupts)
        (void)::sigaction(signal, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    (void)::sigaction(SIGPIPE, &ignore, nullptr);
    // Past a file-size limit, likewise: a write that fails, which the job
    // reports, rather than a death that reports nothing.
    (void)::sigaction(SIGXFSZ, &ignore, nullptr);
}

int InterruptSignal() {
    return interruptSignal.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------- terminal --

Terminal::Terminal() {
    // O_NOCTTY: a process without a terminal must not acquire one here.
    fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

bool Terminal::Available() const {
    return fd_ >= 0;
}

Terminal::~Terminal() {
    if (fd_ >= 0)
        ::close(fd_);
}

long Terminal::ReadLine(std::string_view prompt, char *buffer, std::size_t capacity, bool hidden) {
    if (fd_ < 0 || capacity == 0 || InterruptSignal() != 0)
        return -1;
    struct termios saved {};
    bool restore = false;
    if (hidden && ::tcgetattr(fd_, &saved) == 0) {
        struct termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // Keep the newline visible so the next line starts on its own.
        quiet.c_lflag |= ECHONL;
        restore = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
        if (!restore)
            return -1; // never read a password that would be echoed
    }
    long result = -1;
    if (WriteAll(fd_, prompt.data(), prompt.size())) {
        std::size_t length = 0;
        bool cut = false;
        for (;;) {
            char c = 0;
            const ssize_t n = WaitReadable(fd_) ? ::read(fd_, &c, 1) : -1;
            if (n <= 0 || InterruptSignal() != 0) {
                // EOF with nothing typed is no answer; with a partial line
                // (Ctrl-D after text) it is that line, as a shell reads it.
                if (n == 0 && length > 0 && InterruptSignal() == 0)
                    result = static_cast<long>(length);
                // The terminal echoes nothing for Ctrl-D: without this the
                // next message would carry on from the prompt's line.
                if (n == 0)
                    (void)WriteAll(fd_, "\n", 1);
                break;
            }
            if (c == '\n') {
                result = static_cast<long>(length);
                break;
            }
            if (length < capacity)
                buffer[length++] = c;
            else
                cut = true;
        }
        if (result > 0 && !cut && buffer[length - 1] == '\r')
            result = static_cast<long>(--length);
        if (result < 0)
            noc::SecureWipe(buffer, length); // nothing of an abandoned entry stays
        else if (length < capacity)
            buffer[length] = 0;
    }
    if (restore)
        (void)::tcsetattr(fd_, TCSAFLUSH, &saved);
    return result;
}

} // namespace plat::term
