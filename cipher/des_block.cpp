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

// Exchanges the bits of a selected by mask << shift with the bits of b
// selected by mask.
inline void SwapMove(std::uint32_t &a, std::uint32_t &b, int shift, std::uint32_t mask) {
    const std::uint32_t t = ((a >> shift) ^ b) & mask;
    b ^= t;
    a ^= t << shift;
}

} // namespace

// IP as five swap-moves, the decomposition Richard Outerbridge published
// with his public-domain d3des: each step transposes blocks of bits between
// the two words, and together they are exactly IP.
void InitialPermutation(std::uint32_t &l, std::uint32_t &r, const std::uint32_t words[2]) {
    std::uint32_t a = words[0];
    std::uint32_t b = words[1];
    SwapMove(a, b, 4, 0x0F0F0F0Fu);
    SwapMove(a, b, 16, 0x0000FFFFu);
    SwapMove(b, a, 2, 0x33333333u);
    SwapMove(b, a, 8, 0x00FF00FFu);
    SwapMove(a, b, 1, 0x55555555u);
    l = a;
    r = b;
}

// IP^-1: the same steps undone in reverse order, on R16 || L16.
void FinalPermutation(std::uint32_t words[2], std::uint32_t l, std::uint32_t r) {
    std::uint32_t a = r; // R16 is the high half of the preoutput block
    std::uint32_t b = l;
    SwapMove(a, b, 1, 0x55555555u);
    SwapMove(b, a, 8, 0x00FF00FFu);
    SwapMove(b, a, 2, 0x33333333u);
    SwapMove(a, b, 16, 0x0000FFFFu);
    SwapMove(a, b, 4, 0x0F0F0F0Fu);
    words[0] = a;
    words[1] = b;
}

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
