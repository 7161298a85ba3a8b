// One DES block: IP, 16 table-driven rounds, IP^-1.
#include <cstdint>

#include "des_internal.h"
#include "nocturo/des.h"

namespace noc {
namespace des {
namespace {

constexpr std::uint32_t RotateLeft(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

void LoadBlock(std::uint32_t words[2], const std::uint8_t bytes[8]) {
    for (int w = 0; w < 2; ++w) {
        const std::uint8_t *b = bytes + 4 * w;
        words[w] = static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
                   static_cast<std::uint32_t>(b[2]) << 8 | b[3];
    }
}

void StoreBlock(std::uint8_t bytes[8], const std::uint32_t words[2]) {
    for (int w = 0; w < 2; ++w) {
        std::uint8_t *b = bytes + 4 * w;
        b[0] = static_cast<std::uint8_t>(words[w] >> 24);
        b[1] = static_cast<std::uint8_t>(words[w] >> 16);
        b[2] = static_cast<std::uint8_t>(words[w] >> 8);
        b[3] = static_cast<std::uint8_t>(words[w]);
    }
}

} // namespace

std::uint32_t RoundFunction(std::uint32_t r, const SubkeyEntry &entry) {
    // Rotating R left by 5 puts the E groups of S-boxes 1, 7, 5, 3 in the low
    // six bits of its four bytes, rotating by 1 those of 8, 6, 4, 2; the
    // subkey was packed into the same fields. The top two bits of each byte
    // carry neighbouring R bits and are masked away.
    const std::uint32_t a = RotateLeft(r, 5) ^ entry.word[0];
    const std::uint32_t b = RotateLeft(r, 1) ^ entry.word[1];
    return SpTable[0][a & 0x3F] | SpTable[6][(a >> 8) & 0x3F] | SpTable[4][(a >> 16) & 0x3F] |
           SpTable[2][(a >> 24) & 0x3F] | SpTable[7][b & 0x3F] | SpTable[5][(b >> 8) & 0x3F] |
           SpTable[3][(b >> 16) & 0x3F] | SpTable[1][(b >> 24) & 0x3F];
}

} // namespace des

void DesEncryptBlock(std::uint8_t output[8], const std::uint8_t input[8],
                     const SubkeyTable *table) {
    std::uint32_t words[2];
    des::LoadBlock(words, input);
    std::uint32_t l = words[0];
    std::uint32_t r = words[1];
    des::InitialPermutation(l, r);
    for (int e = 15; e >= 0; --e) {
        const std::uint32_t t = l ^ des::RoundFunction(r, table->entry[e]);
        l = r;
        r = t;
    }
    words[0] = r; // the preoutput block is R16 || L16
    words[1] = l;
    des::FinalPermutation(words[0], words[1]);
    des::StoreBlock(output, words);
}

} // namespace noc
