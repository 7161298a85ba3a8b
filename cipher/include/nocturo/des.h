// SPDX-License-Identifier: MIT
// DES (FIPS 46-3), forward direction only.
//
// Bit numbering follows FIPS 46-3 throughout: bit 1 is the most significant
// bit of byte 0, bit 64 the least significant bit of byte 7. Inside a 32-bit
// word, bits are numbered 0 (least significant) to 31.
//
// Only the encrypting direction exists: both modes built on this engine
// (CBC-MAC for the password key, CFB-64 for file bodies) use the forward
// cipher alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace noc {

// Eight key bytes. The low bit of each byte is the DES parity position; it is
// never tested, corrected, or used by anything here.
using DesKey = std::uint8_t[8];

// One round subkey: 48 bits in eight 6-bit groups, each group in the low six
// bits of one byte, laid out so the round function can XOR it straight onto
// rotated copies of R (see des_block.cpp):
//   word 0: bits 0-5 group 1, bits 8-13 group 7, bits 16-21 group 5, bits 24-29 group 3
//   word 1: bits 0-5 group 8, bits 8-13 group 6, bits 16-21 group 4, bits 24-29 group 2
// Group g is subkey bits 6g-5 .. 6g (PC-2 output order), first bit at bit 5.
struct SubkeyEntry {
    std::uint32_t word[2];
};

// Entry e holds the subkey of round 16 - e; DesEncryptBlock walks 15 down to 0.
struct SubkeyTable {
    SubkeyEntry entry[16];
};
static_assert(sizeof(SubkeyTable) == 128);

// Allocates a table into *handle (which must be null) and fills it with the
// key schedule of key. On heap exhaustion *handle stays null. The table keeps
// no reference to key.
void MakeSubkeyTable(SubkeyTable **handle, const DesKey key);

// Wipes all 128 bytes of *handle, frees it and nulls the handle. A null
// handle is left alone, so a second call is harmless.
void FreeSubkeyTable(SubkeyTable **handle);

// 0 when key is none of the 16 weak and semi-weak keys; otherwise 16 minus
// the index of the matching entry in WeakKeyTable (1..16). Parity bits are
// ignored.
[[nodiscard]] std::int32_t IsWeakKey(const DesKey key);

// FIPS 46-3 encryption of one block. output may be input: the whole input
// is read before any output byte is written.
void DesEncryptBlock(std::uint8_t output[8], const std::uint8_t input[8], const SubkeyTable *table);

} // namespace noc
