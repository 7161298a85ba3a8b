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

// Hides v's value from the optimiser. Without it GCC re-associates the XORs
// in Round into one chain of ten dependent XORs, eight of them waiting on a
// load, and the whole chain runs some 15 % slower (seen with GCC 12 at -O3).
inline std::uint64_t Opaque(std::uint64_t v) {
    __asm__("" : "+r"(v));
    return v;
}

// w ^ f(x), where v is the packed x XORed with the packed subkey.
//
// w is the other half XORed with the next round's subkey, so the result is
// straight away the next round's index word: neither the subkey XOR nor the
// XOR into the half waits for f. The eight loads cannot all start at once
// (two or three a cycle), so they come back a pair at a time, and the sum is
// taken in that order: w with the first pair, each later pair one XOR after
// it arrives. A balanced tree would wait for the last pair and then take two
// more levels. Bytes 0, 1, 3 and 7 go first: they take one instruction to
// extract (the low two bytes by movzx, the top byte of either word by one
// shift), the others two.
inline std::uint64_t Round(std::uint64_t v, std::uint64_t w) {
    auto t = [](int k, std::uint64_t byte) {
        return kTables[static_cast<std::size_t>(k)][static_cast<std::size_t>(byte)];
    };
    const std::uint32_t low = static_cast<std::uint32_t>(v);
    std::uint64_t x = Opaque(Opaque(t(0, low & 0xFF) ^ t(1, (low >> 8) & 0xFF)) ^ Opaque(w));
    x = Opaque(x ^ Opaque(t(3, low >> 24) ^ t(7, v >> 56)));
    x = Opaque(x ^ Opaque(t(2, (low >> 16) & 0xFF) ^ t(4, (v >> 32) & 0xFF)));
    return x ^ Opaque(t(5, (v >> 40) & 0xFF) ^ t(6, (v >> 48) & 0xFF));
}

// IP of the block, its halves packed.
inline void PackedIp(std::uint64_t &l, std::uint64_t &r, const std::uint8_t block[8]) {
    std::uint32_t words[2];
    std::uint32_t a;
    std::uint32_t b;
    LoadBlock(words, block);
    InitialPermutation(a, b, words);
    l = Pack(a);
    r = Pack(b);
}

} // namespace

void DesCfbEncryptChain(std::uint8_t *output, const std::uint8_t *input, std::size_t blocks,
                        std::uint8_t keystream[8], const SubkeyTable *table) {
    if (blocks == 0) {
        return;
    }
    // u: IP of the current keystream block, its halves packed.
    std::uint64_t ul;
    std::uint64_t ur;
    PackedIp(ul, ur, keystream);
    // p: IP of the plaintext block, its halves packed, made one block ahead
    // so that its work overlaps the rounds before it. Made in its own block,
    // it held up the start of that block's rounds (1.5 % slower).
    std::uint64_t pl;
    std::uint64_t pr;
    PackedIp(pl, pr, input);
    for (std::size_t j = 0; j < blocks; ++j, input += 8, output += 8) {
        // IP of this ciphertext block; packing is linear, so it commutes with
        // the XOR and the plaintext can be packed off the serial path.
        std::uint64_t l = pl ^ ul;
        std::uint64_t r = pr ^ ur;
        if (j + 1 < blocks) {
            PackedIp(pl, pr, input + 8);
        }
        std::uint32_t words[2];
        // FinalPermutation takes L16 and R16 and exchanges them; this block's
        // halves are in order, so they go in the other way round.
        FinalPermutation(words, Unpack(r), Unpack(l));
        StoreBlock(output, words);
        // Subkeys straight from the table: they stay in the first-level
        // cache, and a copy would only be one more secret to wipe. v is the
        // index word of the coming round; l and r, the plain halves, are
        // kept beside it for the w of the round after, off the serial path.
        std::uint64_t v = r ^ Subkey(table, 15);
        for (int e = 15; e > 1; e -= 2) {
            std::uint64_t k = Subkey(table, e - 1);
            v = Round(v, l ^ k);
            l = v ^ k;
            k = Subkey(table, e - 2);
            v = Round(v, r ^ k);
            r = v ^ k;
        }
        // The last round has no subkey after it.
        std::uint64_t k = Subkey(table, 0);
        v = Round(v, l ^ k);
        l = v ^ k;
        r = Round(v, r);
        // After an even number of rounds in place, r is R16 and l is L16; the
        // block before IP^-1 is R16 L16, and that is IP of the next keystream.
        ul = r;
        ur = l;
    }
    std::uint32_t words[2];
    FinalPermutation(words, Unpack(ur), Unpack(ul)); // in order, as above
    StoreBlock(keystream, words);
}

} // namespace noc
