// SPDX-License-Identifier: MIT
// Why a call to the Files table failed: the errno it left, kept per thread,
// and the words for it, the system's own or ours.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "file.h"

namespace plat {

namespace posix {
namespace {

// The errno of the last call made to the table on this thread; 0 when it
// succeeded. Per thread, as errno is: the jobs of a batch share the table.
thread_local int lastError = 0;

} // namespace

// Notes how a call ended, giving back ok. A file whose helper failed first
// has that failure's errno: the caller's own errno says nothing of it.
bool Noted(bool ok, const File *file) {
    if (ok)
        lastError = 0;
    else if (file != nullptr && file->failed && file->error != 0)
        lastError = file->error;
    else
        lastError = errno;
    return ok;
}

File *Noted(File *file) {
    (void)Noted(file != nullptr);
    return file;
}

int LastError() {
    return lastError;
}

} // namespace posix

std::size_t ErrorText(int error, char16_t *buffer, std::size_t capacity) {
    if (capacity == 0)
        return 0;
    buffer[0] = 0;
    if (error == 0)
        return 0;
    char text[256];
    // The GNU form, safe on any thread: it may hand back a static string
    // instead of filling text.
    const char *said = error == posix::kErrorChanged ? "The file changed while it was read"
                       : error == posix::kErrorHeld  ? "In use by another Nocturo job"
                                                     : ::strerror_r(error, text, sizeof text);
    std::u16string wide;
    if (said == nullptr || !FromUtf8(said, &wide))
        return 0;
    const std::size_t length = std::min(wide.size(), capacity - 1);
    std::copy_n(wide.begin(), length, buffer);
    buffer[length] = 0;
    return length;
}

} // namespace plat
