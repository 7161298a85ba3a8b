// The 128-lane bitsliced path: SSE2, which every x86-64 processor has.
#if defined(__x86_64__)

#include <emmintrin.h>

#include "des_bitslice_kernel.h"

namespace noc::fastdes {
namespace {

// Plain vector types: __m128i and __m256i carry may_alias, which a template
// argument would drop (and GCC warns).
using V128 = long long __attribute__((vector_size(16)));

template <> struct Lanes<V128> {
    static V128 Load(const std::uint8_t *p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    }
    static void Store(std::uint8_t *p, V128 v) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
    }
    static V128 Broadcast(const std::uint32_t *p) { return _mm_set1_epi32(static_cast<int>(*p)); }
    static V128 Splat(std::uint64_t c) { return _mm_set1_epi64x(static_cast<long long>(c)); }
    template <int N> static V128 Shl(V128 v) { return _mm_slli_epi64(v, N); }
    template <int N> static V128 Shr(V128 v) { return _mm_srli_epi64(v, N); }
};

// One mask per round key bit (see MaskKeys): each word of a subkey entry is
// spread over a vector and compared with the bits its masks test.
void ExpandMasks(std::uint32_t *masks, const SubkeyTable *table) {
    for (int round = 0; round < 16; ++round) {
        const SubkeyEntry &e = table->entry[15 - round];
        for (int w = 0; w < 2; ++w) {
            const __m128i word = _mm_set1_epi32(static_cast<int>(e.word[w]));
            for (int j = 24 * w; j < 24 * w + 24; j += 4) {
                const __m128i bits =
                    _mm_load_si128(reinterpret_cast<const __m128i *>(kMaskBits.data() + j));
                _mm_store_si128(reinterpret_cast<__m128i *>(masks + 48 * round + j),
                                _mm_cmpeq_epi32(_mm_and_si128(word, bits), bits));
            }
        }
    }
}

} // namespace

void EncryptBlocksSse2(std::uint8_t *out, const std::uint8_t *in, std::size_t count,
                       const SubkeyTable *table) {
    alignas(32) std::uint32_t masks[kMasks];
    ExpandMasks(masks, table);
    EncryptBlocksWith<V128>(out, in, count, MaskKeys<V128>{masks});
    SecureWipe(masks, sizeof masks);
}

void SboxTableSse2(int sbox, std::uint8_t out[64]) {
    SboxTableWith<V128>(sbox, out);
}

} // namespace noc::fastdes

#endif
