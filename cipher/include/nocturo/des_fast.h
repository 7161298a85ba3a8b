// SPDX-License-Identifier: MIT
// Fast DES paths for the CFB-64 stream.
//
// Decrypting, every keystream block is DES of a ciphertext block already at
// hand, so a whole piece can be encrypted side by side: DesEncryptBlocks,
// bitsliced over the vector units. Encrypting, each block waits for the one
// before: DesCfbEncryptChain keeps that wait as short as one table-driven DES
// block allows. Both give exactly the bytes of DesEncryptBlock (des.h).
//
// Neither is constant-time in the cache sense more than DesEncryptBlock is:
// the chain uses the same kind of table lookups. The bitsliced path has no
// key- or data-dependent memory access or branch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nocturo/des.h"

namespace noc {

// The implementations of DesEncryptBlocks. The best one the processor has is
// chosen at the first call; tests force each in turn.
enum class DesBlocksPath : int {
    Portable = 0, // 64 blocks per batch in uint64_t lanes; any processor
    Sse2 = 1,     // 128 blocks per batch; every x86-64 processor
    Avx2 = 2,     // 256 blocks per batch, 128 for a short last part
};

// output block i = DES of input block i under table, for i < count. output
// may be input (same start) but must not overlap it otherwise. Every call
// costs at least one whole batch, a few thousand cycles: for a handful of
// blocks DesEncryptBlock is faster.
void DesEncryptBlocks(std::uint8_t *output, const std::uint8_t *input, std::size_t count,
                      const SubkeyTable *table);

// Whether this build and processor can run path.
[[nodiscard]] bool DesBlocksPathAvailable(DesBlocksPath path);

// The fastest available path: what DesEncryptBlocks uses unless told otherwise.
[[nodiscard]] DesBlocksPath BestDesBlocksPath();

// Makes DesEncryptBlocks use path from now on, for every thread. Returns false,
// changing nothing, when the path is not available.
[[nodiscard]] bool SetDesBlocksPath(DesBlocksPath path);

// The path DesEncryptBlocks uses now.
[[nodiscard]] DesBlocksPath DesBlocksPathInUse();

// Evaluates the bitsliced circuit of S-box sbox (1..8), as compiled for path,
// on all 64 inputs: out[x] is its output for input x (x's bit 5 being the
// first input bit), or 0xFF when the lanes of the vector disagree. Returns
// false when the path is not available or sbox is out of range.
[[nodiscard]] bool DesBitsliceSBoxTable(DesBlocksPath path, int sbox, std::uint8_t out[64]);

// CFB-64 encryption of whole blocks. keystream holds the keystream of the
// first block, DES of the ciphertext before it. For each of the blocks:
// output = input XOR keystream, then keystream = DES(that output). On return
// keystream holds the keystream of the block after the last. output may be
// input (same start) but must not overlap it otherwise, nor keystream.
//
// Inside, the chained value never leaves the IP domain: with c = p ^ k and
// k' = DES(c) = FP(rounds(IP(c))), IP(c) = IP(p) ^ IP(k) and IP(k') =
// rounds(IP(c)), so only the plaintext passes IP and only the ciphertext
// passes FP, both off the serial path.
void DesCfbEncryptChain(std::uint8_t *output, const std::uint8_t *input, std::size_t blocks,
                        std::uint8_t keystream[8], const SubkeyTable *table);

} // namespace noc
