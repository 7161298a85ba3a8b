// SPDX-License-Identifier: MIT
// Text as Windows holds it: UTF-16 names and a console that shows UTF-16.
#include <windows.h>

#include <cstring>

#include "nocturo/win32.h"

namespace plat {

bool FromUtf8(std::string_view text, std::u16string *out) {
    out->clear();
    if (text.empty())
        return true;
    const int size = static_cast<int>(text.size());
    const int units =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (units <= 0)
        return false;
    out->resize(static_cast<std::size_t>(units));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size,
                               reinterpret_cast<wchar_t *>(out->data()), units) == units;
}

bool IsUtf8(std::string_view text) {
    std::u16string wide;
    return FromUtf8(text, &wide);
}

std::string Utf8(std::u16string_view text) {
    if (text.empty())
        return {};
    // Lone surrogates come out as U+FFFD.
    const auto *wide = reinterpret_cast<const wchar_t *>(text.data());
    const int units = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, units, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        (void)WideCharToMultiByte(CP_UTF8, 0, wide, units, out.data(), size, nullptr, nullptr);
    return out;
}

std::size_t ErrorText(int error, char16_t *buffer, std::size_t capacity) {
    if (capacity == 0)
        return 0;
    buffer[0] = 0;
    if (error == 0)
        return 0;
    // The C library's words are ASCII; each byte is one character.
    const char *text = std::strerror(error);
    std::size_t length = 0;
    while (text[length] != 0 && length + 1 < capacity) {
        buffer[length] = static_cast<unsigned char>(text[length]);
        ++length;
    }
    buffer[length] = 0;
    return length;
}

} // namespace plat
