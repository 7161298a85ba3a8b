// SPDX-License-Identifier: MIT
// What the pieces of the POSIX Files table share; private to system/posix.
//
// The table (files.cpp, PosixFiles) opens existing files and answers what a
// name means here itself, and hands the rest to one piece per concern, each
// declared below with what it offers the others.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "nocturo/posix.h"

namespace plat {

// One open file: its descriptor and a ring of kBuffersPerFile buffers that
// pass between the caller and the side that makes the system calls. That
// side is the caller itself until the file proves larger than one buffer;
// from then on it is a helper thread, which reads ahead of the caller or
// writes behind it. A job that ciphers between its calls then never waits
// for the kernel's copies or the disk unless the disk is the slower of
// the two, and the memory held stays the ring, whatever the file's size.
// A writing file has a second helper that asks for the data written so far
// to reach stable storage every kSyncEvery bytes (see Sync).
//
// The ring: slot i % kBuffersPerFile is the i-th buffer. A reading file's
// helper fills slots and the caller empties them; a writing file's caller
// fills them and the helper empties them onto the disk. A slot takes its
// buffer from the process's pool when it is first filled, so a small file
// holds one, and a small one (see kFirstBufferSize).
struct File {
    struct Slot {
        unsigned char *data = nullptr;
        std::size_t capacity = 0; // of data
        std::size_t size = 0;     // bytes in it, once filled
        std::size_t held = 0;     // the most bytes it ever held: what needs wiping
    };

    int fd = -1;
    bool writing = false;
    Slot slots[posix::kBuffersPerFile];
    std::thread helper;
    std::thread syncer;         // writing
    bool helperRefused = false; // no thread could be started: the caller does it all

    // Shared with the helper, under lock.
    std::mutex lock;
    std::condition_variable changed;
    std::condition_variable syncWanted;
    std::uint64_t filled = 0;  // slots handed over by the side that fills them
    std::uint64_t emptied = 0; // slots given back by the side that empties them
    bool stopping = false;     // the caller is closing the file
    bool ended = false;        // reading: end of file or a failed read; nothing follows
    bool lastReadFull = false; // reading: the last read filled its buffer, so more may follow
    // A read or write failed. Writing: what was handed over is lost, and every
    // later write, flush or close must say so. Also read without the lock by
    // Write's quick check.
    std::atomic<bool> failed{false};
    int error = 0;              // the errno of that failure, under lock
    std::uint64_t unsynced = 0; // writing: bytes written since the syncer last started

    // The helper's own (the caller's while there is none).
    std::uint64_t offset = 0;  // writing: bytes written so far
    std::uint64_t started = 0; // writing: bytes the disk was set to work on

    // The caller's own: reading, bytes start..end of the slot being
    // delivered; writing, end bytes in the slot being filled.
    std::size_t start = 0;
    std::size_t end = 0;
    bool delivering = false; // reading: the caller holds slot emptied % N

    // Reading: what the file was when it was opened, and how much of it the
    // side that makes the system calls has read so far.
    FileIdentity identity;
    std::uint64_t readSoFar = 0;

    // A created output, nameless until Commit (see CreateForWriting).
    int folder = -1;        // the destination folder
    std::string base;       // the final name in it
    std::string temporary;  // its temporary name in it, when it has one
    bool replacing = false; // CreateMode::ReplaceExisting
    bool committed = false; // it has its final name
    int replaced = -1;      // the file it will replace, locked until closed
};

} // namespace plat

namespace plat::posix {

// -------------------------------------- descriptors and names (files.cpp) --

bool Lock(int fd, bool exclusive);
// Whether some open other than fd's holds a lock on its file.
bool IsLocked(int fd);
// close(2), errno left as it was.
void CloseQuietly(int fd);
bool IsReadOnly(const struct stat &info);
FileIdentity IdentityOf(const struct stat &info);
// A File around fd, which it now owns.
File *Adopt(int fd, bool writing);
// fsync(2), restarted after a signal.
bool SyncFd(int fd);
// path as the bytes of a name on disk; false (errno EINVAL) when it is none.
bool Utf8Name(const char16_t *path, std::string *name);
int OpenFolderOf(const std::string &name, std::string *base);

// ---------------------------------------------------- the ring (ring.cpp) --
//
// Read, Write and Flush of the table, and the ring's part of Close.

bool ReadInto(File *file, void *buffer, std::uint32_t size, std::uint32_t *delivered);
bool WriteSome(File *file, const void *buffer, std::uint32_t size, std::uint32_t *stored);
// Everything written so far reaches stable storage (fsync), the buffers back in the pool.
bool FlushFile(File *file);
// Closing: a writing file's last slot is handed over and written, and the
// helpers are gone. False when a write failed.
bool StopRing(File *file);
// The file's buffers back to the pool, wiped as far as they held data.
void GiveBackBuffers(File *file);

// ---------------------------------------------- temporaries (outputs.cpp) --
//
// A kill can leave two kinds of hidden file in a folder, told apart by name
// so that the next job there can finish what the killed one began (Tidy):
//
//   .nocturo-output-<random>.tmp   an output not yet named; removed
//   .nocturo-original-<inode>-NAME an original moved aside to be removed,
//                                  once its container was on disk
//
// A living job holds a lock on each of its own (an output its exclusive
// one, a removal a shared one on the file it moves), so what is not locked
// belongs to a process that is gone.

inline constexpr char kOutputPrefix[] = ".nocturo-output-";
inline constexpr char kOutputSuffix[] = ".tmp";
inline constexpr char kOriginalPrefix[] = ".nocturo-original-";

// value in lower-case hex digits, at least digits of them.
std::string Hex(std::uint64_t value, int digits);
// Moves from to the free name to within folder, never over anything.
bool RenameNoReplace(int folder, const std::string &from, const std::string &to);

// -------------------------------------------------- outputs (outputs.cpp) --
//
// CreateForWriting, Commit and SettleNames of the table, and the output's
// part of Close.

File *CreateOutput(const char16_t *path, CreateMode mode, std::uint32_t permissions);
bool CommitOutput(File *file);
bool SettleOutputNames();
// Closing, once the descriptor is: an output never named leaves nothing,
// and the folder and the file it was to replace are let go.
void ReleaseOutput(File *file);

// -------------------------------------------------- removal (removal.cpp) --

// RemoveIfUnchanged of the table; note may be null.
RemovalResult RemoveOriginal(const char16_t *path, const FileIdentity &identity, RemovalNote *note);

// -------------------------------------------------------- tidying (tidy.cpp) --

// Tidy of the table, for the folder of name (its bytes).
void TidyFolderOf(const std::string &name, Tidied *tidied);

// -------------------------------------------------- reasons (reasons.cpp) --
//
// Each call of the table that can fail ends in Noted, which keeps what
// Reason answers.

bool Noted(bool ok, const File *file = nullptr);
File *Noted(File *file);
// The errno of the calling thread's last call to the table; 0 when it succeeded.
int LastError();

} // namespace plat::posix
