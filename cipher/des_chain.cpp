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

// The chain keeps each half x as one 64-bit word, rotl(x, 1) in the low half
// and rotl(x, 5) in the high half. These are the two rotations the
// table-driven round makes (see des_block.cpp), so XORing the subkey entry
// in the same arrangement (word 1 low, word 0 high) gives all eight table
// indices at once, one per byte:
//   bytes 0..3: S-boxes 8, 6, 4, 2 (word 1's groups); bytes 4..7: 1, 7, 5, 3.
// The tables return f in the same arrangement, so the rotations never appear
// on the serial path. Each is indexed by the whole byte: its two top bits
// belong to neighbouring S-boxes, so every entry is repeated four times,
// which keeps a mask off the path too. 16 KB in all.
constexpr std::uint64_t Pack(std::uint32_t x) {
    return std::uint64_t{std::rotl(x, 1)} | std::uint64_t{std::rotl(x, 5)} << 32;
}
constexpr std::uint32_t Unpack(std::uint64_t v) {
    return std::rotl(static_cast<std::uint32_t>(v), 31);
}

constexpr int kByteSBox[8] = {7, 5, 3, 1, 0, 6, 4, 2};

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

// The subkey of entry e, arranged as the packed halves.
inline std::uint64_t Subkey(const SubkeyTable *table, int e) {
    return std::uint64_t{table->entry[e].word[1]} | std::uint64_t{table->entry[e].word[0]} << 32;
}

// Hides v's value from the optimiser. Without it GCC re-associates the XOR
// tree in F into one chain of eight dependent XORs, which more than doubles
// the latency of a round (seen with GCC 12 at -O2).
inline std::uint64_t Opaque(std::uint64_t v) {
    __asm__("" : "+r"(v));
    return v;
}

// f of the half whose packed form XORed with the packed subkey is v. The
// lookups are joined as a tree: three levels after the last load.
inline std::uint64_t F(std::uint64_t v) {
    auto t = [v](int k) { return kTables[static_cast<std::size_t>(k)][(v >> (8 * k)) & 0xFF]; };
    const std::uint64_t a = Opaque(t(0) ^ t(1));
    const std::uint64_t b = Opaque(t(2) ^ t(3));
    const std::uint64_t c = Opaque(t(4) ^ t(5));
    const std::uint64_t d = Opaque(t(6) ^ t(7));
    return Opaque(a ^ b) ^ Opaque(c ^ d);
}

} // namespace

void DesCfbEncryptChain(std::uint8_t *output, const std::uint8_t *input, std::size_t blocks,
                        std::uint8_t keystream[8], const SubkeyTable *table) {
    if (blocks == 0) {
        return;
    }
    // u: IP of the current keystream block, its halves packed.
    std::uint32_t words[2];
    std::uint32_t kl;
    std::uint32_t kr;
    LoadBlock(words, keystream);
    InitialPermutation(kl, kr, words);
    std::uint64_t ul = Pack(kl);
    std::uint64_t ur = Pack(kr);
    for (std::size_t j = 0; j < blocks; ++j, input += 8, output += 8) {
        std::uint32_t pl;
        std::uint32_t pr;
        LoadBlock(words, input);
        InitialPermutation(pl, pr, words);
        // IP of this ciphertext block; packing is linear, so it commutes with
        // the XOR and the plaintext can be packed off the serial path.
        std::uint64_t l = Pack(pl) ^ ul;
        std::uint64_t r = Pack(pr) ^ ur;
        // FinalPermutation takes L16 and R16 and exchanges them; this block's
        // halves are in order, so they go in the other way round.
        FinalPermutation(words, Unpack(r), Unpack(l));
        StoreBlock(output, words);
        // Subkeys straight from the table: they stay in the first-level
        // cache, and a copy would only be one more secret to wipe.
        for (int e = 15; e > 0; e -= 2) {
            l ^= F(r ^ Subkey(table, e));
            r ^= F(l ^ Subkey(table, e - 1));
        }
        // After an even number of rounds in place, r is R16 and l is L16; the
        // block before IP^-1 is R16 L16, and that is IP of the next keystream.
        ul = r;
        ur = l;
    }
    FinalPermutation(words, Unpack(ur), Unpack(ul)); // in order, as above
    StoreBlock(keystream, words);
}

} // namespace noc
