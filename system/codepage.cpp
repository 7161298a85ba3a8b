// SPDX-License-Identifier: MIT
#include "nocturo/codepage.h"

#include "nocturo/services.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace plat {
namespace {

// 0x80-0x9F of Windows-1252. The five positions the code page leaves
// undefined (0x81 0x8D 0x8F 0x90 0x9D) map to the C1 control of the same
// value, which is what the system's own conversion does, so they round-trip.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, //
};

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

int Encode1252(char32_t c, char *bytes) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        bytes[0] = static_cast<char>(static_cast<unsigned char>(c));
        return 1;
    }
    for (unsigned i = 0; i < 32; ++i) {
        if (kHigh[i] == c) {
            bytes[0] = static_cast<char>(static_cast<unsigned char>(0x80 + i));
            return 1;
        }
    }
    return 0;
}

int Encode(unsigned codePage, char32_t c, char *bytes) {
    if (codePage == 1252)
        return Encode1252(c, bytes);
    const int length = CodePagesInForce().Encode(codePage, c, bytes);
    return length > MaxCharBytes(codePage) ? 0 : length;
}

} // namespace

CodePages &NoCodePages() {
    // Every page but the built-in one is unknown here.
    static class None final : public CodePages {
        int Encode(unsigned, char32_t, char *) override { return -1; }
    } none;
    return none;
}

std::u16string DecimalText(std::uint32_t value) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return digits;
}

bool IsKnownCodePage(unsigned codePage) {
    return std::find(std::begin(kCodePages), std::end(kCodePages), codePage) !=
           std::end(kCodePages);
}

int MaxCharBytes(unsigned codePage) {
    switch (codePage) {
    case 932:
    case 936:
    case 949:
    case 950:
        return 2;
    default:
        return 1;
    }
}

Converted WideToCodePage(unsigned codePage, const char16_t *text, char *output,
                         std::size_t capacity) {
    Converted result;
    if (capacity == 0)
        return result;
    // Asked once, before anything is written: a table that cannot convert
    // the page leaves no half-converted text behind.
    char probe[4] = {};
    if (!IsKnownCodePage(codePage) || Encode(codePage, U'a', probe) < 0) {
        output[0] = 0;
        result.written = 1;
        result.supported = false;
        return result;
    }
    std::size_t written = 0;
    // One byte is always kept back for the terminator.
    while (*text != 0) {
        char32_t c = *text++;
        bool lone = false;
        if (IsHighSurrogate(static_cast<char16_t>(c)) && IsLowSurrogate(*text)) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(*text++) - 0xDC00);
        } else if (IsHighSurrogate(static_cast<char16_t>(c)) ||
                   IsLowSurrogate(static_cast<char16_t>(c))) {
            lone = true;
        }
        char bytes[4] = {};
        int length = lone ? 0 : Encode(codePage, c, bytes);
        const bool represented = length > 0;
        if (!represented) {
            bytes[0] = '?';
            length = 1;
        }
        // What lies beyond the capacity is not part of the password at all.
        if (written + static_cast<std::size_t>(length) > capacity - 1)
            break;
        result.complete = result.complete && represented;
        for (int i = 0; i < length; ++i)
            output[written++] = bytes[i];
    }
    output[written++] = 0;
    result.written = written;
    return result;
}

std::size_t WideToWindows1252(const char16_t *text, char *output, std::size_t capacity) {
    return WideToCodePage(1252, text, output, capacity).written;
}

char16_t Windows1252ToWide(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F)
        return kHigh[byte - 0x80];
    return byte;
}

} // namespace plat
