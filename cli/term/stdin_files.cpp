// SPDX-License-Identifier: MIT
#include <cerrno>

#include "nocturo/term.h"

namespace plat::term {
namespace {

bool IsStdinName(const char16_t *path) {
    for (std::size_t i = 0;; ++i) {
        if (path[i] != kStdinName[i])
            return false;
        if (path[i] == 0)
            return true;
    }
}

// Stands for standard input; never dereferenced, only compared, so it
// cannot be mistaken for any handle the parent makes.
unsigned char stdinToken;

} // namespace

File *StdinFiles::Handle() const {
    return reinterpret_cast<File *>(&stdinToken);
}

bool StdinFiles::Mine(bool mine, int error) {
    mine_ = mine;
    error_ = error;
    return mine;
}

File *StdinFiles::OpenForReading(const char16_t *path) {
    if (!Mine(IsStdinName(path), 0))
        return Parent().OpenForReading(path);
    if (fd_ < 0 || opened_) {
        // Closed at start, or read already: there is no start to read from.
        error_ = fd_ < 0 ? EBADF : ESPIPE;
        return nullptr;
    }
    opened_ = open_ = true;
    return Handle();
}

bool StdinFiles::Read(File *file, void *buffer, std::uint32_t size, std::uint32_t *delivered) {
    if (!Mine(file == Handle(), 0))
        return Parent().Read(file, buffer, size, delivered);
    const long got = ReadSome(fd_, buffer, size);
    *delivered = got > 0 ? static_cast<std::uint32_t>(got) : 0;
    if (got >= 0)
        return true;
    error_ = errno;
    return false;
}

bool StdinFiles::Write(File *file, const void *buffer, std::uint32_t size, std::uint32_t *stored) {
    if (!Mine(file == Handle(), EBADF))
        return Parent().Write(file, buffer, size, stored);
    *stored = 0;
    return false;
}

bool StdinFiles::Flush(File *file) {
    return Mine(file == Handle(), EBADF) ? false : Parent().Flush(file);
}

bool StdinFiles::Commit(File *file) {
    return Mine(file == Handle(), EBADF) ? false : Parent().Commit(file);
}

// A pipe has no size until it has ended.
bool StdinFiles::Size(File *file, std::uint64_t *size) {
    if (!Mine(file == Handle(), ESPIPE))
        return Parent().Size(file, size);
    *size = 0;
    return false;
}

bool StdinFiles::Close(File *file) {
    if (!Mine(file == Handle(), 0))
        return Parent().Close(file);
    // Standard input stays open for the rest of the process.
    open_ = false;
    return true;
}

bool StdinFiles::Delete(const char16_t *path) {
    return Mine(IsStdinName(path), EINVAL) ? false : Parent().Delete(path);
}

// Nothing tells the bytes read from another stream's: no identity, so no
// removal can ever take anything for the input.
bool StdinFiles::Identify(File *file, FileIdentity *identity) {
    return Mine(file == Handle(), ESPIPE) ? false : Parent().Identify(file, identity);
}

RemovalResult StdinFiles::RemoveIfUnchanged(const char16_t *path, const FileIdentity &identity,
                                            RemovalNote *note) {
    if (Mine(IsStdinName(path), EINVAL))
        return RemovalResult::Failed;
    return Parent().RemoveIfUnchanged(path, identity, note);
}

void StdinFiles::Tidy(const char16_t *path, Tidied *tidied) {
    if (!Mine(IsStdinName(path), 0))
        Parent().Tidy(path, tidied);
}

std::size_t StdinFiles::Reason(char16_t *buffer, std::size_t capacity) {
    return mine_ ? ErrorText(error_, buffer, capacity) : Parent().Reason(buffer, capacity);
}

} // namespace plat::term
