// SPDX-License-Identifier: MIT
#include <cstdint>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "nocturo/heap.h"
#include "nocturo/posix.h"
#include "nocturo/wipe.h"

namespace plat::posix {
namespace {

// In front of each block, at the start of its first page: the length of
// the mapping, which release needs. Keeps the block 16-byte aligned.
constexpr std::size_t kHeader = 16;

std::size_t PageSize() {
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

} // namespace

void *SecretAllocate(std::size_t size) {
    const std::size_t page = PageSize();
    const std::size_t length = (size + kHeader + page - 1) / page * page;
    void *base =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return nullptr;
        // Both only where the system allows: a dump that is written at all
        // leaves these pages out, and the locked ones never reach swap. A lock
        // refused by RLIMIT_MEMLOCK still leaves the block usable.
#ifdef MADV_DONTDUMP
    (void)::madvise(base, length, MADV_DONTDUMP);
#endif
    (void)::mlock(base, length);
    *static_cast<std::size_t *>(base) = length;
    return static_cast<unsigned char *>(base) + kHeader;
}

void SecretRelease(void *block) {
    if (block == nullptr)
        return;
    unsigned char *base = static_cast<unsigned char *>(block) - kHeader;
    const std::size_t length = *reinterpret_cast<std::size_t *>(base);
    noc::SecureWipe(base, length);
    (void)::munlock(base, length);
    (void)::munmap(base, length);
}

void GuardSecrets() {
    // No core dump at all, whatever the shell's ulimit: one would hold the
    // password. Not dumpable also keeps the user's other processes from
    // attaching to read it.
    (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit none{0, 0};
    (void)::setrlimit(RLIMIT_CORE, &none);
    static constexpr noc::HeapMethods kSecretHeap{SecretAllocate, SecretRelease};
    (void)noc::SetHeapMethods(&kSecretHeap);
}

} // namespace plat::posix
