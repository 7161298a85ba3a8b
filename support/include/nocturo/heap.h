// SPDX-License-Identifier: MIT
// Where the engine's heap blocks come from: the subkey table, and every
// buffer of a file job that holds plaintext (its pieces, the first bytes a
// restore looks at). The programs make it the secret heap: pages kept out
// of dumps and swap.
//
// A pair of function pointers, in the manner of SQLite's memory methods, so a
// test can exhaust the heap without the production path knowing about it.
// The default is malloc/free.
#pragma once

#include <cstddef>

namespace noc {

struct HeapMethods {
    void *(*allocate)(std::size_t size); // null means exhausted
    void (*release)(void *block);
};

// Installs methods (copied), or restores the default for null. Returns the
// methods that were in force, so a test can put them back.
HeapMethods SetHeapMethods(const HeapMethods *methods);

[[nodiscard]] void *HeapAllocate(std::size_t size);
void HeapRelease(void *block);

// A block of that heap for plaintext, overwritten with zeros before it goes
// back, as far as it was ever used (Use), so a small file touches and wipes
// only the front of a large buffer. Null when the heap has none.
class HeapBlock {
  public:
    explicit HeapBlock(std::size_t size);
    ~HeapBlock();
    HeapBlock(const HeapBlock &) = delete;
    HeapBlock &operator=(const HeapBlock &) = delete;

    [[nodiscard]] unsigned char *Data() const { return data_; }
    [[nodiscard]] std::size_t Size() const { return data_ != nullptr ? size_ : 0; }
    // The first count bytes have held data.
    void Use(std::size_t count) { used_ = count > used_ ? count : used_; }

  private:
    unsigned char *data_;
    std::size_t size_;
    std::size_t used_ = 0;
};

} // namespace noc
