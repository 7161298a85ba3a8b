// SPDX-License-Identifier: MIT
// The 128-lane bitsliced path: SSE2, which every x86-64 processor has.
#if defined(__x86_64__)

#include "des_bitslice_x86.h"

namespace noc::fastdes {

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

} // namespace noc::fastdes

#endif
