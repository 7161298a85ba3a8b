// SPDX-License-Identifier: MIT
// The buffers of open files and the ring they pass round: the pool they
// come from, the helper threads that read ahead and write behind, and the
// syncer that keeps a long write's last flush short.
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "file.h"

namespace plat::posix {
namespace {

// A writing file's data goes to the disk in steps of kStartEvery bytes, and
// is asked to reach stable storage every kSyncEvery (see WriteStep, Sync).
// Virtual disks above all write fastest in large requests, several at once,
// and every flush of the disk's cache has a cost of its own: starting each
// buffer alone and flushing every 8 MiB measured up to 10 % slower on a 1 GiB
// file, and never faster.
constexpr std::uint64_t kStartEvery = 4 << 20;
constexpr std::uint64_t kSyncEvery = 16 << 20;

// A file's first buffer, when the file may be small: a written one always,
// a read one that is no larger. Most files of a batch are small, every
// buffer is locked memory, and a locked 256 KiB for a 4 KiB file would
// take a batch on many cores past the usual memory-lock limit (8 MiB).
constexpr std::size_t kFirstBufferSize = 64 * 1024;

// read(2), restarted after a signal.
ssize_t ReadSome(int fd, void *buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

// The rings' buffers, kept for the life of the process once made. Freeing
// them would hand them back to the system (they are above malloc's mmap
// threshold) and the next file would fault every page in again; a batch of
// small files would spend its time there. A buffer comes back wiped as far
// as it ever held data, and no further: the rest was never touched. They
// hold the plaintext of every file, so each is secret memory, kept out of
// dumps and swap; being kept, it costs that once.
class BufferPool {
  public:
    // A buffer of capacity bytes: kBufferSize or kFirstBufferSize.
    unsigned char *Take(std::size_t capacity) {
        std::vector<unsigned char *> &free = FreeOf(capacity);
        {
            const std::lock_guard<std::mutex> guard(lock_);
            if (!free.empty()) {
                unsigned char *buffer = free.back();
                free.pop_back();
                return buffer;
            }
        }
        if (void *secret = SecretAllocate(capacity))
            return static_cast<unsigned char *>(secret);
        return new unsigned char[capacity]; // usable all the same
    }
    void Give(unsigned char *buffer, std::size_t capacity, std::size_t held) {
        if (buffer == nullptr)
            return;
        ::explicit_bzero(buffer, held);
        const std::lock_guard<std::mutex> guard(lock_);
        FreeOf(capacity).push_back(buffer);
    }

  private:
    std::vector<unsigned char *> &FreeOf(std::size_t capacity) {
        return capacity == kBufferSize ? free_ : freeFirst_;
    }

    std::mutex lock_;
    std::vector<unsigned char *> free_;
    std::vector<unsigned char *> freeFirst_;
};

BufferPool &Pool() {
    // Never destroyed: a thread still closing a file at exit may give one back.
    static BufferPool *pool = new BufferPool;
    return *pool;
}

// Gives the slot's buffer back, wiped as far as it held data.
void GiveBack(File::Slot &slot) {
    Pool().Give(slot.data, slot.capacity, slot.held);
    slot = File::Slot{};
}

// The buffer of the slot that file fills next, taken from the pool on its
// first use: a small one when it is the first of a file that may be small,
// a full one from then on, the small one going back when the ring comes
// round to it again.
unsigned char *BufferOf(File *file, File::Slot &slot) {
    const bool small =
        file->filled == 0 && (file->writing || file->identity.size <= kFirstBufferSize);
    if (slot.data != nullptr && slot.capacity < kBufferSize && !small)
        GiveBack(slot);
    if (slot.data == nullptr) {
        slot.capacity = small ? kFirstBufferSize : kBufferSize;
        slot.data = Pool().Take(slot.capacity);
    }
    return slot.data;
}

// The slot's first bytes, moved into a full buffer.
void Grow(File::Slot &slot, std::size_t bytes) {
    unsigned char *full = Pool().Take(kBufferSize);
    std::memcpy(full, slot.data, bytes);
    GiveBack(slot);
    slot.data = full;
    slot.capacity = kBufferSize;
    slot.held = bytes;
}

// ------------------------------------------------------------ the ring --
//
// Each step below does one buffer's system call without holding the lock,
// so the caller can go on with the other buffers meanwhile. Whoever calls a
// step knows its slot is theirs: a reading file's next free slot, a writing
// file's oldest full one.

// Reading: fills the next slot. False once the file has ended.
bool ReadStep(File *file) {
    File::Slot &slot = file->slots[file->filled % kBuffersPerFile];
    unsigned char *data = BufferOf(file, slot);
    ssize_t n = ReadSome(file->fd, data, slot.capacity);
    int error = errno;
    if (n > 0)
        file->readSoFar += static_cast<std::uint64_t>(n);
    // What was read is a file that once was only when the file stood still
    // from its open to its end: another size, or another time of change,
    // and it is a mix of before and after.
    if (n > 0 && file->readSoFar > file->identity.size) {
        n = -1;
        error = kErrorChanged;
    } else if (n == 0) {
        struct stat now {};
        if (::fstat(file->fd, &now) != 0) {
            n = -1;
            error = errno;
        } else if (!(IdentityOf(now) == file->identity) || file->readSoFar != file->identity.size) {
            n = -1;
            error = kErrorChanged;
        }
    }
    const std::lock_guard<std::mutex> guard(file->lock);
    if (n > 0) {
        slot.size = static_cast<std::size_t>(n);
        slot.held = std::max(slot.held, slot.size);
        file->lastReadFull = slot.size == slot.capacity;
        ++file->filled;
    } else {
        file->ended = true;
        if (n < 0) {
            file->error = error;
            file->failed = true;
        }
    }
    file->changed.notify_all();
    return n > 0;
}

// Writing: writes out the oldest full slot, or drops it once a write has
// failed (nothing after a lost buffer could make a whole file). early: the
// disk is worth starting on it now, as when more of the file follows.
void WriteStep(File *file, bool early) {
    File::Slot &slot = file->slots[file->emptied % kBuffersPerFile];
    const bool ok = !file->failed && WriteAll(file->fd, slot.data, slot.size);
    const int error = errno;
    file->offset += slot.size;
#ifdef SYNC_FILE_RANGE_WRITE
    // Starts the disk on the last step's bytes now rather than at the flush,
    // which then waits for the last few only. It neither waits nor promises
    // anything: the flush's fsync still does that, metadata included. A file
    // shorter than a step, or one that fitted one buffer, leaves it all to
    // its flush, which follows soon.
    if (ok && early && file->offset - file->started >= kStartEvery) {
        (void)::sync_file_range(file->fd, static_cast<off_t>(file->started),
                                static_cast<off_t>(file->offset - file->started),
                                SYNC_FILE_RANGE_WRITE);
        file->started = file->offset;
    }
#endif
    const std::lock_guard<std::mutex> guard(file->lock);
    if (!ok && !file->failed) {
        file->error = error;
        file->failed = true;
    }
    ++file->emptied;
    file->unsynced += slot.size;
    if (file->unsynced >= kSyncEvery)
        file->syncWanted.notify_one();
    file->changed.notify_all();
}

bool SyncData(int fd) {
    for (;;) {
        if (::fdatasync(fd) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// A writing file's second helper. However early the data went to the disk,
// a flush must still wait while the disk's own cache is emptied, and on some
// machines (virtual disks above all) that takes as long as the writing did.
// Asking for it piece by piece, while the caller and the writer go on, leaves
// the flush at the end only the last piece. The flush's fsync is still what
// makes the file whole; a sync that fails here fails the file as a failed
// write does, since the system reports a lost write only once.
void Sync(File *file) {
    std::unique_lock<std::mutex> guard(file->lock);
    for (;;) {
        file->syncWanted.wait(guard,
                              [file] { return file->stopping || file->unsynced >= kSyncEvery; });
        if (file->stopping)
            return; // closing: the flush before it, if any, did the rest
        file->unsynced = 0;
        guard.unlock();
        const bool ok = SyncData(file->fd);
        const int error = errno;
        guard.lock();
        if (!ok && !file->failed) {
            file->error = error;
            file->failed = true;
            file->changed.notify_all();
        }
    }
}

void Help(File *file) {
    std::unique_lock<std::mutex> guard(file->lock);
    for (;;) {
        if (file->writing) {
            file->changed.wait(guard,
                               [file] { return file->stopping || file->emptied < file->filled; });
            if (file->emptied == file->filled)
                return; // closing, and everything handed over is written
        } else {
            file->changed.wait(guard, [file] {
                return file->stopping || file->filled - file->emptied < kBuffersPerFile;
            });
            if (file->stopping)
                return;
        }
        guard.unlock();
        if (file->writing)
            WriteStep(file, true);
        else if (!ReadStep(file))
            return;
        guard.lock();
    }
}

// From now on the helper makes the system calls. When no thread can be had
// the caller goes on making them itself, only slower.
void StartHelper(File *file) {
    if (file->helper.joinable() || file->helperRefused)
        return;
    // Signals are the caller's thread's business: its handlers expect to
    // interrupt what that thread waits for. The helpers, which only make
    // restartable system calls, inherit a mask that keeps them out of it.
    const SignalsBlocked blocked;
    try {
        file->helper = std::thread(Help, file);
    } catch (const std::system_error &) {
        file->helperRefused = true;
        return;
    }
    if (file->writing) {
        try {
            file->syncer = std::thread(Sync, file);
        } catch (const std::system_error &) {
            // Without it the flush at the end has it all to do.
        }
    }
}

// Closing: the helper finishes (a writing file's queue first) and is gone.
void StopHelper(File *file) {
    if (!file->helper.joinable())
        return;
    {
        const std::lock_guard<std::mutex> guard(file->lock);
        file->stopping = true;
        file->changed.notify_all();
        file->syncWanted.notify_all();
    }
    file->helper.join();
    if (file->syncer.joinable())
        file->syncer.join();
}

// Reading: gives back the slot just delivered and takes the next one into
// start..end. False when the read failed; start == end at end of file,
// which then stays the end.
bool NextReadSlot(File *file) {
    std::unique_lock<std::mutex> guard(file->lock);
    if (file->delivering) {
        file->delivering = false;
        ++file->emptied;
        file->changed.notify_all();
    }
    if (file->filled == file->emptied && !file->ended) {
        // A file that needs a second buffer is worth reading ahead of the
        // caller; one whose first read came short has ended, and the read
        // that says so is no reason for a thread.
        if (file->filled > 0 && file->lastReadFull)
            StartHelper(file);
        if (file->helper.joinable()) {
            file->changed.wait(guard,
                               [file] { return file->filled > file->emptied || file->ended; });
        } else {
            guard.unlock();
            (void)ReadStep(file);
            guard.lock();
        }
    }
    if (file->filled > file->emptied) {
        file->delivering = true;
        file->start = 0;
        file->end = file->slots[file->emptied % kBuffersPerFile].size;
        return true;
    }
    file->start = file->end = 0;
    return !file->failed;
}

// Writing, with the lock held: one step nearer the slots written. The
// helper's turn is waited for; with no helper, this thread writes a slot.
void WaitOrWrite(File *file, std::unique_lock<std::mutex> &guard) {
    if (file->helper.joinable()) {
        file->changed.wait(guard);
    } else {
        guard.unlock();
        WriteStep(file, file->helperRefused);
        guard.lock();
    }
}

// Writing: hands the slot being filled over to be written, then waits for a
// free one to fill next. more: further data follows, so the writing is worth
// a helper; the last slot of a file that fitted one buffer is written by the
// caller. False once a write has failed.
bool HandOver(File *file, bool more) {
    std::unique_lock<std::mutex> guard(file->lock);
    if (file->end > 0) {
        file->slots[file->filled % kBuffersPerFile].size = file->end;
        ++file->filled;
        file->end = 0;
        file->changed.notify_all();
        if (more)
            StartHelper(file);
    }
    while (file->filled - file->emptied == kBuffersPerFile && !file->failed)
        WaitOrWrite(file, guard);
    return !file->failed;
}

// Writing: everything handed over is written (or has failed).
bool WaitWritten(File *file) {
    std::unique_lock<std::mutex> guard(file->lock);
    while (file->emptied < file->filled)
        WaitOrWrite(file, guard);
    return !file->failed;
}

} // namespace

bool ReadInto(File *file, void *buffer, std::uint32_t size, std::uint32_t *delivered) {
    *delivered = 0;
    if (file == nullptr || file->writing) {
        errno = EBADF;
        return false;
    }
    auto *out = static_cast<unsigned char *>(buffer);
    while (*delivered < size) {
        if (file->start == file->end) {
            if (!NextReadSlot(file))
                return false;
            if (file->start == file->end)
                break;
        }
        const unsigned char *from = file->slots[file->emptied % kBuffersPerFile].data;
        std::size_t take = file->end - file->start;
        if (take > size - *delivered)
            take = size - *delivered;
        std::memcpy(out + *delivered, from + file->start, take);
        file->start += take;
        *delivered += static_cast<std::uint32_t>(take);
    }
    return true;
}

bool WriteSome(File *file, const void *buffer, std::uint32_t size, std::uint32_t *stored) {
    *stored = 0;
    if (file == nullptr || !file->writing) {
        errno = EBADF;
        return false;
    }
    if (file->failed)
        return false;
    const auto *in = static_cast<const unsigned char *>(buffer);
    while (*stored < size) {
        // The slot being filled is the caller's: the helper reads only
        // slots below filled.
        File::Slot *full = &file->slots[file->filled % kBuffersPerFile];
        if (file->end > 0 && file->end == full->capacity) {
            // A small first buffer that is full: the file is not that
            // small, and goes on in a full one, as if it had been that
            // from the start, so a file of one buffer still needs no
            // thread.
            if (full->capacity < kBufferSize)
                Grow(*full, file->end);
            else if (!HandOver(file, true))
                return false;
        }
        File::Slot &slot = file->slots[file->filled % kBuffersPerFile];
        unsigned char *data = BufferOf(file, slot);
        std::size_t take = slot.capacity - file->end;
        if (take > size - *stored)
            take = size - *stored;
        std::memcpy(data + file->end, in + *stored, take);
        file->end += take;
        slot.held = std::max(slot.held, file->end);
        *stored += static_cast<std::uint32_t>(take);
    }
    return true;
}

bool FlushFile(File *file) {
    if (file == nullptr || !file->writing) {
        errno = EBADF;
        return false;
    }
    if (!HandOver(file, false) || !WaitWritten(file))
        return false;
    // Everything handed over is written: the buffers go back to the pool
    // before the wait for the disk, which can be the longest part of a
    // small file's run, and a file written on takes them again.
    for (File::Slot &slot : file->slots)
        GiveBack(slot);
    return SyncFd(file->fd);
}

bool StopRing(File *file) {
    bool ok = true;
    if (file->writing) {
        ok = HandOver(file, false);
        StopHelper(file); // after the queue is written
        ok = WaitWritten(file) && ok;
    } else {
        StopHelper(file);
    }
    return ok;
}

void GiveBackBuffers(File *file) {
    for (File::Slot &slot : file->slots)
        GiveBack(slot);
}

} // namespace plat::posix
