// SPDX-License-Identifier: MIT
// Which passwords the derivation cannot tell apart, written once beside it.
#include <cstddef>

#include "nocturo/keying.h"

namespace noc {
namespace {

constexpr std::size_t kCharsInFirstKey = 8;
constexpr std::size_t kMacBlock = 8;
constexpr char kSpace = ' ';

// The shortest length whose characters after the eighth fill as many MAC
// blocks as length's do: down to it, trailing spaces are the MAC's own fill.
// Up to sixteen characters there is one block, and spaces to eight are the
// first key's fill too.
std::size_t ShortestOfSameBlocks(std::size_t length) {
    if (length <= kCharsInFirstKey + kMacBlock)
        return 0;
    const std::size_t blocks = (length - kCharsInFirstKey + kMacBlock - 1) / kMacBlock;
    return kCharsInFirstKey + (blocks - 1) * kMacBlock + 1;
}

// A first-key character as the key holds it: shifted left, its top bit gone.
char FirstKeyForm(char c) {
    const auto low = static_cast<unsigned char>(static_cast<unsigned char>(c) & 0x7F);
    return low == 0 ? c : static_cast<char>(low);
}

} // namespace

std::size_t KeyEquivalentForm(const char *password, std::size_t length, char *form,
                              std::size_t capacity) {
    if (capacity == 0)
        return 0;
    std::size_t kept = length < capacity - 1 ? length : capacity - 1;
    for (std::size_t i = 0; i < kept; ++i)
        form[i] = i < kCharsInFirstKey ? FirstKeyForm(password[i]) : password[i];
    const std::size_t shortest = ShortestOfSameBlocks(length);
    while (kept > shortest && form[kept - 1] == kSpace)
        --kept;
    form[kept] = 0;
    return kept;
}

} // namespace noc
