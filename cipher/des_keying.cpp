// SPDX-License-Identifier: MIT
// The FIPS 46-3 key schedule on one-bit-per-entry arrays, packed at the end
// into the layout the round function reads; the weak-key test.
#include <cstdint>

#include "des_internal.h"
#include "nocturo/des.h"
#include "nocturo/heap.h"
#include "nocturo/wipe.h"

namespace noc {
namespace des {

void BytesToBits(std::uint8_t bits[64], const std::uint8_t bytes[8]) {
    for (unsigned i = 0; i < 8; ++i) {
        for (unsigned j = 0; j < 8; ++j) {
            bits[8 * i + j] = static_cast<std::uint8_t>((bytes[i] >> (7 - j)) & 1u);
        }
    }
}

void PermuteBits(std::uint8_t *destination, const std::uint8_t *source, std::uint32_t count,
                 std::uint32_t sourceLength, const std::uint8_t *positions) {
    (void)sourceLength; // every position is within it; kept for the reader of the call
    for (std::uint32_t i = 0; i < count; ++i) {
        destination[i] = source[positions[i] - 1];
    }
}

void RotateBitsLeft(std::uint8_t *bits, std::uint32_t length) {
    const std::uint8_t first = bits[0];
    for (std::uint32_t i = 1; i < length; ++i) {
        bits[i - 1] = bits[i];
    }
    bits[length - 1] = first;
}

namespace {

// Six subkey bits for one S-box, taken from the given one-based C/D
// positions (one row of PC-2), first bit at bit 5.
constexpr std::uint32_t Group(const std::uint8_t cd[56], int p1, int p2, int p3, int p4, int p5,
                              int p6) {
    return static_cast<std::uint32_t>(cd[p1 - 1] << 5 | cd[p2 - 1] << 4 | cd[p3 - 1] << 3 |
                                      cd[p4 - 1] << 2 | cd[p5 - 1] << 1 | cd[p6 - 1]);
}

} // namespace

void PackSubkey(SubkeyEntry *entry, const std::uint8_t cd[56]) {
    // PC-2 of FIPS 46-3, one row per S-box. Positions 9, 18, 22, 25, 35, 38,
    // 43 and 54 are the ones PC-2 drops.
    const std::uint32_t g1 = Group(cd, 14, 17, 11, 24, 1, 5);
    const std::uint32_t g2 = Group(cd, 3, 28, 15, 6, 21, 10);
    const std::uint32_t g3 = Group(cd, 23, 19, 12, 4, 26, 8);
    const std::uint32_t g4 = Group(cd, 16, 7, 27, 20, 13, 2);
    const std::uint32_t g5 = Group(cd, 41, 52, 31, 37, 47, 55);
    const std::uint32_t g6 = Group(cd, 30, 40, 51, 45, 33, 48);
    const std::uint32_t g7 = Group(cd, 44, 49, 39, 56, 34, 53);
    const std::uint32_t g8 = Group(cd, 46, 42, 50, 36, 29, 32);
    // Byte k of word 0 meets S-boxes 1, 7, 5, 3 and of word 1 S-boxes 8, 6,
    // 4, 2: the fields into which RoundFunction rotates E(R).
    entry->word[0] = g1 | g7 << 8 | g5 << 16 | g3 << 24;
    entry->word[1] = g8 | g6 << 8 | g4 << 16 | g2 << 24;
}

} // namespace des

void MakeSubkeyTable(SubkeyTable **handle, const DesKey key) {
    auto *table = static_cast<SubkeyTable *>(HeapAllocate(sizeof(SubkeyTable)));
    if (table == nullptr) {
        return;
    }
    *handle = table;

    std::uint8_t keyBits[64];
    std::uint8_t cd[56];
    des::BytesToBits(keyBits, key);
    des::PermuteBits(cd, keyBits, 56, 64, des::kPc1);
    for (int round = 1; round <= 16; ++round) {
        for (int s = 0; s < des::kShifts[round - 1]; ++s) {
            des::RotateBitsLeft(cd, 28);
            des::RotateBitsLeft(cd + 28, 28);
        }
        des::PackSubkey(&table->entry[16 - round], cd);
    }
    // Both arrays are the key itself, bit by bit.
    SecureWipe(keyBits, sizeof keyBits);
    SecureWipe(cd, sizeof cd);
}

void FreeSubkeyTable(SubkeyTable **handle) {
    if (*handle == nullptr) {
        return;
    }
    SecureWipe(*handle, sizeof(SubkeyTable));
    HeapRelease(*handle);
    *handle = nullptr;
}

std::int32_t IsWeakKey(const DesKey key) {
    for (int i = 0; i < 16; ++i) {
        int j = 0;
        while (j < 8 && ((key[j] ^ des::WeakKeyTable[i][j]) & 0xFE) == 0) {
            ++j;
        }
        if (j == 8) {
            return 16 - i;
        }
    }
    return 0;
}

} // namespace noc
