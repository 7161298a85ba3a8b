// SPDX-License-Identifier: MIT
#include "nocturo/wipe.h"

#include <cstring>

namespace noc {

void SecureWipe(void *p, std::size_t size) {
    if (size == 0)
        return; // memset wants a real pointer even for nothing
    std::memset(p, 0, size);
    // A memset into memory nobody reads again is a dead store, and compilers
    // drop those (inlined into the caller, or across units under link-time
    // optimisation). This asm says it reads any memory through p and, being
    // volatile, is never removed itself, so the zeros must be in memory
    // before it: explicit_bzero's own idiom, at memset's speed.
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

} // namespace noc
