// SPDX-License-Identifier: MIT
// The removal of an original once its container is on disk: only the file
// that was read, unchanged, and never whatever took its name meanwhile.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "file.h"

namespace plat::posix {
namespace {

// The name an original takes while its removal checks it: its inode, which
// tells the original from anything that took its name meanwhile, and its
// own name, to put it back. A name too long for both keeps the inode only
// and cannot be put back by anyone but the removal that made it.
std::string OriginalAsideName(ino_t inode, const std::string &base) {
    const std::string marked = kOriginalPrefix + Hex(inode, 1);
    if (marked.size() + 1 + base.size() <= NAME_MAX)
        return marked + "-" + base;
    return marked + kOutputSuffix;
}

testing::RemovalHook &RemovalHookInForce() {
    static testing::RemovalHook hook;
    return hook;
}

void RemovalHookCall(testing::RemovalStep step) {
    if (RemovalHookInForce())
        RemovalHookInForce()(step);
}

// The identity, but for the change time, which a rename moves on.
bool Unchanged(const struct stat &info, const FileIdentity &identity) {
    FileIdentity now = IdentityOf(info);
    now.changed = identity.changed;
    return now == identity;
}

RemovalResult RemoveInFolder(int folder, const std::string &target, const std::string &base,
                             const FileIdentity &identity, RemovalNote *note) {
    // The file itself, held shared while it is moved and checked: the
    // lock tells Tidy that a living removal is at work on it.
    const int fd = ::openat(folder, base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ELOOP ? RemovalResult::Changed : RemovalResult::Failed;
    struct stat info {};
    // A name that plainly holds something else is not even moved.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !(IdentityOf(info) == identity)) {
        CloseQuietly(fd);
        return RemovalResult::Changed;
    }
    // The device refuses to delete a file that somebody has open.
    if (!Lock(fd, false) || IsLocked(fd)) {
        CloseQuietly(fd);
        errno = EBUSY;
        return RemovalResult::Failed;
    }
    RemovalHookCall(testing::RemovalStep::Checked);
    const std::string aside = OriginalAsideName(info.st_ino, base);
    if (!RenameNoReplace(folder, base, aside)) {
        const int error = errno;
        CloseQuietly(fd);
        errno = error;
        return error == ENOENT ? RemovalResult::Changed : RemovalResult::Failed;
    }
    RemovalHookCall(testing::RemovalStep::SetAside);
    // What was moved must be the file checked, still as it was; the move
    // itself has changed its change time.
    struct stat moved {};
    const bool ours = ::fstatat(folder, aside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 &&
                      moved.st_dev == info.st_dev && moved.st_ino == info.st_ino &&
                      ::fstat(fd, &info) == 0 && Unchanged(info, identity);
    if (ours && ::unlinkat(folder, aside.c_str(), 0) == 0) {
        note->otherLinks = info.st_nlink > 1 ? static_cast<std::uint32_t>(info.st_nlink - 1) : 0;
        CloseQuietly(fd);
        return RemovalResult::Removed;
    }
    const int error = errno;
    if (!RenameNoReplace(folder, aside, base)) {
        // The name was taken again meanwhile: what was found keeps the
        // temporary name, and the user is told where it is.
        const std::size_t slash = target.rfind('/');
        const std::string place =
            slash == std::string::npos ? aside : target.substr(0, slash + 1) + aside;
        std::u16string wide;
        if (FromUtf8(place, &wide) && wide.size() < std::size(note->setAside))
            std::copy(wide.begin(), wide.end(), note->setAside);
    }
    CloseQuietly(fd);
    errno = error;
    return ours ? RemovalResult::Failed : RemovalResult::Changed;
}

// The file at target, removed if it is the identified one. Checking the
// name and then unlinking it would remove whatever was renamed there in
// between; so the name is first moved aside to a name only this call
// knows, what was moved is checked, and anything else goes back.
RemovalResult RemoveFileIfUnchanged(const std::string &target, const FileIdentity &identity,
                                    RemovalNote *note) {
    std::string base;
    const int folder = OpenFolderOf(target, &base);
    if (folder < 0)
        return errno == ENOENT ? RemovalResult::Changed : RemovalResult::Failed;
    const RemovalResult removal = RemoveInFolder(folder, target, base, identity, note);
    CloseQuietly(folder);
    return removal;
}

} // namespace

RemovalResult RemoveOriginal(const char16_t *path, const FileIdentity &identity,
                             RemovalNote *note) {
    RemovalNote ignored;
    if (note == nullptr)
        note = &ignored;
    *note = RemovalNote{};
    std::string name;
    if (!Utf8Name(path, &name))
        return RemovalResult::Failed;
    struct stat link {};
    if (::lstat(name.c_str(), &link) != 0)
        return RemovalResult::Changed;
    std::string target = name;
    if (S_ISLNK(link.st_mode)) {
        char *resolved = ::realpath(name.c_str(), nullptr);
        if (resolved == nullptr)
            return RemovalResult::Changed;
        target = resolved;
        std::free(resolved);
    }
    const RemovalResult removal = RemoveFileIfUnchanged(target, identity, note);
    if (removal != RemovalResult::Removed || target == name)
        return removal;
    return ::unlink(name.c_str()) == 0 ? RemovalResult::RemovedThroughLink : RemovalResult::Failed;
}

namespace testing {
RemovalHook SetRemovalHook(RemovalHook hook) {
    RemovalHook previous = std::move(RemovalHookInForce());
    RemovalHookInForce() = std::move(hook);
    return previous;
}
} // namespace testing

} // namespace plat::posix
