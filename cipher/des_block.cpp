// SPDX-License-Identifier: MIT
// One DES block: IP, 16 table-driven rounds, IP^-1.
#include <bit>
#include <cstdint>

#include "des_internal.h"
#include "nocturo/des.h"

namespace noc {
namespace des {

std::uint32_t RoundFunction(std::uint32_t r, const SubkeyEntry &entry) {
    // Rotating R left by 5 puts the E groups of S-boxes 1, 7, 5, 3 in the low
    // six bits of its four bytes, rotating by 1 those of 8, 6, 4, 2; the
    // subkey was packed into the same fields. The top two bits of each byte
    // carry neighbouring R bits and are masked away.
    const std::uint32_t a = std::rotl(r, 5) ^ entry.word[0];
    const std::uint32_t b = std::rotl(r, 1) ^ entry.word[1];
    return SpTable[0][a & 0x3F] | SpTable[6][(a >> 8) & 0x3F] | SpTable[4][(a >> 16) & 0x3F] |
           SpTable[2][(a >> 24) & 0x3F] | SpTable[7][b & 0x3F] | SpTable[5][(b >> 8) & 0x3F] |
           SpTable[3][(b >> 16) & 0x3F] | SpTable[1][(b >> 24) & 0x3F];
}

} // namespace des

void DesEncryptBlock(std::uint8_t output[8], const std::uint8_t input[8],
                     const SubkeyTable *table) {
    std::uint32_t words[2];
    std::uint32_t l;
    std::uint32_t r;
    des::LoadBlock(words, input);
    des::InitialPermutation(l, r, words);
    for (int e = 15; e >= 0; --e) {
        const std::uint32_t t = l ^ des::RoundFunction(r, table->entry[e]);
        l = r;
        r = t;
    }
    des::FinalPermutation(words, l, r);
    des::StoreBlock(output, words);
}

} // namespace noc
