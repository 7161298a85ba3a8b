// DesCfbEncryptChain: the serial CFB-64 encryption, kept in the IP domain.
#include <array>

#include "des_bitslice_tables.h"
#include "nocturo/des_fast.h"
#include "nocturo/wipe.h"

namespace noc {
namespace {

using fastdes::kP;
using fastdes::SboxLookup;

// The round tables of the table-driven round (SP: S-box then P, in the
// standard bit order of a half, bit 1 at bit 31), indexed by a whole byte of
// the rotated half: the two top bits belong to other S-boxes, so every entry
// is repeated four times. That keeps the mask off the serial path; 8 KB in
// all still sits in the first-level cache.
constexpr std::uint32_t SpEntry(int s, unsigned x) {
    const unsigned v = SboxLookup(s, x & 63u);
    std::uint32_t word = 0;
    for (int i = 1; i <= 32; ++i) {
        const int q = kP[i - 1]; // f bit i is S-box output bit q
        if ((q - 1) / 4 == s && ((v >> (3 - (q - 1) % 4)) & 1u) != 0) {
            word |= std::uint32_t{1} << (32 - i);
        }
    }
    return word;
}

constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeSp() {
    std::array<std::array<std::uint32_t, 256>, 8> sp{};
    for (int s = 0; s < 8; ++s) {
        for (unsigned x = 0; x < 256; ++x) {
            sp[static_cast<std::size_t>(s)][x] = SpEntry(s, x);
        }
    }
    return sp;
}

constexpr auto kSp = MakeSp();
static_assert(kSp[0][0] == 0x00808200 && kSp[1][0] == 0x40084010 && kSp[2][0] == 0x00000104 &&
              kSp[3][0] == 0x80401000 && kSp[4][0] == 0x00000080 && kSp[5][0] == 0x10000008 &&
              kSp[6][0] == 0x00100000 && kSp[7][0] == 0x08000820);

constexpr std::uint32_t Rotl(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

inline std::uint32_t Load32(const std::uint8_t *p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}

inline void Store32(std::uint8_t *p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// IP and IP^-1 of FIPS 46-3 on the big-endian halves of a block, as five
// swaps of bit groups between the words (Outerbridge's sequence).
inline void SwapMove(std::uint32_t &a, std::uint32_t &b, int shift, std::uint32_t mask) {
    const std::uint32_t t = ((a >> shift) ^ b) & mask;
    b ^= t;
    a ^= t << shift;
}

inline void InitialPermutation(std::uint32_t &l, std::uint32_t &r) {
    SwapMove(l, r, 4, 0x0F0F0F0F);
    SwapMove(l, r, 16, 0x0000FFFF);
    SwapMove(r, l, 2, 0x33333333);
    SwapMove(r, l, 8, 0x00FF00FF);
    SwapMove(l, r, 1, 0x55555555);
}

inline void FinalPermutation(std::uint32_t &l, std::uint32_t &r) {
    SwapMove(l, r, 1, 0x55555555);
    SwapMove(r, l, 8, 0x00FF00FF);
    SwapMove(r, l, 2, 0x33333333);
    SwapMove(l, r, 16, 0x0000FFFF);
    SwapMove(l, r, 4, 0x0F0F0F0F);
}

// f of FIPS 46-3, with the subkey in the packed layout of des.h. The lookups
// are joined as a tree so that only three ORs follow the last load.
inline std::uint32_t F(std::uint32_t r, std::uint32_t k0, std::uint32_t k1) {
    const std::uint32_t a = Rotl(r, 5) ^ k0;
    const std::uint32_t b = Rotl(r, 1) ^ k1;
    const std::uint32_t x =
        (kSp[0][a & 0xFF] | kSp[6][(a >> 8) & 0xFF]) | (kSp[4][(a >> 16) & 0xFF] | kSp[2][a >> 24]);
    const std::uint32_t y =
        (kSp[7][b & 0xFF] | kSp[5][(b >> 8) & 0xFF]) | (kSp[3][(b >> 16) & 0xFF] | kSp[1][b >> 24]);
    return x | y;
}

} // namespace

void DesCfbEncryptChain(std::uint8_t *output, const std::uint8_t *input, std::size_t blocks,
                        std::uint8_t keystream[8], const SubkeyTable *table) {
    if (blocks == 0) {
        return;
    }
    // Subkeys in round order, in locals the compiler can keep close.
    std::uint32_t k[16][2];
    for (int round = 0; round < 16; ++round) {
        k[round][0] = table->entry[15 - round].word[0];
        k[round][1] = table->entry[15 - round].word[1];
    }
    std::uint32_t ul = Load32(keystream);
    std::uint32_t ur = Load32(keystream + 4);
    InitialPermutation(ul, ur);
    for (std::size_t j = 0; j < blocks; ++j, input += 8, output += 8) {
        std::uint32_t l = Load32(input);
        std::uint32_t r = Load32(input + 4);
        InitialPermutation(l, r);
        l ^= ul; // IP of this ciphertext block
        r ^= ur;
        std::uint32_t cl = l;
        std::uint32_t cr = r;
        FinalPermutation(cl, cr);
        Store32(output, cl);
        Store32(output + 4, cr);
        for (int round = 0; round < 16; round += 2) {
            l ^= F(r, k[round][0], k[round][1]);
            r ^= F(l, k[round + 1][0], k[round + 1][1]);
        }
        // After an even number of rounds in place, r is R16 and l is L16; the
        // block before IP^-1 is R16 L16, and that is IP of the next keystream.
        ul = r;
        ur = l;
    }
    FinalPermutation(ul, ur);
    Store32(keystream, ul);
    Store32(keystream + 4, ur);
    SecureWipe(k, sizeof k);
}

} // namespace noc
