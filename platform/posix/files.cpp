#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "nocturo/posix.h"

namespace plat {

// One open file: its descriptor and the one buffer that serves it, filled
// by read(2) for a reading file, drained by write(2) for a writing one.
struct File {
    int fd = -1;
    bool writing = false;
    bool failed = false; // a write(2) failed: what was handed over is lost
    std::unique_ptr<unsigned char[]> buffer;
    std::size_t start = 0; // reading: next byte to deliver
    std::size_t end = 0;   // bytes in the buffer
};

namespace posix {
namespace {

// read(2) and write(2), restarted after a signal.
ssize_t ReadSome(int fd, void *buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

bool WriteAll(int fd, const unsigned char *data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Whole-file open file description lock. Unlike classic POSIX record locks
// it belongs to this open, not to the process, so two opens in one process
// exclude each other as two processes do, and closing some other descriptor
// of the same file does not drop it.
bool Lock(int fd, bool exclusive) {
    struct flock lock {};
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // to the end, however far it grows
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool IsLocked(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

void CloseQuietly(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

// The device counts a file with no write permission as read-only for
// everybody; root's override of permission bits does not apply here.
bool IsReadOnly(const struct stat &info) {
    return (info.st_mode & 0222) == 0;
}

File *Adopt(int fd, bool writing) {
    auto *file = new File;
    file->fd = fd;
    file->writing = writing;
    file->buffer.reset(new unsigned char[kBufferSize]);
    return file;
}

// Opens an existing regular file. O_NONBLOCK keeps a FIFO from hanging the
// open; it is refused right after. The caller takes the lock.
int OpenExisting(const std::string &name, int flags, bool forWriting) {
    struct stat before {};
    if (::stat(name.c_str(), &before) != 0)
        return -1;
    if (!S_ISREG(before.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    const int fd = ::open(name.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info {};
    // Checked again on the descriptor: the name may have changed since stat.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (forWriting && IsReadOnly(info))) {
        CloseQuietly(fd);
        errno = EACCES;
        return -1;
    }
    // Regular files never block; clear the flag so nothing downstream sees it.
    const int status = ::fcntl(fd, F_GETFL);
    if (status != -1)
        (void)::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

class PosixFiles final : public Files {
  public:
    File *OpenForReading(const char16_t *path) override {
        std::string name;
        if (!Utf8Name(path, &name))
            return nullptr;
        const int fd = OpenExisting(name, O_RDONLY, false);
        if (fd < 0)
            return nullptr;
        if (!Lock(fd, false)) {
            CloseQuietly(fd);
            return nullptr;
        }
        return Adopt(fd, false);
    }

    File *OpenExistingForWriting(const char16_t *path) override {
        std::string name;
        if (!Utf8Name(path, &name))
            return nullptr;
        const int fd = OpenExisting(name, O_WRONLY, true);
        if (fd < 0)
            return nullptr;
        if (!Lock(fd, true)) {
            CloseQuietly(fd);
            return nullptr;
        }
        return Adopt(fd, true);
    }

    File *CreateForWriting(const char16_t *path, CreateMode mode, Access access) override {
        std::string name;
        if (!Utf8Name(path, &name))
            return nullptr;
        const mode_t permissions = access == Access::OwnerOnly ? 0600 : 0666;
        // O_EXCL and O_NOFOLLOW: a file or link planted under the name since
        // it was probed makes the create fail instead of being written through.
        int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
        const bool created = fd >= 0;
        if (fd < 0) {
            if (errno != EEXIST || mode != CreateMode::ReplaceExisting)
                return nullptr;
            fd = OpenExisting(name, O_WRONLY, true);
            if (fd < 0)
                return nullptr;
        }
        // The lock comes before the truncation: a file that somebody has
        // open must come out of a refused create as it went in.
        if (!Lock(fd, true) || ::ftruncate(fd, 0) != 0 ||
            (access == Access::OwnerOnly && ::fchmod(fd, 0600) != 0)) {
            if (created)
                ::unlink(name.c_str()); // a failed create leaves no empty file behind
            CloseQuietly(fd);
            return nullptr;
        }
        return Adopt(fd, true);
    }

    bool Read(File *file, void *buffer, std::uint32_t size, std::uint32_t *delivered) override {
        *delivered = 0;
        if (file == nullptr || file->writing)
            return false;
        auto *out = static_cast<unsigned char *>(buffer);
        while (*delivered < size) {
            if (file->start == file->end) {
                const ssize_t n = ReadSome(file->fd, file->buffer.get(), kBufferSize);
                if (n < 0)
                    return false;
                if (n == 0)
                    break;
                file->start = 0;
                file->end = static_cast<std::size_t>(n);
            }
            std::size_t take = file->end - file->start;
            if (take > size - *delivered)
                take = size - *delivered;
            std::memcpy(out + *delivered, file->buffer.get() + file->start, take);
            file->start += take;
            *delivered += static_cast<std::uint32_t>(take);
        }
        return true;
    }

    bool Write(File *file, const void *buffer, std::uint32_t size, std::uint32_t *stored) override {
        *stored = 0;
        if (file == nullptr || !file->writing || file->failed)
            return false;
        const auto *in = static_cast<const unsigned char *>(buffer);
        while (*stored < size) {
            if (file->end == kBufferSize && !Drain(file))
                return false;
            std::size_t take = kBufferSize - file->end;
            if (take > size - *stored)
                take = size - *stored;
            std::memcpy(file->buffer.get() + file->end, in + *stored, take);
            file->end += take;
            *stored += static_cast<std::uint32_t>(take);
        }
        return true;
    }

    bool Flush(File *file) override {
        if (file == nullptr || !file->writing)
            return false;
        if (!Drain(file))
            return false;
        for (;;) {
            if (::fsync(file->fd) == 0)
                return true;
            if (errno != EINTR)
                return false;
        }
    }

    bool Size(File *file, std::uint64_t *size) override {
        struct stat info {};
        if (file == nullptr || ::fstat(file->fd, &info) != 0)
            return false;
        *size = static_cast<std::uint64_t>(info.st_size);
        return true;
    }

    bool Close(File *file) override {
        if (file == nullptr)
            return false;
        bool ok = !file->writing || Drain(file);
        // The descriptor is gone whatever close(2) says; retrying could close
        // a descriptor another thread just got.
        if (::close(file->fd) != 0 && errno != EINTR)
            ok = false;
        if (file->buffer)
            std::memset(file->buffer.get(), 0, kBufferSize); // it held file contents
        delete file;
        return ok;
    }

    bool Delete(const char16_t *path) override {
        std::string name;
        if (!Utf8Name(path, &name))
            return false;
        // The device refuses to delete a file that somebody has open. Asking
        // whether any lock is held gives the same answer here; it needs only
        // read access, where taking the exclusive lock would need write access.
        struct stat link {};
        if (::lstat(name.c_str(), &link) == 0 && S_ISREG(link.st_mode)) {
            const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                const bool held = IsLocked(fd);
                CloseQuietly(fd);
                if (held)
                    return false;
            }
        }
        return ::unlink(name.c_str()) == 0;
    }

  private:
    static bool Utf8Name(const char16_t *path, std::string *name) {
        if (path == nullptr || path[0] == 0 || !ToUtf8(path, name)) {
            errno = EINVAL;
            return false;
        }
        return true;
    }

    // Hands the buffered bytes to the system. After a failure the file stays
    // failed: bytes already reported as stored are lost, and every later
    // write, flush or close must say so.
    static bool Drain(File *file) {
        if (file->failed)
            return false;
        if (file->end > 0 && !WriteAll(file->fd, file->buffer.get(), file->end)) {
            file->failed = true;
            return false;
        }
        file->end = 0;
        return true;
    }
};

} // namespace

Files &RealFiles() {
    static PosixFiles files;
    return files;
}

} // namespace posix
} // namespace plat
