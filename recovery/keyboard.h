// SPDX-License-Identifier: MIT
// Which keys lie next to which, and what Shift makes of each, on the
// keyboards whose slips the near source tries; and the case of letters.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

namespace noc::recovery {

struct KeyRow;

class Keyboard {
  public:
    // layouts: the KeyboardLayout bits (near.h).
    explicit Keyboard(unsigned layouts);

    // The characters of the keys that touch c's key, struck in the same
    // shift state: the same row's left and right, the row above, the row
    // below; over several layouts, each layout's in turn, without repeats.
    [[nodiscard]] const std::u32string &Neighbours(char32_t c) const;
    // What c's key gives in the other shift state ('a' 'A', '1' '!').
    [[nodiscard]] const std::u32string &ShiftPartners(char32_t c) const;

  private:
    // Key k of row r of a layout's four rows.
    void AddKey(const KeyRow *rows, int r, std::size_t k);

    std::unordered_map<char32_t, std::u32string> neighbours_;
    std::unordered_map<char32_t, std::u32string> partners_;
};

// Simple case mapping for the letters of the code pages' scripts: Latin
// (ASCII, Latin-1, Latin Extended-A), Greek and Cyrillic. Anything else is
// its own upper and lower case.
[[nodiscard]] char32_t UpperCase(char32_t c);
[[nodiscard]] char32_t LowerCase(char32_t c);
// The other case of a letter, as Caps Lock makes it; c when it has none.
[[nodiscard]] char32_t OtherCase(char32_t c);

} // namespace noc::recovery
