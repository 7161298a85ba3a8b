// SPDX-License-Identifier: MIT
// What killed jobs left in a folder, finished by the next job there: an
// output never named is removed, an original moved aside is removed or put
// back. Whatever a living job holds is left alone.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "file.h"

namespace plat::posix {
namespace {

// The folders this process has looked through for leftovers: each once,
// however many jobs write there. Known by name: a folder spelled two ways
// is looked through twice, which finds nothing the second time.
class TidiedFolders {
  public:
    // True for the first caller about folder.
    bool Claim(const std::string &folder) {
        const std::lock_guard<std::mutex> guard(lock_);
        return done_.insert(folder).second;
    }

  private:
    std::mutex lock_;
    std::set<std::string> done_;
};

TidiedFolders &TidiedOnes() {
    static TidiedFolders *folders = new TidiedFolders; // a worker may tidy during exit
    return *folders;
}

bool StartsWith(const std::string &text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool SameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// An output whose job is gone: nobody holds its lock. A shared lock of our
// own while it is unlinked keeps a job that has just made the name from
// locking it, and that job takes another.
bool RemoveLeftOutput(int folder, const std::string &entry) {
    const int fd = ::openat(folder, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    struct stat named {};
    const bool removed = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && Lock(fd, false) &&
                         ::fstatat(folder, entry.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                         SameFile(info, named) && ::unlinkat(folder, entry.c_str(), 0) == 0;
    CloseQuietly(fd);
    return removed;
}

enum class LeftoverResult { Removed, Restored, Kept, Busy };

// An original whose removal is gone: removed when it is the file the
// removal checked and its container stands beside it, which the removal
// made sure of before it moved anything; otherwise put back.
LeftoverResult FinishRemoval(int folder, const std::string &entry) {
    const std::size_t digits = std::strlen(kOriginalPrefix);
    const std::size_t end = entry.find_first_not_of("0123456789abcdef", digits);
    if (end == std::string::npos || end == digits)
        return LeftoverResult::Busy; // not a name of ours: left alone
    const std::uint64_t inode =
        std::strtoull(entry.substr(digits, end - digits).c_str(), nullptr, 16);
    const std::string base = entry[end] == '-' ? entry.substr(end + 1) : std::string();
    const int fd = ::openat(folder, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return LeftoverResult::Busy;
    struct stat info {};
    LeftoverResult outcome = LeftoverResult::Busy;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && Lock(fd, false) && !IsLocked(fd)) {
        struct stat container {};
        const bool settled =
            info.st_ino == inode && !base.empty() &&
            ::fstatat(folder, (base + ".noc").c_str(), &container, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(container.st_mode);
        if (settled && ::unlinkat(folder, entry.c_str(), 0) == 0)
            outcome = LeftoverResult::Removed;
        else if (!settled && !base.empty() && RenameNoReplace(folder, entry, base))
            outcome = LeftoverResult::Restored;
        else
            outcome = LeftoverResult::Kept;
    }
    CloseQuietly(fd);
    return outcome;
}

// Everything of ours that a killed job left in folder (named name).
void TidyIn(int folder, const std::string &name, Tidied *tidied) {
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR *entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (entries == nullptr) {
        if (listing >= 0)
            CloseQuietly(listing);
        return;
    }
    std::vector<std::string> found;
    while (const dirent *entry = ::readdir(entries)) {
        const std::string entryName = entry->d_name;
        if (StartsWith(entryName, ".nocturo-"))
            found.push_back(entryName);
    }
    ::closedir(entries);
    for (const std::string &entry : found) {
        if (StartsWith(entry, kOutputPrefix)) {
            if (entry.ends_with(kOutputSuffix) && RemoveLeftOutput(folder, entry))
                ++tidied->outputsRemoved;
            continue;
        }
        if (!StartsWith(entry, kOriginalPrefix))
            continue;
        switch (FinishRemoval(folder, entry)) {
        case LeftoverResult::Removed:
            ++tidied->originalsRemoved;
            break;
        case LeftoverResult::Restored:
            ++tidied->originalsRestored;
            break;
        case LeftoverResult::Kept:
            if (tidied->originalsKept++ == 0) {
                std::u16string wide;
                const std::string place = (name == "/" ? name : name + "/") + entry;
                if (FromUtf8(place, &wide) && wide.size() < std::size(tidied->kept))
                    std::copy(wide.begin(), wide.end(), tidied->kept);
            }
            break;
        case LeftoverResult::Busy:
            break;
        }
    }
}

} // namespace

void TidyFolderOf(const std::string &name, Tidied *tidied) {
    const std::size_t slash = name.rfind('/');
    const std::string folderName = slash == std::string::npos ? std::string(".")
                                   : slash == 0               ? std::string("/")
                                                              : name.substr(0, slash);
    // Asked before the folder is opened: every job of a batch asks, and
    // only the first has anything to do.
    if (!TidiedOnes().Claim(folderName))
        return;
    std::string base;
    const int folder = OpenFolderOf(name, &base);
    if (folder < 0)
        return;
    TidyIn(folder, folderName, tidied);
    CloseQuietly(folder);
}

} // namespace plat::posix
