// SPDX-License-Identifier: MIT
// The desktop's viewer of a file's type: xdg-open, whose exit status is the
// only word on whether it worked. It exits non-zero when no program handles
// the type or the one found failed, and without a desktop session it waits
// for the program it started.
#include <cerrno>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>

#include "nocturo/posix.h"

extern char **environ;

namespace plat {

int StartViewer(const char16_t *file) {
    std::string name;
    if (file == nullptr || !posix::ToUtf8(file, &name))
        return -1;
    // argv only, no shell: the name reaches xdg-open as one argument,
    // whatever it contains.
    std::string program = "xdg-open";
    char *argv[] = {program.data(), name.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0)
        return -1;
    return static_cast<int>(pid);
}

bool ViewerEnded(int viewer, bool wait, bool *succeeded) {
    *succeeded = false;
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(static_cast<pid_t>(viewer), &status, wait ? 0 : WNOHANG);
        if (ended == 0)
            return false;
        if (ended > 0)
            break;
        if (errno != EINTR)
            return true; // not ours to wait for any more: no status to go by
    }
    *succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return true;
}

bool OpenWithViewer(const char16_t *file) {
    const int viewer = StartViewer(file);
    bool succeeded = false;
    return viewer >= 0 && ViewerEnded(viewer, true, &succeeded) && succeeded;
}

} // namespace plat
