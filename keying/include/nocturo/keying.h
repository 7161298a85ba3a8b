// SPDX-License-Identifier: MIT
// From password to DES key, and the CFB-64 stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nocturo/des.h"

namespace noc {

// The PasswordText, the password's 8-bit form that PrepareSessionKey takes,
// as the password dialog makes it: the dialog reads at most kPasswordUnits
// UTF-16 units and converts them into at most kPasswordBytes bytes,
// terminator included. Every prompt, the window's and the terminal's, keeps
// to it, so that one password gives one key wherever it is typed.
inline constexpr std::size_t kPasswordUnits = 127;
inline constexpr std::size_t kPasswordBytes = 128;
// The copies a caller keeps: the longest text and its terminator, plus one.
inline constexpr std::size_t kPasswordCopy = kPasswordBytes + 1;

// Passwords that give one key. The first eight characters count only by
// their low seven bits, the key having no room for the eighth; the rest is
// folded in blocks of eight filled with spaces, so trailing spaces change
// nothing while the count of blocks stays, and a password of up to sixteen
// characters is one block however many spaces end it (a short password
// equals itself padded). The form written is one member of the password's
// class, the same for every member: the top bits of the first eight
// characters cleared (0x80 stays, as 0x00 would end the text), then trailing
// spaces dropped as far as the key stays. Equal forms, equal keys; other
// forms differ in the key the derivation reads. The form is never longer
// than the password: capacity length + 1 always suffices, terminator
// included; with less it is cut. Returns its length.
std::size_t KeyEquivalentForm(const char *password, std::size_t length, char *form,
                              std::size_t capacity);

// output[i] = first[i] ^ second[i]. Both sources at i are read before output[i]
// is written, so output may be either source.
void XorBytes(std::uint8_t *output, const std::uint8_t *first, const std::uint8_t *second,
              std::uint32_t length);

// key[i] = (chars[i] * 2) mod 256 for i < count.
void ShiftCharsIntoKey(std::uint8_t *key, const char *chars, std::uint32_t count);

// DES-CBC-MAC with a zero IV over data extended with the low byte of pad to
// the next multiple of 8 (empty data becomes one block of pad bytes). result
// must not overlap data.
void CbcMac(std::uint8_t result[8], const std::uint8_t *data, std::uint32_t length, int pad,
            const SubkeyTable *table);

// The first eight characters shifted into a first key (filled with pad*2),
// then the CBC-MAC of the rest under that key. Returns false when the
// intermediate table could not be allocated; key is then all zero and the
// MAC has not run.
[[nodiscard]] bool PasswordToKey(std::uint8_t key[8], const char *password, int pad);

// The longest password whose final key is one DES of one block under its
// first key: eight characters in the key, eight more in the MAC's block.
inline constexpr std::size_t kOneBlockPassword = 16;

// The two halves of PasswordToKey for a password of at most
// kOneBlockPassword characters, apart: its first key and the MAC's one block
// (the characters after the eighth, filled with spaces; eight spaces for a
// shorter password). The final key is DES of block under firstKey, which a
// key search does on many passwords at once. False, writing nothing, for a
// longer password.
[[nodiscard]] bool PasswordKeyParts(const char *password, std::size_t length,
                                    std::uint8_t firstKey[8], std::uint8_t block[8]);

// The longest password whose first key holds all of it: its MAC's block is
// eight spaces.
inline constexpr std::size_t kShortPassword = 8;

// PasswordKeyParts's first keys of count passwords of up to kShortPassword
// characters at once, each given as 8 bytes at forms + 8i: its characters,
// then spaces, the derivation's own fill. firstKeys may be forms.
void ShortPasswordFirstKeys(const std::uint8_t *forms, std::size_t count, std::uint8_t *firstKeys);

// Derives the session key of password into *handle (null on entry). Always
// leaves password's characters and key zero. Returns -1 when no table exists
// afterwards, else IsWeakKey of the derived key (the table is made either way).
[[nodiscard]] std::int32_t PrepareSessionKey(SubkeyTable **handle, std::uint8_t key[8],
                                             char *password);

// State of one CFB-64 stream; start with a zero register and keystreamLeft 8.
struct CfbState {
    std::uint8_t feedbackRegister[8];
    std::uint32_t keystreamLeft;
};

// 64-bit CFB (FIPS 81, SP 800-38A with s = 64) over one piece of a stream.
// direction 0 encrypts, anything else decrypts. Returns the keystreamLeft to
// hand to the next call. Encrypting may be in place; decrypting must not
// overlap. The result does not depend on how the stream is cut into pieces.
[[nodiscard]] std::uint32_t CfbCrypt(std::uint8_t *output, const std::uint8_t *input,
                                     std::uint32_t length, std::uint8_t reg[8],
                                     std::uint32_t keystreamLeft, const SubkeyTable *table,
                                     std::int32_t direction);

// Decrypting, each keystream block is DES of the ciphertext block before it,
// and all of those are at hand once a piece is read: a piece cut where blocks
// of the stream begin decrypts in slices that need nothing of one another.
// Slice index of slices (index == slices: the end) begins at this offset of a
// piece of length bytes whose stream stood at keystreamLeft before it. Every
// slice but the last may be empty; the last is empty only in an empty piece.
[[nodiscard]] std::uint32_t CfbSliceBegin(std::uint32_t length, std::uint32_t keystreamLeft,
                                          std::uint32_t slices, std::uint32_t index);

// Decrypts slice index of slices of the piece input (length bytes) whose
// stream stood at state before it, into the same offsets of output. Reads
// input and state only and writes only its slice of output, so the slices of
// a piece may run at once, in any order. Returns the stream's state after the
// slice: for the last one, the state to go on from after the piece, as
// CfbCrypt over the whole piece would have left it.
[[nodiscard]] CfbState CfbDecryptSlice(std::uint8_t *output, const std::uint8_t *input,
                                       std::uint32_t length, const CfbState &state,
                                       std::uint32_t slices, std::uint32_t index,
                                       const SubkeyTable *table);

} // namespace noc
