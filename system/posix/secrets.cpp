// SPDX-License-Identifier: MIT
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "nocturo/heap.h"
#include "nocturo/posix.h"
#include "nocturo/secret_pages.h"
#include "nocturo/wipe.h"

namespace plat {
namespace {

// In front of each block, at the start of its first page: the length of
// the mapping, which release needs. Keeps the block 16-byte aligned.
constexpr std::size_t kHeader = 16;

std::size_t PageSize() {
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// Released mappings, wiped and still locked, for the next secret of their
// length. A batch makes a password copy and a key table per file on many
// threads at once; mapping and unmapping each would take the process's
// address-space lock five times a file and make every unmap interrupt
// every core the workers run on. The list never holds more than the most
// secrets that were alive at once.
class Spare {
  public:
    void *Take(std::size_t length) {
        const std::lock_guard<std::mutex> guard(lock_);
        for (std::size_t i = 0; i < free_.size(); ++i) {
            if (free_[i].length == length) {
                void *base = free_[i].base;
                free_[i] = free_.back();
                free_.pop_back();
                return base;
            }
        }
        return nullptr;
    }
    // False when the list cannot take it: the caller unmaps it instead.
    bool Give(void *base, std::size_t length) {
        const std::lock_guard<std::mutex> guard(lock_);
        try {
            free_.push_back(Mapping{base, length});
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }

  private:
    struct Mapping {
        void *base;
        std::size_t length;
    };
    std::mutex lock_;
    std::vector<Mapping> free_;
};

Spare &Spares() {
    // Never destroyed: a worker may release a secret while the process exits.
    static Spare *spare = new Spare;
    return *spare;
}

// Set once a lock was refused, for the program to say so.
std::atomic<bool> lockRefused{false};

// Both only where the system allows: a dump that is written at all leaves
// these pages out, and locked ones never reach swap. A lock refused by
// RLIMIT_MEMLOCK still leaves the memory usable, and is remembered.
void Protect(void *pages, std::size_t length) {
#ifdef MADV_DONTDUMP
    (void)::madvise(pages, length, MADV_DONTDUMP);
#endif
    if (::mlock(pages, length) != 0)
        lockRefused.store(true, std::memory_order_relaxed);
}

} // namespace

void posix::KeepPagesSecret(void *begin, std::size_t size) {
    if (size == 0)
        return;
    const std::uintptr_t page = PageSize();
    const auto from = reinterpret_cast<std::uintptr_t>(begin) / page * page;
    const auto to = (reinterpret_cast<std::uintptr_t>(begin) + size + page - 1) / page * page;
    Protect(reinterpret_cast<void *>(from), to - from);
}

void *SecretAllocate(std::size_t size) {
    const std::size_t page = PageSize();
    const std::size_t length = (size + kHeader + page - 1) / page * page;
    void *base = Spares().Take(length); // all zeros, as a fresh mapping is
    if (base == nullptr) {
        base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            return nullptr;
        Protect(base, length);
    }
    *static_cast<std::size_t *>(base) = length;
    return static_cast<unsigned char *>(base) + kHeader;
}

void SecretRelease(void *block) {
    if (block == nullptr)
        return;
    unsigned char *base = static_cast<unsigned char *>(block) - kHeader;
    const std::size_t length = *reinterpret_cast<std::size_t *>(base);
    noc::SecureWipe(base, length);
    if (Spares().Give(base, length))
        return;
    (void)::munlock(base, length);
    (void)::munmap(base, length);
}

bool SecretsLockRefused() {
    return lockRefused.load(std::memory_order_relaxed);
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
    (void)noc::SetSecretPagesMethod(posix::KeepPagesSecret);
}

} // namespace plat
