// SPDX-License-Identifier: MIT
#include <cerrno>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>

#include "nocturo/posix.h"

extern char **environ;

namespace plat::posix {

int StartDefaultViewer(const std::string &file) {
    // argv only, no shell: the name reaches xdg-open as one argument,
    // whatever it contains.
    std::string program = "xdg-open";
    std::string argument = file;
    char *argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0)
        return -1;
    return static_cast<int>(pid);
}

bool DefaultViewerEnded(int pid, bool wait, bool *succeeded) {
    *succeeded = false;
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(static_cast<pid_t>(pid), &status, wait ? 0 : WNOHANG);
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

bool OpenWithDefaultViewer(const std::string &file) {
    const int pid = StartDefaultViewer(file);
    bool succeeded = false;
    return pid >= 0 && DefaultViewerEnded(pid, true, &succeeded) && succeeded;
}

} // namespace plat::posix
