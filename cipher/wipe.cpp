#include "nocturo/wipe.h"

namespace noc {

void SecureWipe(void *p, std::size_t size) {
    // Volatile stores may not be elided, and the empty asm tells the compiler
    // the memory is read afterwards, so not even link-time optimisation can
    // treat the wipe as a dead store.
    volatile unsigned char *bytes = static_cast<volatile unsigned char *>(p);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = 0;
    }
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

} // namespace noc
