// SPDX-License-Identifier: MIT
#include <windows.h>

#include <cstdint>

#include "nocturo/heap.h"
#include "nocturo/secret_pages.h"
#include "nocturo/win32.h"
#include "nocturo/wipe.h"

namespace plat::win32 {
namespace {

// In front of each block: the length of the allocation, which the wipe
// needs. Keeps the block 16-byte aligned.
constexpr std::size_t kHeader = 16;

// Static secrets (the prompt's buffers): their pages kept out of the page
// file, as far as the working set's limit allows.
void LockPages(void *begin, std::size_t size) {
    (void)VirtualLock(begin, size);
}

} // namespace

void *SecretAllocate(std::size_t size) {
    const std::size_t length = size + kHeader;
    void *base = VirtualAlloc(nullptr, length, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (base == nullptr)
        return nullptr;
    // Locked pages never reach the page file; a lock the working set's
    // limit refuses still leaves the block usable.
    (void)VirtualLock(base, length);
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

void GuardSecrets() {
    static constexpr noc::HeapMethods kSecretHeap{SecretAllocate, SecretRelease};
    (void)noc::SetHeapMethods(&kSecretHeap);
    (void)noc::SetSecretPagesMethod(LockPages);
}

} // namespace plat::win32
