// SPDX-License-Identifier: MIT
#include <cerrno>

#include "nocturo/term.h"

namespace plat::term {
namespace {

bool IsStdoutName(const char16_t *path) {
    for (std::size_t i = 0;; ++i) {
        if (path[i] != kStdoutName[i])
            return false;
        if (path[i] == 0)
            return true;
    }
}

// Stands for standard output; never dereferenced, only compared, so it
// cannot be mistaken for any handle the parent makes.
unsigned char stdoutToken;

} // namespace

File *StdoutFiles::Handle() const {
    return reinterpret_cast<File *>(&stdoutToken);
}

bool StdoutFiles::Mine(bool mine, int error) {
    mine_ = mine;
    error_ = error;
    return mine;
}

File *StdoutFiles::OpenForReading(const char16_t *path) {
    return Mine(IsStdoutName(path), EINVAL) ? nullptr : Parent().OpenForReading(path);
}

// Standard output is always a new output to the job: there is nothing there
// to guard, and nothing to ask about.
File *StdoutFiles::OpenExistingForWriting(const char16_t *path) {
    return Mine(IsStdoutName(path), ENOENT) ? nullptr : Parent().OpenExistingForWriting(path);
}

File *StdoutFiles::CreateForWriting(const char16_t *path, CreateMode mode,
                                    std::uint32_t permissions) {
    if (!Mine(IsStdoutName(path), 0))
        return Parent().CreateForWriting(path, mode, permissions);
    if (open_ || fd_ < 0) {
        error_ = fd_ < 0 ? EBADF : EBUSY;
        return nullptr; // one writer at a time, as for any file
    }
    open_ = true;
    failed_ = false;
    return Handle();
}

void StdoutFiles::Tidy(const char16_t *path, Tidied *tidied) {
    if (!Mine(IsStdoutName(path), 0))
        Parent().Tidy(path, tidied);
}

bool StdoutFiles::Read(File *file, void *buffer, std::uint32_t size, std::uint32_t *delivered) {
    if (!Mine(file == Handle(), EBADF))
        return Parent().Read(file, buffer, size, delivered);
    *delivered = 0;
    return false;
}

bool StdoutFiles::Write(File *file, const void *buffer, std::uint32_t size, std::uint32_t *stored) {
    if (!Mine(file == Handle(), 0))
        return Parent().Write(file, buffer, size, stored);
    std::size_t done = 0;
    if (failed_) {
        error_ = failedWith_;
    } else if (!WriteAll(fd_, buffer, size, &done)) {
        failed_ = true;
        error_ = failedWith_ = errno;
    }
    *stored = static_cast<std::uint32_t>(done);
    return !failed_;
}

bool StdoutFiles::Flush(File *file) {
    if (!Mine(file == Handle(), 0))
        return Parent().Flush(file);
    if (failed_) {
        error_ = failedWith_;
        return false;
    }
    // Nothing is buffered here.
    if (!FlushDescriptor(fd_)) {
        error_ = errno;
        return false;
    }
    return true;
}

bool StdoutFiles::Commit(File *file) {
    return Mine(file == Handle(), 0) ? Flush(file) : Parent().Commit(file);
}

bool StdoutFiles::Size(File *file, std::uint64_t *size) {
    if (!Mine(file == Handle(), ESPIPE))
        return Parent().Size(file, size);
    *size = 0;
    return false;
}

bool StdoutFiles::Close(File *file) {
    if (!Mine(file == Handle(), 0))
        return Parent().Close(file);
    // Standard output stays open for the rest of the process.
    open_ = false;
    error_ = failed_ ? failedWith_ : 0;
    return !failed_;
}

bool StdoutFiles::Delete(const char16_t *path) {
    // What went out cannot be called back; the job's message says it failed.
    return Mine(IsStdoutName(path), EINVAL) ? false : Parent().Delete(path);
}

std::size_t StdoutFiles::Reason(char16_t *buffer, std::size_t capacity) {
    return mine_ ? ErrorText(error_, buffer, capacity) : Parent().Reason(buffer, capacity);
}

} // namespace plat::term
