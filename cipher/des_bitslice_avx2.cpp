// SPDX-License-Identifier: MIT
// The 256-lane bitsliced path, for processors with AVX2 (built with -mavx2 and
// only called after the run-time check). A short last part of up to 128
// blocks goes through the 128-lane kernel instead, which here compiles to
// three-operand VEX code: never slower than a padded wide batch, and twice as
// fast on processors that split 256-bit operations in two. That one's
// transposition still uses the 256-bit registers (BatchIo below); 128 blocks
// is what one 1024-byte piece of a file holds. The key search runs here too.
#if defined(__x86_64__)

#include <immintrin.h>

#include "des_bitslice_x86.h"
#include "des_search_kernel.h"

namespace noc::fastdes {
namespace {

using V256 = long long __attribute__((vector_size(32)));
using Words256 = std::uint32_t __attribute__((vector_size(32))); // for ExpandMasks

template <> struct Lanes<V256> {
    static constexpr bool kCallSBoxes = true;
    static V256 Load(const std::uint8_t *p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    }
    static void Store(std::uint8_t *p, V256 v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
    }
    static V256 Broadcast(const std::uint32_t *p) {
        return _mm256_set1_epi32(static_cast<int>(*p));
    }
    static V256 Splat(std::uint64_t c) { return _mm256_set1_epi64x(static_cast<long long>(c)); }
    static bool Any(V256 v) { return _mm256_testz_si256(v, v) == 0; }
    template <int N> static V256 Shl(V256 v) { return _mm256_slli_epi64(v, N); }
    template <int N> static V256 Shr(V256 v) { return _mm256_srli_epi64(v, N); }
};

// The 256-lane batch moves whole bytes with shuffles, which cost one
// instruction per register, and leaves only the three bit stages within a
// byte to SwapMove. Three steps, each its own inverse except the first:
//   1. in each 128-bit half of a row (two blocks), byte b of both blocks side
//      by side as 16-bit word b (kPairBytes; kSplitBytes undoes it);
//   2. across eight rows, the 8x8 transposition of those words within each
//      128-bit half (TransposeWords8), so that row w of the result holds byte
//      w of the rows' 32 blocks;
//   3. across the eight registers holding byte b, the 8x8 transposition of
//      bits within each byte (BitsWithinBytes), which gives planes 8b .. 8b + 7.
// A block's lane then is (its group of eight rows, its byte in step 3's
// registers), the same on every plane; Out runs the steps backwards.
// vpshufb indices, per 128-bit half: destination byte 2b + j comes from
// source byte 8j + b, and back.
alignas(32) constexpr std::uint8_t kPairBytes[32] = {0,  8,  1,  9,  2,  10, 3, 11, 4, 12, 5,
                                                     13, 6,  14, 7,  15, 0,  8, 1,  9, 2,  10,
                                                     3,  11, 4,  12, 5,  13, 6, 14, 7, 15};
alignas(32) constexpr std::uint8_t kSplitBytes[32] = {0,  2,  4,  6,  8,  10, 12, 14, 1,  3, 5,
                                                      7,  9,  11, 13, 15, 0,  2,  4,  6,  8, 10,
                                                      12, 14, 1,  3,  5,  7,  9,  11, 13, 15};

// Afterwards 16-bit word w of rj is what word j of rw was, in each 128-bit
// half: three rounds of interleaving, of words, then pairs, then quadruples.
// Written out so that the rows stay in registers.
inline void TransposeWords8(__m256i &r0, __m256i &r1, __m256i &r2, __m256i &r3, __m256i &r4,
                            __m256i &r5, __m256i &r6, __m256i &r7) {
    const __m256i a0 = _mm256_unpacklo_epi16(r0, r1), a1 = _mm256_unpackhi_epi16(r0, r1);
    const __m256i a2 = _mm256_unpacklo_epi16(r2, r3), a3 = _mm256_unpackhi_epi16(r2, r3);
    const __m256i a4 = _mm256_unpacklo_epi16(r4, r5), a5 = _mm256_unpackhi_epi16(r4, r5);
    const __m256i a6 = _mm256_unpacklo_epi16(r6, r7), a7 = _mm256_unpackhi_epi16(r6, r7);
    const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
    const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
    const __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
    const __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
    r0 = _mm256_unpacklo_epi64(b0, b4), r1 = _mm256_unpackhi_epi64(b0, b4);
    r2 = _mm256_unpacklo_epi64(b1, b5), r3 = _mm256_unpackhi_epi64(b1, b5);
    r4 = _mm256_unpacklo_epi64(b2, b6), r5 = _mm256_unpackhi_epi64(b2, b6);
    r6 = _mm256_unpacklo_epi64(b3, b7), r7 = _mm256_unpackhi_epi64(b3, b7);
}

// Steps 1 and 2 for the eight rows of 32 bytes at rows: word register j of
// the result goes to to[Stride * j + g].
template <int Stride>
[[gnu::always_inline]] inline void WordsFromRows(V256 *to, const std::uint8_t *rows, int g,
                                                 __m256i pair) {
    auto row = [&](int j) { return _mm256_shuffle_epi8(Lanes<V256>::Load(rows + 32 * j), pair); };
    __m256i r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    __m256i r4 = row(4), r5 = row(5), r6 = row(6), r7 = row(7);
    TransposeWords8(r0, r1, r2, r3, r4, r5, r6, r7);
    to[g] = r0, to[Stride + g] = r1, to[2 * Stride + g] = r2, to[3 * Stride + g] = r3;
    to[4 * Stride + g] = r4, to[5 * Stride + g] = r5, to[6 * Stride + g] = r6;
    to[7 * Stride + g] = r7;
}

// Its inverse: the rows at rows from from[Stride * j + g].
template <int Stride>
[[gnu::always_inline]] inline void RowsFromWords(std::uint8_t *rows, const V256 *from, int g,
                                                 __m256i split) {
    __m256i r0 = from[g], r1 = from[Stride + g], r2 = from[2 * Stride + g];
    __m256i r3 = from[3 * Stride + g], r4 = from[4 * Stride + g], r5 = from[5 * Stride + g];
    __m256i r6 = from[6 * Stride + g], r7 = from[7 * Stride + g];
    TransposeWords8(r0, r1, r2, r3, r4, r5, r6, r7);
    auto row = [&](int j, __m256i r) {
        Lanes<V256>::Store(rows + 32 * j, _mm256_shuffle_epi8(r, split));
    };
    row(0, r0), row(1, r1), row(2, r2), row(3, r3);
    row(4, r4), row(5, r5), row(6, r6), row(7, r7);
}

template <> struct BatchIo<V256> {
    static void In(V256 *x, const std::uint8_t *in) {
        const __m256i pair = _mm256_load_si256(reinterpret_cast<const __m256i *>(kPairBytes));
        for (int g = 0; g < 8; ++g)
            WordsFromRows<8>(x, in + 256 * g, g, pair);
        BitsWithinBytes(x);
    }
    static void Out(std::uint8_t *out, V256 *x) {
        BitsWithinBytes<true>(x);
        const __m256i split = _mm256_load_si256(reinterpret_cast<const __m256i *>(kSplitBytes));
        for (int g = 0; g < 8; ++g)
            RowsFromWords<8>(out + 256 * g, x, g, split);
    }
};

// The 128-lane batch, in 256-bit registers all the same: steps 1 and 2 as
// above, four registers of rows at a time, leave byte b of the 128 blocks in
// four registers t[4b .. 4b + 3], whose eight 128-bit halves are the eight
// rows of step 3. Step 3 then runs on whole registers holding a row for byte
// b in the lower half and the same row for byte b + 4 in the upper one
// (vperm2i128 pairs them), which yields planes 8b + i and 8(b + 4) + i side
// by side.
template <> struct BatchIo<V128> {
    static void In(V128 *x, const std::uint8_t *in) {
        V256 t[32];
        const __m256i pair = _mm256_load_si256(reinterpret_cast<const __m256i *>(kPairBytes));
        for (int g = 0; g < 4; ++g)
            WordsFromRows<4>(t, in + 256 * g, g, pair);
        const V256 m4 = Lanes<V256>::Splat(0x0F0F0F0F0F0F0F0Fu);
        const V256 m2 = Lanes<V256>::Splat(0x3333333333333333u);
        const V256 m1 = Lanes<V256>::Splat(0x5555555555555555u);
        for (int b = 0; b < 4; ++b) {
            const V256 *lo = t + 4 * b, *hi = t + 4 * (b + 4);
            // Row 2g + h: half h of group g's register.
            V256 r0 = _mm256_permute2x128_si256(lo[0], hi[0], 0x20);
            V256 r1 = _mm256_permute2x128_si256(lo[0], hi[0], 0x31);
            V256 r2 = _mm256_permute2x128_si256(lo[1], hi[1], 0x20);
            V256 r3 = _mm256_permute2x128_si256(lo[1], hi[1], 0x31);
            V256 r4 = _mm256_permute2x128_si256(lo[2], hi[2], 0x20);
            V256 r5 = _mm256_permute2x128_si256(lo[2], hi[2], 0x31);
            V256 r6 = _mm256_permute2x128_si256(lo[3], hi[3], 0x20);
            V256 r7 = _mm256_permute2x128_si256(lo[3], hi[3], 0x31);
            ThreeStagesOn<1>(r0, r1, r2, r3, r4, r5, r6, r7, m4, m2, m1);
            auto planes = [&](int i, V256 r) {
                x[8 * b + i] = _mm256_castsi256_si128(r);
                x[8 * (b + 4) + i] = _mm256_extracti128_si256(r, 1);
            };
            planes(0, r0), planes(1, r1), planes(2, r2), planes(3, r3);
            planes(4, r4), planes(5, r5), planes(6, r6), planes(7, r7);
        }
        WipeLanes(t, 32);
    }
    static void Out(std::uint8_t *out, V128 *x) {
        V256 t[32];
        const V256 m4 = Lanes<V256>::Splat(0x0F0F0F0F0F0F0F0Fu);
        const V256 m2 = Lanes<V256>::Splat(0x3333333333333333u);
        const V256 m1 = Lanes<V256>::Splat(0x5555555555555555u);
        for (int b = 0; b < 4; ++b) {
            // Row i from planes 8b + i and 8(b + 4) + i, each read from its
            // neighbour: the halves trade places (see EncryptBatch).
            auto row = [&](int i) {
                return _mm256_inserti128_si256(_mm256_castsi128_si256(x[8 * b + (i ^ 1)]),
                                               x[8 * (b + 4) + (i ^ 1)], 1);
            };
            V256 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
            V256 r4 = row(4), r5 = row(5), r6 = row(6), r7 = row(7);
            ThreeStagesOn<1>(r0, r1, r2, r3, r4, r5, r6, r7, m4, m2, m1);
            V256 *lo = t + 4 * b, *hi = t + 4 * (b + 4);
            lo[0] = _mm256_permute2x128_si256(r0, r1, 0x20);
            hi[0] = _mm256_permute2x128_si256(r0, r1, 0x31);
            lo[1] = _mm256_permute2x128_si256(r2, r3, 0x20);
            hi[1] = _mm256_permute2x128_si256(r2, r3, 0x31);
            lo[2] = _mm256_permute2x128_si256(r4, r5, 0x20);
            hi[2] = _mm256_permute2x128_si256(r4, r5, 0x31);
            lo[3] = _mm256_permute2x128_si256(r6, r7, 0x20);
            hi[3] = _mm256_permute2x128_si256(r6, r7, 0x31);
        }
        const __m256i split = _mm256_load_si256(reinterpret_cast<const __m256i *>(kSplitBytes));
        for (int g = 0; g < 4; ++g)
            RowsFromWords<4>(out + 256 * g, t, g, split);
        WipeLanes(t, 32);
    }
};

} // namespace

void EncryptBlocksAvx2(std::uint8_t *out, const std::uint8_t *in, std::size_t count,
                       const SubkeyTable *table) {
    const std::size_t rest = count % 256;
    const std::size_t wide = rest > 128 ? count : count - rest;
    alignas(32) std::uint32_t masks[kMasks];
    ExpandMasks<Words256>(masks, table);
    if (wide != 0) {
        EncryptBlocksWith<V256>(out, in, wide, MaskKeys<V256>{masks});
    }
    if (wide != count) {
        EncryptBlocksWith<V128>(out + 8 * wide, in + 8 * wide, count - wide, MaskKeys<V128>{masks});
    }
    SecureWipe(masks, sizeof masks);
}

void SBoxTableAvx2(int sbox, std::uint8_t out[64]) {
    SBoxTableWith<V256>(sbox, out);
}

// The search stays on 256 lanes for every count: it is one batch a call.
void SearchAvx2(const SearchJob &job, std::uint64_t *hits) {
    SearchWith<V256>(job, hits);
}

void EncryptEachAvx2(const std::uint8_t *keys, const std::uint8_t *blocks, std::size_t count,
                     std::uint8_t *out) {
    EncryptEachWith<V256>(keys, blocks, count, out);
}

} // namespace noc::fastdes

#endif
