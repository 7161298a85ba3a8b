// SPDX-License-Identifier: MIT
// DesCfbEncryptChain: the serial CFB-64 encryption, kept in the IP domain.
#include <array>
#include <bit>

#include "des_internal.h"
#include "nocturo/des_fast.h"

namespace noc {
namespace {

using des::FinalPermutation;
using des::InitialPermutation;
using des::LoadBlock;
using des::StoreBlock;

// The chain keeps each half x as one 64-bit word, rotl(x, 5) in the low half
// and rotl(x, 1) in the high half. These are the two rotations the
// table-driven round makes (see des_block.cpp), so XORing the subkey entry
// in the same arrangement (word 0 low, word 1 high: the entry as it lies in
// memory) gives all eight table indices at once, one per byte:
//   bytes 0..3: S-boxes 1, 7, 5, 3 (word 0's groups); bytes 4..7: 8, 6, 4, 2.
// The tables return f in the same arrangement, so the rotations never appear
// on the serial path. Each is indexed by the whole byte: its two top bits
// belong to neighbouring S-boxes, so every entry is repeated four times,
// which keeps a mask off the path too. 16 KB in all.
constexpr std::uint64_t Pack(std::uint32_t x) {
    return std::uint64_t{std::rotl(x, 5)} | std::uint64_t{std::rotl(x, 1)} << 32;
}
constexpr std::uint32_t Unpack(std::uint64_t v) {
    return std::rotr(static_cast<std::uint32_t>(v), 5);
}

constexpr int kByteSBox[8] = {0, 6, 4, 2, 7, 5, 3, 1};

constexpr std::array<std::array<std::uint64_t, 256>, 8> MakeTables() {
    std::array<std::array<std::uint64_t, 256>, 8> t{};
    for (int k = 0; k < 8; ++k) {
        for (unsigned x = 0; x < 256; ++x) {
            const auto &sp = des::SpTable[static_cast<std::size_t>(kByteSBox[k])];
            t[static_cast<std::size_t>(k)][x] = Pack(sp[x & 63u]);
        }
    }
    return t;
}

constexpr auto kTables = MakeTables();
static_assert(Unpack(Pack(0x80000001u)) == 0x80000001u);

// The subkey of entry e, arranged as the packed halves: on a little-endian
// machine that is the entry as it lies in memory, one load.
inline std::uint64_t Subkey(const SubkeyTable *table, int e) {
    const SubkeyEntry &entry = table->entry[e];
    if constexpr (std::endian::native == std::endian::little) {
        return std::bit_cast<std::uint64_t>(entry);
    }
    return std::uint64_t{entry.word[0]} | std::uint64_t{entry.word[1]} << 32;
}

// Hides v's value from the optimiser, so the XORs in Round keep the order
// written there. Without it GCC 12 re-associates them into one chain of
// dependent XORs, eight of them waiting on a load.
inline std::uint64_t Opaque(std::uint64_t v) {
    __asm__("" : "+r"(v));
    return v;
}

// w ^ f(x), where v is the packed x XORed with the packed subkey.
//
// w is the other half XORed with the next round's subkey, so the result is
// straight away the next round's index word: neither the subkey XOR nor the
// XOR into the half waits for f. What a round costs is then one byte
// extraction, one load (5 cycles with an index) and the sum of the eight
// loads and w. The loads cannot all start at once: here they run about two
// a cycle (measured with a loop of independent loads, 1.7 a cycle), so they
// come back a pair at a time, and the sum is taken in that order: w with the
// first pair, each later pair one XOR after it arrives. A balanced tree
// waits for the last pair and then takes two more levels; measured on a
// loop of rounds it is a cycle slower (12.2 cycles a round against 11.6).
// Bytes 0, 1, 3 and 7 go first: they take one instruction to extract (the
// low two bytes by movzx, the top byte of either word by one shift), the
// others two.
inline std::uint64_t Round(std::uint64_t v, std::uint64_t w) {
    auto t = [](int k, std::uint64_t byte) {
        return kTables[static_cast<std::size_t>(k)][static_cast<std::size_t>(byte & 0xFF)];
    };
    const auto low = static_cast<std::uint32_t>(v);
    std::uint64_t x = Opaque(Opaque(t(0, low) ^ t(1, low >> 8)) ^ Opaque(w));
    x = Opaque(x ^ Opaque(t(3, low >> 24) ^ t(7, v >> 56)));
    x = Opaque(x ^ Opaque(t(2, low >> 16) ^ t(4, v >> 32)));
    return x ^ Opaque(t(5, v >> 40) ^ t(6, v >> 48));
}

// The packed halves of IP of a block.
struct Halves {
    std::uint64_t l;
    std::uint64_t r;
};

inline Halves PackedIp(const std::uint8_t block[8]) {
    std::uint32_t words[2];
    std::uint32_t a;
    std::uint32_t b;
    LoadBlock(words, block);
    InitialPermutation(a, b, words);
    return {Pack(a), Pack(b)};
}

// Writes the block whose IP is (l, r), both packed.
inline void StorePacked(std::uint8_t block[8], std::uint64_t l, std::uint64_t r) {
    std::uint32_t words[2];
    // FinalPermutation takes L16 and R16 and exchanges them; these halves
    // are in order, so they go in the other way round.
    FinalPermutation(words, Unpack(r), Unpack(l));
    StoreBlock(block, words);
}

// Rounds 1 to 15 of a block. On entry v is R0 ^ K1, w is L0 ^ K2 and r is
// R0; on return v is R15 ^ K16, l is R15 and r is R14. Subkeys come straight
// from the table: they stay in the first-level cache, and a copy would only
// be one more secret to wipe. Beside v, the plain halves are kept for the w
// of the round after next, off the serial path.
inline void FifteenRounds(std::uint64_t &v, std::uint64_t w, std::uint64_t &l, std::uint64_t &r,
                          const SubkeyTable *table) {
    std::uint64_t k = Subkey(table, 14);
    v = Round(v, w);
    l = v ^ k;
    // Unrolled, so the rounds of one block and the next overlap with no
    // counter or branch between them.
#pragma GCC unroll 7
    for (int e = 13; e > 0; e -= 2) {
        k = Subkey(table, e);
        v = Round(v, r ^ k);
        r = v ^ k;
        k = Subkey(table, e - 1);
        v = Round(v, l ^ k);
        l = v ^ k;
    }
}

} // namespace

// The chain does not wait for round 16. In CFB the next block's
// R0' = p'.r ^ L16 = p'.r ^ R15 (IP of the plaintext, as the halves of IP of
// the keystream block are R16 and L16), so its first round can start once
// R15 is known, beside round 16, whose R16 only reaches round 1' through w.
// The serial path of a block is then 15 rounds and one XOR,
// v' = v ^ (K16 ^ p'.r ^ K1). Round 16's w takes p'.l ^ K2, so that its
// result is round 1''s w as it stands. The two rounds share the load ports,
// so the gain is smaller than a round: with the loop of FifteenRounds
// unrolled, 183 cycles a block against 190 (either change alone gains
// nothing measurable; GCC 12, AMD Zen 5).
void DesCfbEncryptChain(std::uint8_t *output, const std::uint8_t *input, std::size_t blocks,
                        std::uint8_t keystream[8], const SubkeyTable *table) {
    if (blocks == 0) {
        return;
    }
    const std::uint64_t k1 = Subkey(table, 15);
    const std::uint64_t k2 = Subkey(table, 14);
    const std::uint64_t k16 = Subkey(table, 0);
    // IP of the first ciphertext block: packing is linear, so IP of p ^ k is
    // IP(p) ^ IP(k), and the plaintext's part is made off the serial path.
    const Halves u = PackedIp(keystream);
    Halves p = PackedIp(input);
    std::uint64_t l = p.l ^ u.l;
    std::uint64_t r = p.r ^ u.r;
    std::uint64_t v = r ^ k1;
    std::uint64_t w = l ^ k2;
    for (std::size_t j = 0;; ++j, input += 8, output += 8) {
        StorePacked(output, l, r);
        FifteenRounds(v, w, l, r, table);
        if (j + 1 == blocks) {
            // R16, with no next block to fold into it; the block before IP^-1
            // is R16 L16, and that is IP of the next keystream.
            StorePacked(keystream, Round(v, r), l);
            return;
        }
        // IP of the next plaintext block. Made here, in the shadow of the
        // rounds, it is not on the serial path.
        p = PackedIp(input + 8);
        const std::uint64_t x = p.l ^ k2;
        w = Round(v, r ^ x); // R16 ^ p'.l ^ K2 = L0' ^ K2
        v ^= k16 ^ p.r ^ k1; // R15 ^ p'.r ^ K1 = R0' ^ K1
        r = l ^ p.r;         // R0'
        l = w ^ k2;          // L0'
    }
}

} // namespace noc
