// SPDX-License-Identifier: MIT
// Prints, in hex, the DES key the file job derives from the password given
// as the one argument, so that bench/compare can hand OpenSSL the same key
// and both sides do the same work. compare checks the key by having OpenSSL
// restore a container of ours.
#include <cstdint>
#include <cstdio>

#include "nocturo/keying.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: nocturo_bench_key PASSWORD\n");
        return 2;
    }
    constexpr int kPad = 0x20; // the pad character of the file job's key
    std::uint8_t key[8] = {};
    if (!noc::PasswordToKey(key, argv[1], kPad))
        return 1;
    for (const std::uint8_t byte : key)
        std::printf("%02x", byte);
    std::printf("\n");
    return 0;
}
