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
    template <int B> static V128 Bit(std::uint32_t w) {
        return _mm_set1_epi32(static_cast<std::int32_t>(w << (31 - B)) >> 31);
    }
    static V128 Splat(std::uint64_t c) { return _mm_set1_epi64x(static_cast<long long>(c)); }
    template <int N> static V128 Shl(V128 v) { return _mm_slli_epi64(v, N); }
    template <int N> static V128 Shr(V128 v) { return _mm_srli_epi64(v, N); }
};

} // namespace

void EncryptBlocksSse2(std::uint8_t *out, const std::uint8_t *in, std::size_t count,
                       const SubkeyTable *table) {
    EncryptBlocksWith<V128>(out, in, count, table);
}

void SboxTableSse2(int sbox, std::uint8_t out[64]) {
    SboxTableWith<V128>(sbox, out);
}

} // namespace noc::fastdes

#endif
