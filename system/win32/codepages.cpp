// SPDX-License-Identifier: MIT
#include <windows.h>

#include "nocturo/codepage.h"
#include "nocturo/win32.h"

namespace plat::win32 {
namespace {

// The system's own tables, without best fit: a character only converts when
// its bytes convert back to it.
class WindowsCodePages final : public CodePages {
  public:
    int Encode(unsigned codePage, char32_t c, char *bytes) override {
        if (!IsValidCodePage(codePage))
            return -1;
        wchar_t wide[2];
        int units = 1;
        if (c < 0x10000) {
            wide[0] = static_cast<wchar_t>(c);
        } else {
            wide[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            wide[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            units = 2;
        }
        char out[8];
        BOOL defaulted = FALSE;
        const int length = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide, units, out,
                                               sizeof out, nullptr, &defaulted);
        if (length <= 0 || defaulted || length > MaxCharBytes(codePage))
            return 0;
        wchar_t back[2];
        if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, out, length, back, 2) != units ||
            back[0] != wide[0] || (units == 2 && back[1] != wide[1]))
            return 0;
        for (int i = 0; i < length; ++i)
            bytes[i] = out[i];
        return length;
    }
};

} // namespace

CodePages &SystemCodePages() {
    static WindowsCodePages pages;
    return pages;
}

} // namespace plat::win32
