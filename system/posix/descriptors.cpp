// SPDX-License-Identifier: MIT
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

#include "nocturo/posix.h"

namespace plat::posix {
namespace {

// One loop for both calls: write(2) and send(2) differ only in the call.
template <class Call>
bool PutAll(Call call, const void *data, std::size_t size, std::size_t *written) {
    const auto *bytes = static_cast<const unsigned char *>(data);
    std::size_t done = 0;
    bool ok = true;
    while (done < size) {
        const ssize_t n = call(bytes + done, size - done);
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

} // namespace

bool WriteAll(int fd, const void *data, std::size_t size, std::size_t *written) {
    return PutAll([fd](const void *p, std::size_t n) { return ::write(fd, p, n); }, data, size,
                  written);
}

bool SendAll(int socket, const void *data, std::size_t size) {
    return PutAll(
        [socket](const void *p, std::size_t n) { return ::send(socket, p, n, MSG_NOSIGNAL); }, data,
        size, nullptr);
}

} // namespace plat::posix
