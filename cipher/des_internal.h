// SPDX-License-Identifier: MIT
// Internals of the DES engine shared by its source files and its tests.
//
// The FIPS 46-3 tables are declared here once; the merged S-box/P tables the
// round function reads are derived from them at compile time.
#pragma once

#include <array>
#include <cstdint>

#include "nocturo/des.h"

namespace noc::des {

// ---------------------------------------------------------------- FIPS 46-3

// S-boxes S1..S8 of FIPS 46-3, each as printed: 4 rows of 16, row-major, so
// the entry for row r and column c is at 16 * r + c.
inline constexpr std::uint8_t kSBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// P of FIPS 46-3: output bit i + 1 is input bit kP[i] (1-based positions).
inline constexpr std::uint8_t kP[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25,
};

// PC-1 of FIPS 46-3: 56 one-based key bit positions; the parity positions
// 8, 16, ..., 64 do not occur.
inline constexpr std::uint8_t kPc1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
    35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
    46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4,
};

// Left shifts of C and D before each of the 16 rounds (FIPS 46-3).
inline constexpr std::uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// ------------------------------------------------------------ merged tables

using SpBox = std::array<std::uint32_t, 64>;

// The S-box value for six input bits x, with x's bit 5 as b1 and bit 0 as b6:
// row b1 b6, column b2 b3 b4 b5.
constexpr std::uint32_t SBoxLookup(const std::uint8_t box[64], std::uint32_t x) {
    const std::uint32_t row = ((x >> 4) & 2u) | (x & 1u);
    const std::uint32_t column = (x >> 1) & 0xFu;
    return box[16 * row + column];
}

// P applied to a word in FIPS bit order (bit n of the half is bit 32 - n).
constexpr std::uint32_t ApplyP(std::uint32_t in) {
    std::uint32_t out = 0;
    for (int i = 0; i < 32; ++i) {
        const std::uint32_t bit = (in >> (32 - kP[i])) & 1u;
        out |= bit << (31 - i);
    }
    return out;
}

// Entry x of SpTable[s - 1] is P of S-box s's output for input x, the four
// output bits placed at FIPS positions 4s - 3 .. 4s before P. Computed here,
// by the compiler, from the two FIPS tables above rather than typed in.
constexpr std::array<SpBox, 8> MakeSpTable() {
    std::array<SpBox, 8> table{};
    for (int s = 0; s < 8; ++s) {
        for (std::uint32_t x = 0; x < 64; ++x) {
            const std::uint32_t output = SBoxLookup(kSBoxes[s], x) << (28 - 4 * s);
            table[static_cast<std::size_t>(s)][x] = ApplyP(output);
        }
    }
    return table;
}
inline constexpr std::array<SpBox, 8> SpTable = MakeSpTable();
// Entry 0 of each table as FIPS 46-3's S-boxes and P give it.
static_assert(SpTable[0][0] == 0x00808200 && SpTable[1][0] == 0x40084010 &&
              SpTable[2][0] == 0x00000104 && SpTable[3][0] == 0x80401000 &&
              SpTable[4][0] == 0x00000080 && SpTable[5][0] == 0x10000008 &&
              SpTable[6][0] == 0x00100000 && SpTable[7][0] == 0x08000820);

// ------------------------------------------------------------ key schedule

// Entry 8i + j receives bit 7 - j of bytes[i]: entry n - 1 holds key bit n.
void BytesToBits(std::uint8_t bits[64], const std::uint8_t bytes[8]);

// destination[i] = source[positions[i] - 1] for i < count; source has
// sourceLength entries (at most 64).
void PermuteBits(std::uint8_t *destination, const std::uint8_t *source, std::uint32_t count,
                 std::uint32_t sourceLength, const std::uint8_t *positions);

// Rotates a bit array of length entries left by one position.
void RotateBitsLeft(std::uint8_t *bits, std::uint32_t length);

// Picks the 48 subkey bits from C and D (56 entries) by PC-2 and packs them
// into the two-word layout described in des.h.
void PackSubkey(SubkeyEntry *entry, const std::uint8_t cd[56]);

// The 16 weak and semi-weak keys, searched in this order:
// pairs 2k / 2k + 1 (k < 6) are semi-weak partners, 12..15 the weak keys.
// Stored with the low bit of each byte clear. The comments give each key as
// FIPS 74 and NIST SP 800-67 print it, with odd parity.
inline constexpr std::uint8_t WeakKeyTable[16][8] = {
    {0xE0, 0x00, 0xE0, 0x00, 0xF0, 0x00, 0xF0, 0x00}, //  0 E001E001F101F101, semi-weak, partner 1
    {0x00, 0xE0, 0x00, 0xE0, 0x00, 0xF0, 0x00, 0xF0}, //  1 01E001E001F101F1, semi-weak, partner 0
    {0xFE, 0x1E, 0xFE, 0x1E, 0xFE, 0x0E, 0xFE, 0x0E}, //  2 FE1FFE1FFE0EFE0E, semi-weak, partner 3
    {0x1E, 0xFE, 0x1E, 0xFE, 0x0E, 0xFE, 0x0E, 0xFE}, //  3 1FFE1FFE0EFE0EFE, semi-weak, partner 2
    {0xE0, 0x1E, 0xE0, 0x1E, 0xF0, 0x0E, 0xF0, 0x0E}, //  4 E01FE01FF10EF10E, semi-weak, partner 5
    {0x1E, 0xE0, 0x1E, 0xE0, 0x0E, 0xF0, 0x0E, 0xF0}, //  5 1FE01FE00EF10EF1, semi-weak, partner 4
    {0x00, 0xFE, 0x00, 0xFE, 0x00, 0xFE, 0x00, 0xFE}, //  6 01FE01FE01FE01FE, semi-weak, partner 7
    {0xFE, 0x00, 0xFE, 0x00, 0xFE, 0x00, 0xFE, 0x00}, //  7 FE01FE01FE01FE01, semi-weak, partner 6
    {0x00, 0x1E, 0x00, 0x1E, 0x00, 0x0E, 0x00, 0x0E}, //  8 011F011F010E010E, semi-weak, partner 9
    {0x1E, 0x00, 0x1E, 0x00, 0x0E, 0x00, 0x0E, 0x00}, //  9 1F011F010E010E01, semi-weak, partner 8
    {0xE0, 0xFE, 0xE0, 0xFE, 0xF0, 0xFE, 0xF0, 0xFE}, // 10 E0FEE0FEF1FEF1FE, semi-weak, partner 11
    {0xFE, 0xE0, 0xFE, 0xE0, 0xFE, 0xF0, 0xFE, 0xF0}, // 11 FEE0FEE0FEF1FEF1, semi-weak, partner 10
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, // 12 0101010101010101, weak
    {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE}, // 13 FEFEFEFEFEFEFEFE, weak
    {0xE0, 0xE0, 0xE0, 0xE0, 0xF0, 0xF0, 0xF0, 0xF0}, // 14 E0E0E0E0F1F1F1F1, weak
    {0x1E, 0x1E, 0x1E, 0x1E, 0x0E, 0x0E, 0x0E, 0x0E}, // 15 1F1F1F1F0E0E0E0E, weak
};

// ---------------------------------------------------------- block function

// Exchanges the bits of a selected by mask << shift with the bits of b
// selected by mask.
constexpr void SwapMove(std::uint32_t &a, std::uint32_t &b, int shift, std::uint32_t mask) {
    const std::uint32_t t = ((a >> shift) ^ b) & mask;
    b ^= t;
    a ^= t << shift;
}

// Word 0 = bytes 0..3 big-endian, word 1 = bytes 4..7 big-endian.
constexpr void LoadBlock(std::uint32_t words[2], const std::uint8_t bytes[8]) {
    for (int w = 0; w < 2; ++w) {
        const std::uint8_t *b = bytes + 4 * w;
        words[w] = static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
                   static_cast<std::uint32_t>(b[2]) << 8 | b[3];
    }
}

// The inverse of LoadBlock. The bytes come from one 64-bit word: GCC 12
// merges the eight stores either way, but only from one word does it see a
// byte swap; from two it extracts every byte and joins them with a chain of
// 14 dependent shifts and ORs, some 35 instructions in place of one.
constexpr void StoreBlock(std::uint8_t bytes[8], const std::uint32_t words[2]) {
    const std::uint64_t block = std::uint64_t{words[0]} << 32 | words[1];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<std::uint8_t>(block >> (56 - 8 * i));
    }
}

// IP of FIPS 46-3 on the big-endian block words: l gets bits 1..32 of the
// permuted block, r bits 33..64. Five swap-moves, the decomposition Richard
// Outerbridge published with his public-domain d3des: each step transposes
// blocks of bits between the two words, and together they are exactly IP.
// Inline, as the rest of this group: the chained CFB path runs them on
// every block.
constexpr void InitialPermutation(std::uint32_t &l, std::uint32_t &r,
                                  const std::uint32_t words[2]) {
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

// IP^-1 of FIPS 46-3 on the block R16 || L16 (the halves exchanged): the
// same steps undone in reverse order.
constexpr void FinalPermutation(std::uint32_t words[2], std::uint32_t l, std::uint32_t r) {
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

// f of FIPS 46-3 for half r and one subkey.
std::uint32_t RoundFunction(std::uint32_t r, const SubkeyEntry &entry);

} // namespace noc::des
