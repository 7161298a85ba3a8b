// SPDX-License-Identifier: MIT
// The POSIX machine's own tables, and its threads that take no interrupts.
#include "nocturo/posix.h"

namespace plat {

Services MachineServices() {
    return Services{.files = &posix::RealFiles(),
                    .codePages = &posix::SystemCodePages(),
                    .fileTypes = &posix::SystemFileTypes()};
}

std::thread StartQuietThread(std::function<void()> work) {
    // The thread inherits the blocked mask and keeps it.
    const posix::SignalsBlocked blocked;
    return std::thread(std::move(work));
}

} // namespace plat
