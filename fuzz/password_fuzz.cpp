// SPDX-License-Identifier: MIT
// Arbitrary bytes as a password source (--password-file, --password-fd),
// read line after line from one descriptor as several readers in turn would.
// Each read takes the first line only, and nothing past its line feed, so
// the next read starts at the next line; a line that runs on past the limit
// is refused having taken no more than the limit and one byte; a leading
// byte-order mark and a CR before the LF are no part of the password; and
// what comes out is the dialog's form of exactly that line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "nocturo/term.h"

namespace {

using plat::term::PasswordResult;

[[noreturn]] void Violation(const char *what, std::size_t at) {
    std::fprintf(stderr, "password fuzz: %s (line starting at byte %zu)\n", what, at);
    std::abort();
}

int source = -1;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    source = ::memfd_create("password", MFD_CLOEXEC);
    if (source < 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    if (::ftruncate(source, 0) != 0 || ::lseek(source, 0, SEEK_SET) != 0 ||
        ::write(source, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::lseek(source, 0, SEEK_SET) != 0)
        std::abort();

    std::size_t at = 0;
    // A few lines are enough to show where each read leaves the next.
    for (int read = 0; read < 4; ++read) {
        const std::size_t end = bytes.find('\n', at);
        const std::size_t lineEnd = end == std::string::npos ? bytes.size() : end;
        std::string line = bytes.substr(at, lineEnd - at);

        char text[plat::term::kPasswordCopy];
        std::memset(text, 0x5A, sizeof text); // what was there before must not show through
        const PasswordResult status = plat::term::ReadPasswordFromDescriptor(source, text);
        const off_t position = ::lseek(source, 0, SEEK_CUR);
        if (position < 0)
            std::abort();

        if (line.size() > plat::term::kPasswordLineLimit) {
            if (status != PasswordResult::TooLong)
                Violation("a line past the limit taken", at);
            if (static_cast<std::size_t>(position) != at + plat::term::kPasswordLineLimit + 1)
                Violation("a refused line read further than the limit", at);
            at = static_cast<std::size_t>(position);
            continue;
        }
        const std::size_t next = end == std::string::npos ? bytes.size() : end + 1;
        if (static_cast<std::size_t>(position) != next)
            Violation("the read did not stop right after its line", at);

        if (line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line.erase(0, 3);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        char expected[plat::term::kPasswordCopy];
        const PasswordResult expectedStatus =
            plat::term::PasswordFromUtf8(line.data(), line.size(), expected);
        if (status != expectedStatus)
            Violation("the line read is not the line there", at);
        if (std::memcmp(text, expected, sizeof text) != 0)
            Violation("the password is not the line's own", at);
        if (status == PasswordResult::Ok && std::strlen(text) > plat::term::kPasswordUnits)
            Violation("a password longer than the dialog allows", at);
        at = next;
        if (at >= bytes.size())
            break;
    }
    return 0;
}
