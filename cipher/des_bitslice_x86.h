// SPDX-License-Identifier: MIT
// The 128-bit lane type of the two x86-64 paths: SSE2's own, and the short
// last part of the AVX2 path. In an anonymous namespace like the kernel's
// templates, so each of the two files compiles it for its own instruction set.
#pragma once

#include <emmintrin.h>

#include "des_bitslice_kernel.h"

namespace noc::fastdes {
namespace {

// Plain vector types: __m128i and __m256i carry may_alias, which a template
// argument would drop (and GCC warns).
using V128 = long long __attribute__((vector_size(16)));
using Words128 = std::uint32_t __attribute__((vector_size(16))); // for ExpandMasks

template <> struct Lanes<V128> {
    static constexpr bool kCallSBoxes = true;
    static V128 Load(const std::uint8_t *p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    }
    static void Store(std::uint8_t *p, V128 v) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
    }
    static V128 Broadcast(const std::uint32_t *p) { return _mm_set1_epi32(static_cast<int>(*p)); }
    static V128 Splat(std::uint64_t c) { return _mm_set1_epi64x(static_cast<long long>(c)); }
    static bool Any(V128 v) { // SSE2 has no ptest
        return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) != 0xFFFF;
    }
    template <int N> static V128 Shl(V128 v) { return _mm_slli_epi64(v, N); }
    template <int N> static V128 Shr(V128 v) { return _mm_srli_epi64(v, N); }
};

} // namespace
} // namespace noc::fastdes
