// SPDX-License-Identifier: MIT
// The Files table on a POSIX file system (PosixFiles): it opens existing
// files and answers what a name means here itself, and hands the rest to
// the pieces declared in file.h, with the calls on descriptors they share.
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "file.h"

namespace plat::posix {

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

FileIdentity IdentityOf(const struct stat &info) {
    FileIdentity identity;
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.object = static_cast<std::uint64_t>(info.st_ino);
    identity.size = static_cast<std::uint64_t>(info.st_size);
    identity.modified =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    identity.changed =
        static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    identity.permissions = static_cast<std::uint32_t>(info.st_mode & 0777);
    return identity;
}

File *Adopt(int fd, bool writing) {
    auto *file = new File;
    file->fd = fd;
    file->writing = writing;
    return file;
}

bool SyncFd(int fd) {
    for (;;) {
        if (::fsync(fd) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool Utf8Name(const char16_t *path, std::string *name) {
    if (path == nullptr || path[0] == 0 || !ToUtf8(path, name)) {
        errno = EINVAL;
        return false;
    }
    return true;
}

// Splits name into its folder (opened) and its last component.
int OpenFolderOf(const std::string &name, std::string *base) {
    const std::size_t slash = name.rfind('/');
    // Made in one piece, not assigned "/" afterwards: GCC 12 at -O3 misreads
    // that assignment as an overlapping copy (a false -Wrestrict).
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : name.substr(0, slash);
    *base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (base->empty() || *base == "." || *base == "..") {
        errno = EISDIR;
        return -1;
    }
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

namespace {

// Opens an existing regular file, locked shared for reading or exclusive
// for writing, and tells what it is once locked. O_NONBLOCK keeps a FIFO
// from hanging the open; it is refused right after.
int OpenExisting(const std::string &name, bool forWriting, struct stat *info) {
    struct stat before {};
    if (::stat(name.c_str(), &before) != 0)
        return -1;
    if (!S_ISREG(before.st_mode)) {
        errno = S_ISDIR(before.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    const int fd = ::open(name.c_str(),
                          (forWriting ? O_WRONLY : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (!Lock(fd, forWriting)) {
        CloseQuietly(fd);
        return -1;
    }
    // Checked again on the descriptor: the name may have changed since stat.
    if (::fstat(fd, info) != 0 || !S_ISREG(info->st_mode) || (forWriting && IsReadOnly(*info))) {
        CloseQuietly(fd);
        errno = EACCES;
        return -1;
    }
    // Regular files never block; clear the flag so nothing downstream sees
    // it. No other flag that F_SETFL changes was set.
    (void)::fcntl(fd, F_SETFL, 0);
    return fd;
}

class PosixFiles final : public Files {
    // An existing file, locked shared for reading or exclusive for writing.
    static File *OpenLocked(const char16_t *path, bool writing) {
        std::string name;
        if (!Utf8Name(path, &name))
            return nullptr;
        struct stat info {};
        const int fd = OpenExisting(name, writing, &info);
        if (fd < 0)
            return nullptr;
#ifdef POSIX_FADV_SEQUENTIAL
        // A wider read-ahead, for a file that will take more than one read.
        if (!writing && info.st_size > static_cast<off_t>(kBufferSize))
            (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
        File *file = Adopt(fd, writing);
        file->identity = IdentityOf(info);
        return file;
    }

  public:
    File *OpenForReading(const char16_t *path) override {
        return Noted(OpenLocked(path, false));
    }

    File *OpenExistingForWriting(const char16_t *path) override {
        return Noted(OpenLocked(path, true));
    }

    File *CreateForWriting(const char16_t *path, CreateMode mode,
                           std::uint32_t permissions) override {
        return Noted(CreateOutput(path, mode, permissions));
    }

    bool Read(File *file, void *buffer, std::uint32_t size, std::uint32_t *delivered) override {
        return Noted(ReadInto(file, buffer, size, delivered), file);
    }

    bool Write(File *file, const void *buffer, std::uint32_t size, std::uint32_t *stored) override {
        return Noted(WriteSome(file, buffer, size, stored), file);
    }

    bool Flush(File *file) override {
        return Noted(FlushFile(file), file);
    }

    bool Commit(File *file) override {
        return Noted(CommitOutput(file), file);
    }

    bool SettleNames() override {
        return Noted(SettleOutputNames());
    }

    bool Identify(File *file, FileIdentity *identity) override {
        if (file == nullptr || file->writing) {
            errno = EBADF;
            return Noted(false);
        }
        *identity = file->identity;
        return Noted(true);
    }

    RemovalResult RemoveIfUnchanged(const char16_t *path, const FileIdentity &identity,
                                    RemovalNote *note) override {
        const RemovalResult removal = RemoveOriginal(path, identity, note);
        (void)Noted(removal != RemovalResult::Failed);
        return removal;
    }

    void Tidy(const char16_t *path, Tidied *tidied) override {
        std::string name;
        const bool named = Utf8Name(path, &name);
        (void)Noted(true); // nothing here is a failure of the caller's
        if (named)
            TidyFolderOf(name, tidied);
    }

    bool Size(File *file, std::uint64_t *size) override {
        struct stat info {};
        if (file == nullptr) {
            errno = EBADF;
            return Noted(false);
        }
        if (::fstat(file->fd, &info) != 0)
            return Noted(false);
        *size = static_cast<std::uint64_t>(info.st_size);
        return Noted(true);
    }

    bool Close(File *file) override {
        if (file == nullptr) {
            errno = EBADF;
            return Noted(false);
        }
        bool ok = StopRing(file);
        // The descriptor is gone whatever close(2) says; retrying could close
        // a descriptor another thread just got.
        int error = file->failed ? file->error : 0;
        if (::close(file->fd) != 0 && errno != EINTR) {
            ok = false;
            if (error == 0)
                error = errno;
        }
        ReleaseOutput(file);
        // The buffers held file contents: wiped as far as they did, back to
        // the pool for the next file.
        GiveBackBuffers(file);
        delete file;
        errno = error;
        return Noted(ok);
    }

    bool Delete(const char16_t *path) override {
        std::string name;
        return Noted(Utf8Name(path, &name) && DeleteName(name));
    }

    bool IsNativeAbsolute(const char16_t *path) override {
        return path != nullptr && path[0] == u'/';
    }

    const char16_t *NativeSeparators() override {
        return u"/";
    }

    bool IsFolder(const char16_t *path) override {
        std::string name;
        struct stat info {};
        return Utf8Name(path, &name) && ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }

    bool MakeFolder(const char16_t *path, std::uint32_t permissions) override {
        std::string name;
        if (!Utf8Name(path, &name))
            return Noted(false);
        if (::mkdir(name.c_str(), static_cast<mode_t>((permissions & 0777) | 0700)) == 0)
            return Noted(true);
        // A folder another job made meanwhile is as good; a link to one is
        // not, since what lies behind it is somebody else's choice.
        struct stat info {};
        const int error = errno;
        const bool there =
            error == EEXIST && ::lstat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        errno = error;
        return Noted(there);
    }

    bool AbsolutePath(const char16_t *path, std::u16string *out) override {
        if (path == nullptr) {
            errno = EINVAL;
            return Noted(false);
        }
        std::u16string full;
        if (path[0] != u'/') {
            // getcwd gives the logical path the kernel knows, which is as far
            // as "made absolute" goes: no link of path itself is followed.
            std::string cwd(4096, '\0');
            while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
                if (errno != ERANGE)
                    return Noted(false);
                cwd.resize(cwd.size() * 2);
            }
            cwd.resize(std::char_traits<char>::length(cwd.c_str()));
            (void)FromUtf8(cwd, &full);
            if (full.empty() || full.back() != u'/')
                full += u'/';
        }
        full += path;
        *out = std::move(full);
        return Noted(true);
    }

    std::size_t Reason(char16_t *buffer, std::size_t capacity) override {
        return ErrorText(LastError(), buffer, capacity);
    }

  private:
    static bool DeleteName(const std::string &name) {
        // The device refuses to delete a file that somebody has open. Asking
        // whether any lock is held gives the same answer here; it needs only
        // read access, where taking the exclusive lock would need write access.
        struct stat link {};
        if (::lstat(name.c_str(), &link) == 0 && S_ISREG(link.st_mode)) {
            const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                const bool held = IsLocked(fd);
                CloseQuietly(fd);
                if (held) {
                    errno = EBUSY;
                    return false;
                }
            }
        }
        return ::unlink(name.c_str()) == 0;
    }
};

} // namespace

Files &RealFiles() {
    static PosixFiles files;
    return files;
}

} // namespace plat::posix
