// SPDX-License-Identifier: MIT
// The 128-lane bitsliced path: SSE2, which every x86-64 processor has; its
// key search too.
#if defined(__x86_64__)

#include "des_bitslice_x86.h"
#include "des_search_kernel.h"

namespace noc::fastdes {
namespace {

// The batch moves whole bytes with unpacks, one instruction per register in,
// and leaves only the bit stages within a byte to SwapMove; the same three
// steps as the 256-lane batch of des_bitslice_avx2.cpp, with SSE2's means:
//   1. of two rows (four blocks), byte b of the two first blocks side by
//      side as 16-bit word b of one register, and of the two second blocks in
//      another (PairBytes; SplitBytes undoes it);
//   2. across eight such registers, the 8x8 transposition of their words
//      (TransposeWords8), so that register w holds byte w of 16 blocks;
//   3. across the eight registers holding byte b, the 8x8 transposition of
//      bits within each byte (BitsWithinBytes), which gives planes 8b .. 8b + 7.
inline void PairBytes(__m128i &r0, __m128i &r1) {
    const __m128i firsts = _mm_unpacklo_epi8(r0, r1);
    r1 = _mm_unpackhi_epi8(r0, r1);
    r0 = firsts;
}

inline void SplitBytes(__m128i &r0, __m128i &r1) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    const __m128i evens = _mm_packus_epi16(_mm_and_si128(r0, low), _mm_and_si128(r1, low));
    r1 = _mm_packus_epi16(_mm_srli_epi16(r0, 8), _mm_srli_epi16(r1, 8));
    r0 = evens;
}

// Afterwards 16-bit word w of rj is what word j of rw was: three rounds of
// interleaving, of words, then pairs, then quadruples. Written out so that
// the rows stay in registers.
inline void TransposeWords8(__m128i &r0, __m128i &r1, __m128i &r2, __m128i &r3, __m128i &r4,
                            __m128i &r5, __m128i &r6, __m128i &r7) {
    const __m128i a0 = _mm_unpacklo_epi16(r0, r1), a1 = _mm_unpackhi_epi16(r0, r1);
    const __m128i a2 = _mm_unpacklo_epi16(r2, r3), a3 = _mm_unpackhi_epi16(r2, r3);
    const __m128i a4 = _mm_unpacklo_epi16(r4, r5), a5 = _mm_unpackhi_epi16(r4, r5);
    const __m128i a6 = _mm_unpacklo_epi16(r6, r7), a7 = _mm_unpackhi_epi16(r6, r7);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r0 = _mm_unpacklo_epi64(b0, b4), r1 = _mm_unpackhi_epi64(b0, b4);
    r2 = _mm_unpacklo_epi64(b1, b5), r3 = _mm_unpackhi_epi64(b1, b5);
    r4 = _mm_unpacklo_epi64(b2, b6), r5 = _mm_unpackhi_epi64(b2, b6);
    r6 = _mm_unpacklo_epi64(b3, b7), r7 = _mm_unpackhi_epi64(b3, b7);
}

// In and Out are inlined into EncryptBatch on purpose: when GCC calls one of
// them instead, it compiles the rounds around the call worse (measured about
// 8 % slower in all).
template <> struct BatchIo<V128> {
    [[gnu::always_inline]] static void In(V128 *x, const std::uint8_t *in) {
        for (int g = 0; g < 8; ++g) {
            const std::uint8_t *rows = in + 128 * g;
            auto row = [&](int j) { return Lanes<V128>::Load(rows + 16 * j); };
            __m128i r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
            __m128i r4 = row(4), r5 = row(5), r6 = row(6), r7 = row(7);
            PairBytes(r0, r1), PairBytes(r2, r3), PairBytes(r4, r5), PairBytes(r6, r7);
            TransposeWords8(r0, r1, r2, r3, r4, r5, r6, r7);
            x[g] = r0, x[8 + g] = r1, x[16 + g] = r2, x[24 + g] = r3;
            x[32 + g] = r4, x[40 + g] = r5, x[48 + g] = r6, x[56 + g] = r7;
        }
        BitsWithinBytes(x);
    }
    [[gnu::always_inline]] static void Out(std::uint8_t *out, V128 *x) {
        BitsWithinBytes<true>(x);
        for (int g = 0; g < 8; ++g) {
            __m128i r0 = x[g], r1 = x[8 + g], r2 = x[16 + g], r3 = x[24 + g];
            __m128i r4 = x[32 + g], r5 = x[40 + g], r6 = x[48 + g], r7 = x[56 + g];
            TransposeWords8(r0, r1, r2, r3, r4, r5, r6, r7);
            SplitBytes(r0, r1), SplitBytes(r2, r3), SplitBytes(r4, r5), SplitBytes(r6, r7);
            std::uint8_t *rows = out + 128 * g;
            auto row = [&](int j, __m128i r) { Lanes<V128>::Store(rows + 16 * j, r); };
            row(0, r0), row(1, r1), row(2, r2), row(3, r3);
            row(4, r4), row(5, r5), row(6, r6), row(7, r7);
        }
    }
};

} // namespace

void EncryptBlocksSse2(std::uint8_t *out, const std::uint8_t *in, std::size_t count,
                       const SubkeyTable *table) {
    alignas(32) std::uint32_t masks[kMasks];
    ExpandMasks<Words128>(masks, table);
    EncryptBlocksWith<V128>(out, in, count, MaskKeys<V128>{masks});
    SecureWipe(masks, sizeof masks);
}

void SBoxTableSse2(int sbox, std::uint8_t out[64]) {
    SBoxTableWith<V128>(sbox, out);
}

void SearchSse2(const SearchJob &job, std::uint64_t *hits) {
    SearchWith<V128>(job, hits);
}

void EncryptEachSse2(const std::uint8_t *keys, const std::uint8_t *blocks, std::size_t count,
                     std::uint8_t *out) {
    EncryptEachWith<V128>(keys, blocks, count, out);
}

} // namespace noc::fastdes

#endif
