// SPDX-License-Identifier: MIT
// Bitsliced DES key search: many candidate keys at once, each on a lane of
// its own, checked against what the first keystream block of a container must
// show.
//
// A container's body is CFB-64 from an all-zero register, so its first
// keystream block is DES of eight zero bytes under the final key, the same
// for every container of that key. Where the file's type tells some bits of
// the first plaintext block, the first ciphertext block XOR those bits tells
// the same bits of that keystream block: a KeystreamTarget. A password of up
// to 16 characters reaches its final key by one more DES, under its first
// key (see PasswordToKey); longer ones take the scalar derivation first.
//
// The search runs on the DesEncryptBlocks paths (des_fast.h), the one in use
// at each call: DesSearchLanes candidates per call. On every lane the key
// schedule is a fixed choice among the key's planes, so there is no work per
// key beyond the transposition of the keys into planes; the second DES takes
// the first's output planes as its key planes directly.
//
// Hits are candidates only: a lane hits when its keystream block agrees with
// some target under that target's mask, so a weak mask lets wrong keys
// through. Every hit wants checking with the scalar code. A lane that agrees
// is never missed.
//
// The lanes' planes are wiped before each call returns. The time a call takes
// depends on whether some lane came close to a target (the check stops early
// when none can), never on anything else of the keys.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nocturo/des.h"

namespace noc {

// What keystream block 0 must show: under mask, equal to value. Bits outside
// mask are ignored, in value too; a target with an empty mask matches every
// key.
struct KeystreamTarget {
    std::uint8_t value[8];
    std::uint8_t mask[8];
};

// Candidates per call of the path in use (64, 128 or 256).
[[nodiscard]] std::size_t DesSearchLanes();

// The hits of a call: bit i of hits[i / 64] for candidate i. Each call writes
// words 0 .. (count + 63) / 64 - 1 and leaves the bits at count and above
// clear.
//
// For i < count (count <= DesSearchLanes()): derived = DES under the first
// key firstKeys + 8i of blocks + 8i, or of eight 0x20 bytes when blocks is
// null (a password of up to eight characters); keystream = DES of eight zero
// bytes under derived. Candidate i hits when its keystream matches any of the
// targetCount targets. In a call that mixes lengths, eight 0x20 bytes are the
// block of each password of up to eight characters.
void DesSearchPasswords(const std::uint8_t *firstKeys, const std::uint8_t *blocks,
                        std::size_t count, const KeystreamTarget *targets, std::size_t targetCount,
                        std::uint64_t *hits);

// The same with final keys given: keystream = DES of eight zero bytes under
// keys + 8i.
void DesSearchKeys(const std::uint8_t *keys, std::size_t count, const KeystreamTarget *targets,
                   std::size_t targetCount, std::uint64_t *hits);

// The key space in order: candidate i is the key of number first + i (see
// DesKeyOfNumber), for count <= DesSearchLanes(). The lanes' key planes come
// from constants and the numbers' common high bits, never from keys in
// memory; a first that is a multiple of DesSearchLanes() takes one batch,
// any other first may take two.
void DesSearchKeyRange(std::uint64_t first, std::size_t count, const KeystreamTarget *targets,
                       std::size_t targetCount, std::uint64_t *hits);

// out + 8i = DES of blocks + 8i under keys + 8i, for i < count: a block under
// a key of its own on every lane. What a search's hits want next, the rest of
// their keystream, many hits at once; the lanes' planes are wiped as above.
void DesEncryptEach(const std::uint8_t *keys, const std::uint8_t *blocks, std::size_t count,
                    std::uint8_t *out);

// The key of a 56-bit key number: its bits, seven to a byte, in the seven
// high bits of the key bytes, the number's highest in key byte 0 and its
// lowest seven in key byte 7:
//   key[b] = ((number >> (7 * (7 - b))) & 0x7F) << 1.
// The parity bits are zero. Numbers are taken modulo 2^56, so the key space
// is the numbers 0 .. 2^56 - 1, each key once.
void DesKeyOfNumber(std::uint64_t number, DesKey key);

} // namespace noc
