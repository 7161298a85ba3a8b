// SPDX-License-Identifier: MIT
// The system's own password-to-key rule: up to eight characters shifted into
// a first key, the rest folded in by a DES CBC-MAC under that key.
#include <cstdint>
#include <cstring>

#include "nocturo/des.h"
#include "nocturo/keying.h"
#include "nocturo/wipe.h"

namespace noc {
namespace {

constexpr std::uint32_t kCharsInFirstKey = 8;
constexpr int kPadCharacter = 0x20;

} // namespace

void ShiftCharsIntoKey(std::uint8_t *key, const char *chars, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        key[i] = static_cast<std::uint8_t>(static_cast<unsigned char>(chars[i]) << 1);
    }
}

void CbcMac(std::uint8_t result[8], const std::uint8_t *data, std::uint32_t length, int pad,
            const SubkeyTable *table) {
    std::memset(result, 0, 8);
    while (length > 8) {
        XorBytes(result, result, data, 8);
        DesEncryptBlock(result, result, table);
        data += 8;
        length -= 8;
    }
    // The last 0..8 bytes, filled up to a whole block. Always one more
    // encryption, even for empty data.
    std::uint8_t last[8];
    std::memset(last, pad & 0xFF, sizeof last);
    if (length != 0) {
        std::memcpy(last, data, length);
    }
    XorBytes(result, result, last, 8);
    DesEncryptBlock(result, result, table);
    SecureWipe(last, sizeof last); // it held password characters
}

bool PasswordKeyParts(const char *password, std::size_t length, std::uint8_t firstKey[8],
                      std::uint8_t block[8]) {
    if (length > kOneBlockPassword)
        return false;
    const auto direct =
        static_cast<std::uint32_t>(length < kCharsInFirstKey ? length : kCharsInFirstKey);
    ShiftCharsIntoKey(firstKey, password, direct);
    std::memset(firstKey + direct, (kPadCharacter * 2) & 0xFF, kCharsInFirstKey - direct);
    std::memset(block, kPadCharacter, 8);
    std::memcpy(block, password + direct, length - direct);
    return true;
}

void ShortPasswordFirstKeys(const std::uint8_t *forms, std::size_t count, std::uint8_t *firstKeys) {
    // Eight characters shifted at once: the mask drops what each byte's shift
    // carries into its neighbour, whichever way the word's bytes are ordered.
    constexpr std::uint64_t kShiftedBits = 0xFEFEFEFEFEFEFEFEu;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t word;
        std::memcpy(&word, forms + 8 * i, 8);
        word = (word << 1) & kShiftedBits;
        std::memcpy(firstKeys + 8 * i, &word, 8);
    }
}

bool PasswordToKey(std::uint8_t key[8], const char *password, int pad) {
    const auto length = static_cast<std::uint32_t>(std::strlen(password));
    const std::uint32_t direct = length < kCharsInFirstKey ? length : kCharsInFirstKey;
    ShiftCharsIntoKey(key, password, direct);
    std::memset(key + direct, (pad * 2) & 0xFF, 8 - direct);

    SubkeyTable *first = nullptr;
    MakeSubkeyTable(&first, key);
    if (first == nullptr) {
        // No MAC without a table; a half-derived key must not look usable.
        SecureWipe(key, 8);
        return false;
    }
    // The table holds its own copy of the first key, so the MAC may write
    // the final key straight over it.
    CbcMac(key, reinterpret_cast<const std::uint8_t *>(password) + direct, length - direct, pad,
           first);
    FreeSubkeyTable(&first);
    return true;
}

std::int32_t PrepareSessionKey(SubkeyTable **handle, std::uint8_t key[8], char *password) {
    const bool derived = PasswordToKey(key, password, kPadCharacter);
    SecureWipe(password, std::strlen(password));
    const std::int32_t weak = IsWeakKey(key);
    // Without a derived key there is nothing to schedule: a table made from
    // the zeroed buffer would quietly run the stream under a key nobody chose.
    if (derived) {
        MakeSubkeyTable(handle, key);
    }
    SecureWipe(key, 8);
    return *handle == nullptr ? -1 : weak;
}

} // namespace noc
