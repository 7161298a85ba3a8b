// SPDX-License-Identifier: MIT
// The naming of outputs: each is written under no name (O_TMPFILE) or a
// hidden temporary one, and takes its final name only in Commit, once it is
// on disk; the folders that got names are flushed once for all of them.
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "file.h"

namespace plat::posix {
namespace {

// The folders that got a name from Commit since they were last flushed.
// Flushing a folder costs as much as flushing a small file, and a batch of
// small files would pay it once a file; held here, it is paid once a folder
// when somebody needs the names to last (SettleNames). The file itself is on
// disk before it is named, so a crash before the flush loses at worst the
// name of a whole file, never leaves a fragment under it. Callers settle
// from several threads at once: one flush that starts after a name was made
// answers every caller waiting for that name.
class Unsettled {
  public:
    // folder has just been given a name. False when that name could not be
    // made to last.
    bool Add(int folder) {
        struct stat info {};
        if (::fstat(folder, &info) != 0)
            return SyncFd(folder);
        bool full = false;
        {
            const std::lock_guard<std::mutex> guard(lock_);
            ++made_;
            bool known = false;
            for (const Folder &pending : pending_)
                known = known || (pending.device == info.st_dev && pending.object == info.st_ino);
            if (!known) {
                // A descriptor of our own: the job closes its one with the file.
                const int own = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
                if (own < 0)
                    return SyncFd(folder); // no descriptor to spare: flushed now
                pending_.push_back(Folder{info.st_dev, info.st_ino, own});
            }
            full = pending_.size() >= kMostFolders;
        }
        // A run over a whole tree would otherwise hold a descriptor a folder.
        return !full || Settle();
    }

    bool Settle() {
        std::unique_lock<std::mutex> guard(lock_);
        const std::uint64_t wanted = made_;
        while (settled_ < wanted) {
            if (settling_) {
                done_.wait(guard);
                continue;
            }
            settling_ = true;
            const std::uint64_t round = made_;
            std::vector<Folder> folders;
            folders.swap(pending_);
            guard.unlock();
            int error = 0;
            for (const Folder &folder : folders) {
                if (!SyncFd(folder.fd) && error == 0)
                    error = errno;
                CloseQuietly(folder.fd);
            }
            guard.lock();
            settling_ = false;
            // The system reports a lost write once: a failed flush stays
            // failed for every later caller too.
            if (error_ == 0)
                error_ = error;
            settled_ = round;
            done_.notify_all();
        }
        if (error_ == 0)
            return true;
        errno = error_;
        return false;
    }

  private:
    static constexpr std::size_t kMostFolders = 64;
    struct Folder {
        dev_t device;
        ino_t object;
        int fd;
    };
    std::mutex lock_;
    std::condition_variable done_;
    std::vector<Folder> pending_;
    std::uint64_t made_ = 0;    // names given so far
    std::uint64_t settled_ = 0; // names the last finished flush covered
    bool settling_ = false;
    int error_ = 0; // the first failed flush's, 0 while none failed
};

Unsettled &UnsettledNames() {
    // Never destroyed: a worker may commit while the process exits.
    static Unsettled *names = new Unsettled;
    return *names;
}

// A name for an output in progress that nothing holds yet.
std::string OutputTemporaryName() {
    // Per thread: the batch's workers each name their own temporaries.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    return kOutputPrefix + Hex(generator() & 0xFFFFFFFFFFFFull, 12) + kOutputSuffix;
}

// Links the nameless file fd into folder as name; false (errno EEXIST)
// when the name is taken. Through /proc, which needs no privilege; the
// AT_EMPTY_PATH form, which does, where /proc is missing.
bool LinkAnonymous(int fd, int folder, const std::string &name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    return ::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0;
}

// Whether somebody holds a lock on the regular file base in folder.
bool IsHeldAt(int folder, const std::string &base) {
    const int fd = ::openat(folder, base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = IsLocked(fd);
    CloseQuietly(fd);
    return held;
}

} // namespace

std::string Hex(std::uint64_t value, int digits) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < digits || value != 0; ++i, value >>= 4)
        text.insert(text.begin(), kDigits[value & 0xF]);
    return text;
}

// Moves from to the free name to within folder, never over anything.
bool RenameNoReplace(int folder, const std::string &from, const std::string &to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    // A file system without the flag: link, which refuses a taken name, then
    // drop the temporary name.
    if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0)
        return false;
    (void)::unlinkat(folder, from.c_str(), 0);
    return true;
}

// What the name holds now decides whether there may be an output at all;
// Commit holds to the same rule when it takes the name. A file to be
// replaced comes back open and locked in *replaced. False with errno set.
bool MayTakeName(int folder, const std::string &base, CreateMode mode, int *replaced) {
    *replaced = -1;
    struct stat there {};
    if (::fstatat(folder, base.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0)
        return true;
    if (mode != CreateMode::ReplaceExisting) {
        // One that another job has open is that job's output or input: the
        // truer reason.
        errno = S_ISREG(there.st_mode) && IsHeldAt(folder, base) ? kErrorHeld : EEXIST;
        return false;
    }
    // A link is replaced as a name; a file is replaced only when it could
    // have been written, and when nobody has it open, the input of this
    // very run included. Its lock keeps it so.
    if (S_ISLNK(there.st_mode))
        return true;
    const int fd =
        ::openat(folder, base.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat info {};
    const bool writable =
        fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && !IsReadOnly(info);
    if (!writable || !Lock(fd, true)) {
        if (fd >= 0)
            CloseQuietly(fd);
        errno = writable ? kErrorHeld : EACCES;
        return false;
    }
    *replaced = fd;
    return true;
}

// The output's file, open, locked and under no name the user knows: a
// nameless file where the file system has them, else a hidden temporary
// name, which a kill can leave behind but never under the final name.
// -1 with errno set.
int OpenUnnamed(int folder, mode_t bits, std::string *temporary) {
    int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, bits);
    if (fd >= 0) {
        if (Lock(fd, true))
            return fd;
        CloseQuietly(fd);
        return -1;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        *temporary = OutputTemporaryName();
        fd = ::openat(folder, temporary->c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
        if (fd < 0 && errno != EEXIST)
            break;
        if (fd < 0)
            continue;
        if (Lock(fd, true))
            return fd;
        // Another process tidying the folder took it for a leftover in the
        // moment before the lock; it removes it.
        CloseQuietly(fd);
    }
    temporary->clear();
    return -1;
}

File *CreateOutput(const char16_t *path, CreateMode mode, std::uint32_t permissions) {
    std::string name;
    if (!Utf8Name(path, &name))
        return nullptr;
    std::string base;
    const int folder = OpenFolderOf(name, &base);
    if (folder < 0)
        return nullptr;
    int replaced = -1;
    std::string temporary;
    // Never wider than the file it is made from; the umask applies.
    const auto bits = static_cast<mode_t>(permissions & 0777);
    const int fd =
        MayTakeName(folder, base, mode, &replaced) ? OpenUnnamed(folder, bits, &temporary) : -1;
    if (fd < 0) {
        if (replaced >= 0)
            CloseQuietly(replaced);
        CloseQuietly(folder);
        return nullptr;
    }
    File *file = Adopt(fd, true);
    file->folder = folder;
    file->base = base;
    file->temporary = temporary;
    file->replacing = mode == CreateMode::ReplaceExisting;
    file->replaced = replaced;
    return file;
}

bool CommitOutput(File *file) {
    if (file == nullptr || !file->writing || file->folder < 0 || file->committed) {
        errno = EBADF;
        return false;
    }
    if (!FlushFile(file))
        return false;
    bool named = false;
    if (file->temporary.empty() && !file->replacing) {
        named = LinkAnonymous(file->fd, file->folder, file->base);
    } else {
        if (file->temporary.empty()) {
            // rename(2) wants a name to move: the nameless file gets a
            // temporary one first.
            for (int attempt = 0; attempt < 16 && file->temporary.empty(); ++attempt) {
                const std::string candidate = OutputTemporaryName();
                if (LinkAnonymous(file->fd, file->folder, candidate))
                    file->temporary = candidate;
                else if (errno != EEXIST)
                    break;
            }
            if (file->temporary.empty())
                return false;
        }
        if (file->replacing)
            named = ::renameat(file->folder, file->temporary.c_str(), file->folder,
                               file->base.c_str()) == 0;
        else
            named = RenameNoReplace(file->folder, file->temporary, file->base);
        if (named)
            file->temporary.clear();
    }
    if (!named)
        return false;
    file->committed = true;
    return UnsettledNames().Add(file->folder);
}

bool SettleOutputNames() {
    return UnsettledNames().Settle();
}

void ReleaseOutput(File *file) {
    if (file->folder >= 0) {
        // An output never committed leaves nothing; a nameless one has
        // gone with its descriptor.
        if (!file->temporary.empty())
            (void)::unlinkat(file->folder, file->temporary.c_str(), 0);
        CloseQuietly(file->folder);
    }
    if (file->replaced >= 0)
        CloseQuietly(file->replaced);
}

} // namespace plat::posix
