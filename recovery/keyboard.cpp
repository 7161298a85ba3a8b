// SPDX-License-Identifier: MIT
// The keyboards as their keycaps print them: the four rows of character
// keys of the standard PC layouts (ANSI for US English and Russian, ISO
// with its extra key left of the bottom row for UK English, German and
// French), the unshifted and the shifted character of each key, and where
// each row begins. Two keys touch when they are side by side in a row, or
// overlap in neighbouring rows.
#include "keyboard.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "nocturo/near.h"

namespace noc::recovery {
namespace {

// Positions in quarters of a key's width: row 1 begins after Tab (1.5
// keys), row 2 after Caps Lock (1.75), row 3 after Shift, 2.25 on ANSI
// and 1.25 on ISO, whose extra key stands there.
constexpr int kKeyWidth = 4;

} // namespace

struct KeyRow {
    int start;
    std::u32string_view keys;
    std::u32string_view shifted; // the same character where Shift gives none
};

namespace {

struct Layout {
    KeyboardLayout id;
    KeyRow rows[4];
};

constexpr Layout kLayouts[] = {
    {KeyboardLayout::Us,
     {{0, U"`1234567890-=", U"~!@#$%^&*()_+"},
      {6, U"qwertyuiop[]\\", U"QWERTYUIOP{}|"},
      {7, U"asdfghjkl;'", U"ASDFGHJKL:\""},
      {9, U"zxcvbnm,./", U"ZXCVBNM<>?"}}},
    {KeyboardLayout::Uk,
     {{0, U"`1234567890-=", U"¬!\"£$%^&*()_+"},
      {6, U"qwertyuiop[]", U"QWERTYUIOP{}"},
      {7, U"asdfghjkl;'#", U"ASDFGHJKL:@~"},
      {5, U"\\zxcvbnm,./", U"|ZXCVBNM<>?"}}},
    {KeyboardLayout::German,
     {{0, U"^1234567890ß´", U"°!\"§$%&/()=?`"},
      {6, U"qwertzuiopü+", U"QWERTZUIOPÜ*"},
      {7, U"asdfghjklöä#", U"ASDFGHJKLÖÄ'"},
      {5, U"<yxcvbnm,.-", U">YXCVBNM;:_"}}},
    {KeyboardLayout::French,
     {{0, U"²&é\"'(-è_çà)=", U"²1234567890°+"},
      {6, U"azertyuiop^$", U"AZERTYUIOP¨£"},
      {7, U"qsdfghjklmù*", U"QSDFGHJKLM%µ"},
      {5, U"<wxcvbn,;:!", U">WXCVBN?./§"}}},
    {KeyboardLayout::Russian,
     {{0, U"ё1234567890-=", U"Ё!\"№;%:?*()_+"},
      {6, U"йцукенгшщзхъ\\", U"ЙЦУКЕНГШЩЗХЪ/"},
      {7, U"фывапролджэ", U"ФЫВАПРОЛДЖЭ"},
      {9, U"ячсмитьбю.", U"ЯЧСМИТЬБЮ,"}}},
};

void AddOnce(std::u32string &to, char32_t c) {
    if (to.find(c) == std::u32string::npos)
        to.push_back(c);
}

// The keys of a row that touch a key whose left edge is at x: in its own
// row the ones either side, in a neighbouring row those that overlap it.
void Touching(const KeyRow &row, int x, bool sameRow, std::size_t self, std::u32string &keys,
              std::u32string &shifted) {
    for (std::size_t k = 0; k < row.keys.size(); ++k) {
        const int dx = std::abs(row.start + kKeyWidth * static_cast<int>(k) - x);
        const bool touches = sameRow ? k != self && dx == kKeyWidth : dx < kKeyWidth;
        if (touches) {
            keys.push_back(row.keys[k]);
            shifted.push_back(row.shifted[k]);
        }
    }
}

} // namespace

Keyboard::Keyboard(unsigned layouts) {
    for (const Layout &layout : kLayouts) {
        if ((layouts & static_cast<unsigned>(layout.id)) == 0)
            continue;
        for (int r = 0; r < 4; ++r) {
            for (std::size_t k = 0; k < layout.rows[r].keys.size(); ++k)
                AddKey(layout.rows, r, k);
        }
    }
}

void Keyboard::AddKey(const KeyRow *rows, int r, std::size_t k) {
    const KeyRow &row = rows[r];
    const int x = row.start + kKeyWidth * static_cast<int>(k);
    std::u32string keys;
    std::u32string shifted;
    Touching(row, x, true, k, keys, shifted);
    if (r > 0)
        Touching(rows[r - 1], x, false, 0, keys, shifted);
    if (r < 3)
        Touching(rows[r + 1], x, false, 0, keys, shifted);
    const char32_t base = row.keys[k];
    const char32_t upper = row.shifted[k];
    for (std::size_t n = 0; n < keys.size(); ++n) {
        AddOnce(neighbours_[base], keys[n]);
        AddOnce(neighbours_[upper], shifted[n]);
    }
    if (upper != base) {
        AddOnce(partners_[base], upper);
        AddOnce(partners_[upper], base);
    }
}

const std::u32string &Keyboard::Neighbours(char32_t c) const {
    static const std::u32string none;
    const auto found = neighbours_.find(c);
    return found != neighbours_.end() ? found->second : none;
}

const std::u32string &Keyboard::ShiftPartners(char32_t c) const {
    static const std::u32string none;
    const auto found = partners_.find(c);
    return found != partners_.end() ? found->second : none;
}

namespace {

struct CasePair {
    char32_t first; // the first upper-case letter of a run
    char32_t last;
    std::int32_t toLower; // what to add to reach its lower case
    bool alternate;       // upper and lower alternate, upper first
};

// Runs of letters with a simple upper and lower case.
constexpr CasePair kCases[] = {
    {U'A', U'Z', 32, false},     {0x00C0, 0x00D6, 32, false},   {0x00D8, 0x00DE, 32, false},
    {0x0100, 0x012F, 1, true},   {0x0132, 0x0137, 1, true},     {0x0139, 0x0148, 1, true},
    {0x014A, 0x0177, 1, true},   {0x0178, 0x0178, -121, false}, {0x0179, 0x017E, 1, true},
    {0x0386, 0x0386, 38, false}, {0x0388, 0x038A, 37, false},   {0x038C, 0x038C, 64, false},
    {0x038E, 0x038F, 63, false}, {0x0391, 0x03A1, 32, false},   {0x03A3, 0x03AB, 32, false},
    {0x0400, 0x040F, 80, false}, {0x0410, 0x042F, 32, false},   {0x0490, 0x04BF, 1, true},
};

} // namespace

char32_t LowerCase(char32_t c) {
    for (const CasePair &run : kCases) {
        if (c < run.first || c > run.last)
            continue;
        if (run.alternate && (c - run.first) % 2 != 0)
            return c;
        return static_cast<char32_t>(static_cast<std::int32_t>(c) + run.toLower);
    }
    return c;
}

char32_t UpperCase(char32_t c) {
    if (c == 0x03C2) // final sigma
        return 0x03A3;
    for (const CasePair &run : kCases) {
        const auto lower =
            static_cast<char32_t>(static_cast<std::int32_t>(run.first) + run.toLower);
        const auto lowerLast =
            static_cast<char32_t>(static_cast<std::int32_t>(run.last) + run.toLower);
        if (c < lower || c > lowerLast)
            continue;
        if (run.alternate && (c - lower) % 2 != 0)
            continue;
        return static_cast<char32_t>(static_cast<std::int32_t>(c) - run.toLower);
    }
    return c;
}

char32_t OtherCase(char32_t c) {
    const char32_t lower = LowerCase(c);
    return lower != c ? lower : UpperCase(c);
}

} // namespace noc::recovery
