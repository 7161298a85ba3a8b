#include "nocturo/codepage.h"

#include <cstdint>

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

char ToByte(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(static_cast<unsigned char>(c));
    for (unsigned i = 0; i < 32; ++i) {
        if (kHigh[i] == c)
            return static_cast<char>(static_cast<unsigned char>(0x80 + i));
    }
    return '?';
}

} // namespace

int WideToWindows1252(const char16_t *text, char *output, int limit) {
    if (limit <= 0)
        return 0;
    int written = 0;
    // One byte per character, and one kept back for the terminator.
    while (*text != 0 && written < limit - 1) {
        char16_t c = *text++;
        if (IsHighSurrogate(c) && IsLowSurrogate(*text)) {
            ++text; // no character beyond the BMP is in the code page
            output[written++] = '?';
            continue;
        }
        output[written++] = IsHighSurrogate(c) || IsLowSurrogate(c) ? '?' : ToByte(c);
    }
    output[written++] = 0;
    return written;
}

char16_t Windows1252ToWide(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F)
        return kHigh[byte - 0x80];
    return byte;
}

} // namespace plat
