// SPDX-License-Identifier: MIT
// A Files table that wraps another and fails on request, after the manner
// of SQLite's test VFS: count down to the Nth call of an operation, then
// fail that call only or that call and every later one. Byte-position faults
// (a read failing at a given offset, a disk filling up at one) complete the
// picture, and HeapFault exhausts the engine's heap the same way.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>

#include "nocturo/files.h"
#include "nocturo/heap.h"

namespace plat::fake {

enum class Op {
    OpenForReading,
    OpenExistingForWriting,
    CreateForWriting,
    Read,
    Write,
    Flush,
    Commit,
    Size,
    Close,
    Delete,
    Identify,
    RemoveIfUnchanged,
    SettleNames,
};
inline constexpr std::size_t kOpCount = 13;

enum class Persist {
    Once,       // the Nth call fails, later ones go through
    FromThenOn, // the Nth call and every later one fail
};

class FaultyFiles : public ForwardingFiles {
  public:
    explicit FaultyFiles(Files &parent) : ForwardingFiles(parent) {}

    // The nth call of op from now on (1: the very next) fails. A failed open
    // returns null; a failed read delivers nothing; a failed write stores
    // nothing; a failed close still releases the handle. The parent is not
    // asked, except by Close, which must release. Reason then gives what the
    // C library calls errno value error (std::strerror), or nothing for 0.
    void FailCall(Op op, int nth, Persist persist = Persist::Once, int error = 0);
    // A read on a file opened for reading that would deliver the byte at
    // offset `byte` delivers the bytes before it and fails; so does every
    // later read of that file.
    void FailReadAt(std::uint64_t byte) { failReadAt_ = byte; }
    // Writes store nothing beyond offset `byte` of a file, reporting success
    // with a short count, as a full disk does.
    void FillDiskAt(std::uint64_t byte) { fillDiskAt_ = byte; }
    // Every read delivers at most this many bytes (no failure): the pieces
    // a pipe or network file system might hand over.
    void LimitReads(std::uint32_t most) { readLimit_ = most; }
    // Runs action once, right before the next call of op reaches the
    // parent: the moment for a test to change the world under the job.
    void Before(Op op, std::function<void()> action) { before_[Index(op)] = std::move(action); }

    // How often op was called, and how many calls were made to fail.
    [[nodiscard]] int Calls(Op op) const { return calls_[Index(op)]; }
    [[nodiscard]] int Injected() const { return injected_; }
    // Files opened through this table and not yet closed.
    [[nodiscard]] std::size_t OpenCount() const { return positions_.size(); }

    File *OpenForReading(const char16_t *path) override;
    File *OpenExistingForWriting(const char16_t *path) override;
    File *CreateForWriting(const char16_t *path, CreateMode mode,
                           std::uint32_t permissions) override;
    bool Read(File *file, void *buffer, std::uint32_t size, std::uint32_t *delivered) override;
    bool Write(File *file, const void *buffer, std::uint32_t size, std::uint32_t *stored) override;
    bool Flush(File *file) override;
    bool Commit(File *file) override;
    bool SettleNames() override;
    bool Size(File *file, std::uint64_t *size) override;
    bool Close(File *file) override;
    bool Delete(const char16_t *path) override;
    bool Identify(File *file, FileIdentity *identity) override;
    // A failed removal is RemovalResult::Failed, the file left in place.
    RemovalResult RemoveIfUnchanged(const char16_t *path, const FileIdentity &identity,
                                    RemovalNote *note) override;
    // Tidying and the questions about names go to the parent as they are:
    // nothing to fail. The injected failure's reason when the last call was
    // made to fail here, else the parent's.
    std::size_t Reason(char16_t *buffer, std::size_t capacity) override;

  protected:
    void HandingOn() override { lastInjected_ = false; }

  private:
    struct Countdown {
        int remaining = 0; // 0: disarmed
        Persist persist = Persist::Once;
        bool firing = false;
        int error = 0;
    };
    static std::size_t Index(Op op) { return static_cast<std::size_t>(op); }
    // Counts the call and says whether it is to fail.
    bool Hit(Op op);
    File *Opened(File *file, bool reading);

    std::array<int, kOpCount> calls_{};
    std::array<Countdown, kOpCount> faults_{};
    std::array<std::function<void()>, kOpCount> before_{};
    int injected_ = 0;
    bool lastInjected_ = false; // the last call failed here, not in the parent
    int lastError_ = 0;         // and reported this
    std::uint64_t failReadAt_ = UINT64_MAX;
    std::uint64_t fillDiskAt_ = UINT64_MAX;
    std::uint32_t readLimit_ = UINT32_MAX;
    struct Position {
        bool reading;
        std::uint64_t offset;
    };
    std::map<File *, Position> positions_;
};

// Exhausts the engine's heap (noc::SetHeapMethods) for its lifetime: the
// nth allocation from now fails, once or from then on. Not reentrant: one
// at a time.
class HeapFault {
  public:
    explicit HeapFault(int nth, Persist persist = Persist::Once);
    HeapFault(const HeapFault &) = delete;
    HeapFault &operator=(const HeapFault &) = delete;
    ~HeapFault();

    [[nodiscard]] int Allocations() const;
    [[nodiscard]] int Failed() const;

  private:
    noc::HeapMethods previous_;
};

} // namespace plat::fake
