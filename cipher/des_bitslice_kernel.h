// SPDX-License-Identifier: MIT
// The bitsliced DES kernel, written once over a lane type V and compiled once
// per instruction set (des_bitslice.cpp: uint64_t; des_bitslice_sse2.cpp:
// 128-bit vectors; des_bitslice_avx2.cpp: 256-bit vectors, and 128-bit ones
// in VEX encoding).
//
// Everything that depends on V sits in an anonymous namespace, so each source
// file keeps its own copy. With ordinary inline linkage the linker would keep
// one instantiation for all files, possibly one compiled for AVX2, and the
// portable path would then fault on a processor without it.
//
// Layout. A batch of 8 * sizeof(V) blocks is loaded as 64 rows of sizeof(V)
// bytes: row k holds blocks n*k .. n*k + n - 1, with n = sizeof(V) / 8, each
// as a little-endian 64-bit element. Transposing each 64x64 bit matrix (one
// per element) leaves plane p holding bit p of every block's element, i.e.
// one FIPS block bit across all blocks. IP and IP^-1 are then just a choice of
// which plane feeds which half bit: they cost nothing. The vector paths load
// and transpose their own way (BatchIo), with blocks on other lanes but the
// same planes.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "des_bitslice_sboxes.h"
#include "des_bitslice_tables.h"
#include "nocturo/des.h"
#include "nocturo/wipe.h"

namespace noc::fastdes {

// Per instruction set entry points (the AVX2 and SSE2 ones exist on x86-64
// only).
void EncryptBlocksPortable(std::uint8_t *out, const std::uint8_t *in, std::size_t count,
                           const SubkeyTable *table);
void EncryptBlocksSse2(std::uint8_t *out, const std::uint8_t *in, std::size_t count,
                       const SubkeyTable *table);
void EncryptBlocksAvx2(std::uint8_t *out, const std::uint8_t *in, std::size_t count,
                       const SubkeyTable *table);
void SBoxTablePortable(int sbox, std::uint8_t out[64]);
void SBoxTableSse2(int sbox, std::uint8_t out[64]);
void SBoxTableAvx2(int sbox, std::uint8_t out[64]);

namespace {

// Plane holding FIPS block bit n (1..64) after the transposition: byte
// (n - 1) / 8 of the block, most significant bit first, in a little-endian
// element.
constexpr int Plane(int n) {
    return 8 * ((n - 1) / 8) + 7 - (n - 1) % 8;
}

// For S-box output bit q (1..32), the f output bit (1..32) that P sends it to.
constexpr std::array<int, 33> InverseP() {
    std::array<int, 33> inv{};
    for (int i = 0; i < 32; ++i) {
        inv[kP[i]] = i + 1;
    }
    return inv;
}
inline constexpr std::array<int, 33> kPinv = InverseP();

// Plane of bit i (0..31) of half h after IP: half 0 is L0, half 1 is R0. The
// rounds run in place on the planes, so a half never moves.
constexpr std::array<std::array<int, 32>, 2> Halves() {
    std::array<std::array<int, 32>, 2> h{};
    for (int i = 0; i < 32; ++i) {
        h[0][static_cast<std::size_t>(i)] = Plane(kIp[i]);
        h[1][static_cast<std::size_t>(i)] = Plane(kIp[32 + i]);
    }
    return h;
}
inline constexpr std::array<std::array<int, 32>, 2> kHalf = Halves();

// Where input k of S-box s sits in a SubkeyTable entry (the packed layout of
// des.h): word s % 2, bit 8 * kGroupByte[s] + 5 - k.
inline constexpr int kGroupByte[8] = {0, 3, 3, 2, 2, 1, 1, 0};
constexpr int KeyBit(int s, int k) {
    return 8 * kGroupByte[s] + 5 - k;
}

// Lane operations for one V. The generic one is the portable 64-lane path.
template <class V> struct Lanes {
    static constexpr bool kCallSBoxes = false; // see SBoxOutOfLine
    static V Load(const std::uint8_t *p) {
        V v = 0;
        for (int i = 7; i >= 0; --i) {
            v = (v << 8) | p[i];
        }
        return v;
    }
    static void Store(std::uint8_t *p, V v) {
        for (int i = 0; i < 8; ++i) {
            p[i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    }
    // All ones when bit B of w is set, else all zeros.
    template <int B> static V Bit(std::uint32_t w) {
        return static_cast<V>(
            static_cast<std::int64_t>(static_cast<std::int32_t>(w << (31 - B)) >> 31));
    }
    static V Splat(std::uint64_t c) { return c; }
    static bool Any(V v) { return v != 0; } // some bit set
    template <int N> static V Shl(V v) { return v << N; }
    template <int N> static V Shr(V v) { return v >> N; }
};

// Round keys read bit by bit from the caller's table as the kernel needs
// them: nothing to build, nothing to wipe. Best where turning a bit into a
// lane mask is cheap (the portable path: two shifts).
template <class V> struct TableKeys {
    const SubkeyTable *table;
    template <int S, int K> V Bit(int round) const {
        return Lanes<V>::template Bit<KeyBit(S, K)>(table->entry[15 - round].word[S % 2]);
    }
};

// Round keys as one 32-bit mask per bit, all zeros or all ones, made once
// per call: a vector path then fetches each with one broadcast load instead
// of moving it from a general register and spreading it. Within a round the
// 24 bits of word 0 come first, then those of word 1, each in S-box order,
// so that making them takes no shuffles.
inline constexpr std::size_t kMasks = 16 * 48;
constexpr int MaskIndex(int s, int k) {
    return 24 * (s % 2) + 6 * (s / 2) + k;
}

template <class V> struct MaskKeys {
    const std::uint32_t *masks;
    template <int S, int K> V Bit(int round) const {
        return Lanes<V>::Broadcast(masks + 48 * round + MaskIndex(S, K));
    }
};

// The one bit of its word that mask i (0..47) of a round tests.
constexpr std::array<std::uint32_t, 48> MaskBits() {
    std::array<std::uint32_t, 48> bits{};
    for (int s = 0; s < 8; ++s) {
        for (int k = 0; k < 6; ++k) {
            bits[static_cast<std::size_t>(MaskIndex(s, k))] = std::uint32_t{1} << KeyBit(s, k);
        }
    }
    return bits;
}
alignas(32) inline constexpr std::array<std::uint32_t, 48> kMaskBits = MaskBits();

// Makes the masks MaskKeys reads: each word of a subkey entry is spread over
// a vector and compared with the bits its masks test. Words is a vector type
// of 32-bit lanes (the compiler's, so one loop serves every width; == on it
// is one pcmpeqd). It comes from the caller because GCC drops a vector_size
// that depends on a template argument.
template <class Words> void ExpandMasks(std::uint32_t masks[kMasks], const SubkeyTable *table) {
    constexpr int kWords = static_cast<int>(sizeof(Words) / sizeof(std::uint32_t));
    static_assert(24 % kWords == 0, "a word's 24 masks fill whole vectors");
    for (int round = 0; round < 16; ++round) {
        const SubkeyEntry &e = table->entry[15 - round];
        for (int w = 0; w < 2; ++w) {
            const Words word = Words{} + e.word[w]; // the scalar goes to every lane
            for (int j = 24 * w; j < 24 * w + 24; j += kWords) {
                Words bits;
                std::memcpy(&bits, kMaskBits.data() + j, sizeof bits);
                const Words set = std::bit_cast<Words>((word & bits) == bits);
                std::memcpy(masks + 48 * round + j, &set, sizeof set);
            }
        }
    }
}

// Exchanges the bits of lo selected by m << J with the bits of hi selected
// by m: one stage of the transposition for one pair of rows.
template <int J, class V> inline void SwapMove(V &lo, V &hi, V m) {
    using L = Lanes<V>;
    const V t = (L::template Shr<J>(lo) ^ hi) & m;
    hi ^= t;
    lo ^= L::template Shl<J>(t);
}

// Stages 4J, 2J and J of the transposition on eight rows in registers
// (always inlined: called, they would have to go through memory).
template <int J, class V>
[[gnu::always_inline]] inline void ThreeStagesOn(V &r0, V &r1, V &r2, V &r3, V &r4, V &r5, V &r6,
                                                 V &r7, V hiMask, V midMask, V loMask) {
    SwapMove<4 * J>(r0, r4, hiMask);
    SwapMove<4 * J>(r1, r5, hiMask);
    SwapMove<4 * J>(r2, r6, hiMask);
    SwapMove<4 * J>(r3, r7, hiMask);
    SwapMove<2 * J>(r0, r2, midMask);
    SwapMove<2 * J>(r1, r3, midMask);
    SwapMove<2 * J>(r4, r6, midMask);
    SwapMove<2 * J>(r5, r7, midMask);
    SwapMove<J>(r0, r1, loMask);
    SwapMove<J>(r2, r3, loMask);
    SwapMove<J>(r4, r5, loMask);
    SwapMove<J>(r6, r7, loMask);
}

// The same on the eight rows a[0], a[step], ..., a[7 * step], kept in
// registers (written out: a loop here would leave them in memory). With
// TradeHalves, rows 2i and 2i + 1 are read the other way round (see
// EncryptBatch).
template <int J, bool TradeHalves = false, class V>
inline void ThreeStages(V *a, int step, V hiMask, V midMask, V loMask) {
    constexpr int f = TradeHalves ? 1 : 0;
    V r0 = a[f * step], r1 = a[(1 ^ f) * step], r2 = a[(2 ^ f) * step], r3 = a[(3 ^ f) * step];
    V r4 = a[(4 ^ f) * step], r5 = a[(5 ^ f) * step], r6 = a[(6 ^ f) * step];
    V r7 = a[(7 ^ f) * step];
    ThreeStagesOn<J>(r0, r1, r2, r3, r4, r5, r6, r7, hiMask, midMask, loMask);
    a[0] = r0, a[step] = r1, a[2 * step] = r2, a[3 * step] = r3;
    a[4 * step] = r4, a[5 * step] = r5, a[6 * step] = r6, a[7 * step] = r7;
}

// Stages 4, 2 and 1 of the transposition below: within each byte, across
// the eight rows 8b .. 8b + 7 for each b. With TradeHalves, rows 2i and 2i + 1
// trade places first.
template <bool TradeHalves = false, class V> inline void BitsWithinBytes(V *a) {
    using L = Lanes<V>;
    const V m4 = L::Splat(0x0F0F0F0F0F0F0F0Fu);
    const V m2 = L::Splat(0x3333333333333333u);
    const V m1 = L::Splat(0x5555555555555555u);
    for (int g = 0; g < 64; g += 8) {
        ThreeStages<1, TradeHalves>(a + g, 1, m4, m2, m1);
    }
}

// In-place transposition of the 64x64 bit matrix in each 64-bit element:
// afterwards bit c of row k is what bit k of row c was. Stage J swaps the
// off-diagonal J x J blocks, i.e. exchanges bit J of the row number with bit
// J of the column number; the six stages touch different bits, so they
// commute. That lets them run as two passes of three, each on eight rows held
// in registers (stages 32, 16, 8 on rows k, k+8, ..., k+56; then 4, 2, 1 on
// eight consecutive rows), instead of six passes through memory. With
// TradeHalves, rows 2i and 2i + 1 trade places first: the stages of the
// first pass leave bit 0 of the row number alone, so the second pass can do
// it as it loads its rows.
template <bool TradeHalves = false, class V> inline void Transpose(V *a) {
    using L = Lanes<V>;
    const V m32 = L::Splat(0x00000000FFFFFFFFu);
    const V m16 = L::Splat(0x0000FFFF0000FFFFu);
    const V m8 = L::Splat(0x00FF00FF00FF00FFu);
    for (int k = 0; k < 8; ++k) {
        ThreeStages<8>(a + k, 8, m32, m16, m8);
    }
    BitsWithinBytes<TradeHalves>(a);
}

template <int S, class V>
inline void SBox(V a1, V a2, V a3, V a4, V a5, V a6, V &o1, V &o2, V &o3, V &o4) {
    if constexpr (S == 0) {
        SBox1(a1, a2, a3, a4, a5, a6, o1, o2, o3, o4);
    } else if constexpr (S == 1) {
        SBox2(a1, a2, a3, a4, a5, a6, o1, o2, o3, o4);
    } else if constexpr (S == 2) {
        SBox3(a1, a2, a3, a4, a5, a6, o1, o2, o3, o4);
    } else if constexpr (S == 3) {
        SBox4(a1, a2, a3, a4, a5, a6, o1, o2, o3, o4);
    } else if constexpr (S == 4) {
        SBox5(a1, a2, a3, a4, a5, a6, o1, o2, o3, o4);
    } else if constexpr (S == 5) {
        SBox6(a1, a2, a3, a4, a5, a6, o1, o2, o3, o4);
    } else if constexpr (S == 6) {
        SBox7(a1, a2, a3, a4, a5, a6, o1, o2, o3, o4);
    } else {
        SBox8(a1, a2, a3, a4, a5, a6, o1, o2, o3, o4);
    }
}

// The same circuit, never inlined. Compiled on its own, a circuit keeps its
// inputs and temporaries in the 16 vector registers; inlined among the other
// S-boxes of a round, GCC interleaves them and spills planes and temporaries
// to the stack. Out of line measured faster on both vector paths and slower
// on the portable one (Lanes<V>::kCallSBoxes).
template <int S, class V>
[[gnu::noinline]] void SBoxOutOfLine(V a1, V a2, V a3, V a4, V a5, V a6, V &o1, V &o2, V &o3,
                                     V &o4) {
    SBox<S>(a1, a2, a3, a4, a5, a6, o1, o2, o3, o4);
}

// Half H ^= f(other half, subkey): E is a choice of planes, P a choice of
// targets.
template <class V, int H, int S, class Keys>
inline void SBoxStep(V *x, const Keys &keys, int round) {
    constexpr const auto &src = kHalf[static_cast<std::size_t>(1 - H)];
    constexpr const auto &dst = kHalf[static_cast<std::size_t>(H)];
    auto in = [&]<int K>() {
        return x[src[ExpansionSource(S, K) - 1]] ^ keys.template Bit<S, K>(round);
    };
    const V a1 = in.template operator()<0>(), a2 = in.template operator()<1>();
    const V a3 = in.template operator()<2>(), a4 = in.template operator()<3>();
    const V a5 = in.template operator()<4>(), a6 = in.template operator()<5>();
    V &o1 = x[dst[kPinv[4 * S + 1] - 1]], &o2 = x[dst[kPinv[4 * S + 2] - 1]];
    V &o3 = x[dst[kPinv[4 * S + 3] - 1]], &o4 = x[dst[kPinv[4 * S + 4] - 1]];
    if constexpr (Lanes<V>::kCallSBoxes) {
        SBoxOutOfLine<S>(a1, a2, a3, a4, a5, a6, o1, o2, o3, o4);
    } else {
        SBox<S>(a1, a2, a3, a4, a5, a6, o1, o2, o3, o4);
    }
}

template <class V, int H, class Keys, std::size_t... S>
inline void Feistel(V *x, const Keys &keys, int round, std::index_sequence<S...>) {
    (SBoxStep<V, H, static_cast<int>(S)>(x, keys, round), ...);
}

// Rows of blocks in, planes out, and back; Out first trades the halves (see
// EncryptBatch). An instruction set may do this its own way
// (des_bitslice_avx2.cpp does).
template <class V> struct BatchIo {
    static void In(V *x, const std::uint8_t *in) {
        for (std::size_t k = 0; k < 64; ++k) {
            x[k] = Lanes<V>::Load(in + sizeof(V) * k);
        }
        Transpose(x);
    }
    static void Out(std::uint8_t *out, V *x) {
        Transpose<true>(x);
        for (std::size_t k = 0; k < 64; ++k) {
            Lanes<V>::Store(out + sizeof(V) * k, x[k]);
        }
    }
};

// Bit i of L0 and bit i of R0 sit on planes p and p ^ 1 (IP takes the even
// FIPS bits of each byte into L0 and the odd ones into R0, in the same
// order).
constexpr bool HalvesOnNeighbourPlanes() {
    for (std::size_t i = 0; i < 32; ++i) {
        if (kHalf[1][i] != (kHalf[0][i] ^ 1)) {
            return false;
        }
    }
    return true;
}
static_assert(HalvesOnNeighbourPlanes());

// DES of the 8 * sizeof(V) blocks at in into out (out may be in); x is the
// working storage of 64 planes.
template <class V, class Keys>
inline void EncryptBatch(V *x, std::uint8_t *out, const std::uint8_t *in, const Keys &keys) {
    BatchIo<V>::In(x, in);
    for (int round = 0; round < 16; round += 2) {
        Feistel<V, 0>(x, keys, round, std::make_index_sequence<8>{});
        Feistel<V, 1>(x, keys, round + 1, std::make_index_sequence<8>{});
    }
    // After an even number of rounds in place, half 0 holds L16 and half 1
    // R16. The block before IP^-1 is R16 L16, so the halves must trade
    // places: as they sit on neighbouring planes, Out does that while it
    // loads the planes, instead of a pass of its own through them here.
    BatchIo<V>::Out(out, x);
}

// Zeros n lanes: a batch's planes hold key-dependent state.
template <class V> inline void WipeLanes(V *p, std::size_t n) {
    SecureWipe(p, n * sizeof(V));
}

// Whole batches straight from the caller's buffers, a short last one through
// a zero-padded copy; then the planes (and the copy, if used) are wiped.
template <class V, class Keys>
inline void EncryptBlocksWith(std::uint8_t *out, const std::uint8_t *in, std::size_t count,
                              const Keys &keys) {
    constexpr std::size_t per = 8 * sizeof(V);
    V x[64];
    for (; count >= per; count -= per, in += 8 * per, out += 8 * per) {
        EncryptBatch(x, out, in, keys);
    }
    if (count != 0) {
        V pad[64] = {};
        std::memcpy(pad, in, 8 * count);
        EncryptBatch(x, reinterpret_cast<std::uint8_t *>(pad),
                     reinterpret_cast<const std::uint8_t *>(pad), keys);
        std::memcpy(out, pad, 8 * count);
        WipeLanes(pad, 64);
    }
    WipeLanes(x, 64);
}

// The circuit of S-box s on all 64 inputs: input x in lane x of every 64-bit
// element. out[x] is the output, or 0xFF when the elements disagree.
template <class V> inline void SBoxTableWith(int s, std::uint8_t out[64]) {
    using L = Lanes<V>;
    V a[6];
    for (int k = 0; k < 6; ++k) {
        std::uint64_t t = 0;
        for (unsigned x = 0; x < 64; ++x) {
            t |= std::uint64_t{(x >> (5 - k)) & 1u} << x;
        }
        a[k] = L::Splat(t);
    }
    V o[4] = {L::Splat(0), L::Splat(0), L::Splat(0), L::Splat(0)};
    auto run = [&]<int S>() {
        SBox<S>(a[0], a[1], a[2], a[3], a[4], a[5], o[0], o[1], o[2], o[3]);
    };
    switch (s) {
    case 0:
        run.template operator()<0>();
        break;
    case 1:
        run.template operator()<1>();
        break;
    case 2:
        run.template operator()<2>();
        break;
    case 3:
        run.template operator()<3>();
        break;
    case 4:
        run.template operator()<4>();
        break;
    case 5:
        run.template operator()<5>();
        break;
    case 6:
        run.template operator()<6>();
        break;
    default:
        run.template operator()<7>();
        break;
    }
    std::uint8_t planes[4][sizeof(V)];
    for (int j = 0; j < 4; ++j) {
        L::Store(planes[j], o[j]);
    }
    for (unsigned x = 0; x < 64; ++x) {
        unsigned value = 0;
        bool same = true;
        for (std::size_t e = 0; e < sizeof(V) / 8; ++e) {
            unsigned v = 0;
            for (int j = 0; j < 4; ++j) {
                const std::uint64_t w = Lanes<std::uint64_t>::Load(planes[j] + 8 * e);
                v = (v << 1) | static_cast<unsigned>((w >> x) & 1u);
            }
            if (e == 0) {
                value = v;
            } else if (v != value) {
                same = false;
            }
        }
        out[x] = same ? static_cast<std::uint8_t>(value) : 0xFF;
    }
}

} // namespace
} // namespace noc::fastdes
