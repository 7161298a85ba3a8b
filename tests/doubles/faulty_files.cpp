// SPDX-License-Identifier: MIT
#include <cstdlib>
#include <cstring>

#include "nocturo/faulty_files.h"

namespace plat::fake {

// Sits between a caller and a parent Files table and makes chosen operations fail. A test arms
// faults first; the file operations here then pass through Hit, which counts the call, runs any
// waiting action and decides whether to fail before the parent is asked. Open files are tracked by
// offset, so that Read and Write can stop at a byte position. Reason depends on state left by the
// latest call, so it must be asked before another operation. The heap part applies the same
// countdown to allocations through functions installed by HeapFault.
void FaultyFiles::FailCall(Op op, int nth, Persist persist, int error) {
    faults_[Index(op)] = Countdown{nth, persist, false, error};
}

std::size_t FaultyFiles::Reason(char16_t *buffer, std::size_t capacity) {
    if (!lastInjected_)
        return Parent().Reason(buffer, capacity);
    if (capacity == 0)
        return 0;
    const char *text = lastError_ != 0 ? std::strerror(lastError_) : "";
    std::uint32_t length = 0;
    for (; text[length] != 0 && length + 1 < capacity; ++length)
        buffer[length] = static_cast<unsigned char>(text[length]);
    buffer[length] = 0;
    return length;
}

bool FaultyFiles::Hit(Op op) {
    ++calls_[Index(op)];
    lastInjected_ = false;
    // The action is taken out of its slot before it runs, so it may call the same operation
    // without running itself again, or store a new action there.
    if (std::function<void()> action = std::move(before_[Index(op)])) {
        before_[Index(op)] = nullptr;
        action();
    }
    // Looked up after the action, so a fault the action arms can already hit this call.
    Countdown &fault = faults_[Index(op)];
    // With nth 3, remaining goes 2, 1, 0 and the third call fires. It then stays at 0, so a Once
    // fault doesn't return; zero from the start never fires.
    if (!fault.firing && fault.remaining > 0 && --fault.remaining == 0)
        fault.firing = true;
    if (!fault.firing)
        return false;
    if (fault.persist == Persist::Once)
        fault.firing = false;
    ++injected_;
    lastInjected_ = true;
    lastError_ = fault.error;
    return true;
}

File *FaultyFiles::Opened(File *file, bool reading) {
    // A failed open is not tracked, which keeps OpenCount right.
    if (file != nullptr)
        positions_[file] = Position{reading, 0};
    return file;
}

File *FaultyFiles::OpenForReading(const char16_t *path) {
    if (Hit(Op::OpenForReading))
        return nullptr;
    return Opened(Parent().OpenForReading(path), true);
}

File *FaultyFiles::OpenExistingForWriting(const char16_t *path) {
    if (Hit(Op::OpenExistingForWriting))
        return nullptr;
    return Opened(Parent().OpenExistingForWriting(path), false);
}

File *FaultyFiles::CreateForWriting(const char16_t *path, CreateMode mode,
                                    std::uint32_t permissions) {
    if (Hit(Op::CreateForWriting))
        return nullptr;
    return Opened(Parent().CreateForWriting(path, mode, permissions), false);
}

bool FaultyFiles::Read(File *file, void *buffer, std::uint32_t size, std::uint32_t *delivered) {
    *delivered = 0;
    if (Hit(Op::Read))
        return false;
    auto found = positions_.find(file);
    std::uint64_t offset = found != positions_.end() ? found->second.offset : 0;
    bool cut = false;
    std::uint32_t ask = size < readLimit_ ? size : readLimit_;
    if (offset + ask > failReadAt_) {
        cut = true;
        ask = offset >= failReadAt_ ? 0 : static_cast<std::uint32_t>(failReadAt_ - offset);
    }
    bool ok = true;
    if (ask > 0)
        ok = Parent().Read(file, buffer, ask, delivered);
    if (found != positions_.end())
        found->second.offset += *delivered;
    if (cut && ok && *delivered == ask) {
        ++injected_;
        lastInjected_ = true;
        lastError_ = 0;
        return false;
    }
    return ok;
}

bool FaultyFiles::Write(File *file, const void *buffer, std::uint32_t size, std::uint32_t *stored) {
    *stored = 0;
    if (Hit(Op::Write))
        return false;
    auto found = positions_.find(file);
    const std::uint64_t offset = found != positions_.end() ? found->second.offset : 0;
    std::uint32_t give = size;
    if (offset + size > fillDiskAt_) {
        give = offset >= fillDiskAt_ ? 0 : static_cast<std::uint32_t>(fillDiskAt_ - offset);
        ++injected_;
    }
    bool ok = true;
    if (give > 0)
        ok = Parent().Write(file, buffer, give, stored);
    if (found != positions_.end())
        found->second.offset += *stored;
    return ok;
}

bool FaultyFiles::Flush(File *file) {
    if (Hit(Op::Flush))
        return false;
    return Parent().Flush(file);
}

bool FaultyFiles::Commit(File *file) {
    if (Hit(Op::Commit))
        return false;
    return Parent().Commit(file);
}

bool FaultyFiles::SettleNames() {
    if (Hit(Op::SettleNames))
        return false;
    return Parent().SettleNames();
}

bool FaultyFiles::Identify(File *file, FileIdentity *identity) {
    if (Hit(Op::Identify))
        return false;
    return Parent().Identify(file, identity);
}

RemovalResult FaultyFiles::RemoveIfUnchanged(const char16_t *path, const FileIdentity &identity,
                                             RemovalNote *note) {
    if (Hit(Op::RemoveIfUnchanged))
        return RemovalResult::Failed;
    return Parent().RemoveIfUnchanged(path, identity, note);
}

bool FaultyFiles::Size(File *file, std::uint64_t *size) {
    if (Hit(Op::Size))
        return false;
    return Parent().Size(file, size);
}

bool FaultyFiles::Close(File *file) {
    positions_.erase(file);
    const bool fail = Hit(Op::Close);
    // The handle is released either way: that is Close's contract.
    const bool ok = Parent().Close(file);
    return ok && !fail;
}

bool FaultyFiles::Delete(const char16_t *path) {
    if (Hit(Op::Delete))
        return false;
    return Parent().Delete(path);
}

// ---------------------------------------------------------------- heap --

namespace {

struct HeapCountdown {
    int remaining = 0;
    Persist persist = Persist::Once;
    bool firing = false;
    int allocations = 0;
    int failed = 0;
};
// Shared by the whole file because the allocation functions receive no context pointer; this is
// why only one HeapFault may exist at a time.
HeapCountdown heap;

void *CountedAllocate(std::size_t size) {
    ++heap.allocations;
    if (!heap.firing && heap.remaining > 0 && --heap.remaining == 0)
        heap.firing = true;
    if (heap.firing) {
        if (heap.persist == Persist::Once)
            heap.firing = false;
        ++heap.failed;
        return nullptr;
    }
    return std::malloc(size);
}

void CountedRelease(void *block) {
    std::free(block);
}

} // namespace

HeapFault::HeapFault(int nth, Persist persist) {
    // Reset before the counting functions go in, so the count starts with the first allocation
    // after installation.
    heap = HeapCountdown{nth, persist, false, 0, 0};
    const noc::HeapMethods counted{CountedAllocate, CountedRelease};
    previous_ = noc::SetHeapMethods(&counted);
}

HeapFault::~HeapFault() {
    noc::SetHeapMethods(&previous_);
}

int HeapFault::Allocations() const {
    // Includes the allocations that were made to fail.
    return heap.allocations;
}
int HeapFault::Failed() const {
    return heap.failed;
}

} // namespace plat::fake
