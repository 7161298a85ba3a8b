// SPDX-License-Identifier: MIT
#include <cerrno>
#include <unistd.h>

#include "nocturo/system.h"

namespace plat {

bool WriteAll(int fd, const void *data, std::size_t size, std::size_t *written) {
    const auto *bytes = static_cast<const unsigned char *>(data);
    std::size_t done = 0;
    bool ok = true;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Nothing taken for a non-empty write: the disk is full.
            if (n == 0)
                errno = ENOSPC;
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (written != nullptr)
        *written = done;
    return ok;
}

} // namespace plat
