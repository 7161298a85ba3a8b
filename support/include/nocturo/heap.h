// SPDX-License-Identifier: MIT
// Where the engine's heap blocks come from: the subkey table, and the wide
// pieces a file job decrypts through on several lanes.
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

} // namespace noc
