// SPDX-License-Identifier: MIT
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "nocturo/heap.h"
#include "nocturo/secret_pages.h"
#include "nocturo/win32.h"
#include "nocturo/wipe.h"

namespace plat {
namespace {

// In front of each block: the length of the allocation, which the wipe
// needs. Keeps the block 16-byte aligned.
constexpr std::size_t kHeader = 16;

// What the working set's minimum is raised by at start, so that the locks
// fit: a process may lock no more than its minimum working set, whose
// default is a few hundred KiB, and a batch holds a few MiB of secrets.
constexpr SIZE_T kLockedRoom = 32u << 20;

// Set once a lock was refused, for the program to say so.
std::atomic<bool> lockRefused{false};

// Locked pages never reach the page file; a lock the working set's limit
// refuses still leaves them usable, and is remembered.
void Lock(void *begin, std::size_t size) {
    if (!VirtualLock(begin, size))
        lockRefused.store(true, std::memory_order_relaxed);
}

// Static secrets (the prompt's buffers).
void LockPages(void *begin, std::size_t size) {
    Lock(begin, size);
}

} // namespace

void *SecretAllocate(std::size_t size) {
    const std::size_t length = size + kHeader;
    void *base = VirtualAlloc(nullptr, length, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (base == nullptr)
        return nullptr;
    Lock(base, length);
    *static_cast<std::size_t *>(base) = length;
    return static_cast<unsigned char *>(base) + kHeader;
}

void SecretRelease(void *block) {
    if (block == nullptr)
        return;
    unsigned char *base = static_cast<unsigned char *>(block) - kHeader;
    const std::size_t length = *reinterpret_cast<std::size_t *>(base);
    noc::SecureWipe(base, length);
    (void)VirtualUnlock(base, length);
    (void)VirtualFree(base, 0, MEM_RELEASE);
}

bool SecretsLockRefused() {
    return lockRefused.load(std::memory_order_relaxed);
}

void GuardSecrets() {
    SIZE_T least = 0;
    SIZE_T most = 0;
    if (GetProcessWorkingSetSize(GetCurrentProcess(), &least, &most))
        (void)SetProcessWorkingSetSize(GetCurrentProcess(), least + kLockedRoom,
                                       most + kLockedRoom);
    static constexpr noc::HeapMethods kSecretHeap{SecretAllocate, SecretRelease};
    (void)noc::SetHeapMethods(&kSecretHeap);
    (void)noc::SetSecretPagesMethod(LockPages);
}

} // namespace plat
