// SPDX-License-Identifier: MIT
#include <cstdint>

#include "nocturo/posix.h"

namespace plat::posix {

bool ToUtf8(std::u16string_view text, std::string *out, LoneSurrogate lone) {
    out->clear();
    out->reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        const std::uint32_t next = i + 1 < text.size() ? text[i + 1] : 0;
        if (c >= 0xD800 && c <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            if (lone == LoneSurrogate::Replace) {
                c = 0xFFFD;
            } else if (c >= 0xDC80 && c <= 0xDCFF) {
                out->push_back(static_cast<char>(c - 0xDC00)); // a byte that was no UTF-8
                continue;
            } else {
                return false;
            }
        }
        if (c < 0x80) {
            out->push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (c >> 6)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (c >> 12)));
            out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (c >> 18)));
            out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return true;
}

bool ToUtf8(const char16_t *text, std::string *out) {
    return ToUtf8(std::u16string_view(text), out, LoneSurrogate::Escape);
}

} // namespace plat::posix

namespace plat {

bool FromUtf8(std::string_view text, std::u16string *out) {
    out->clear();
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::uint32_t c = 0;
        std::size_t extra = 0;
        std::uint32_t least = 0; // smallest value of this length: no overlong forms
        bool valid = true;
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            c = lead & 0x1Fu, extra = 1, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            c = lead & 0x0Fu, extra = 2, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            c = lead & 0x07u, extra = 3, least = 0x10000;
        } else {
            valid = false;
        }
        if (valid && text.size() - i <= extra)
            valid = false;
        for (std::size_t k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                valid = false;
            c = (c << 6) | (next & 0x3Fu);
        }
        if (valid && (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
            valid = false;
        if (!valid) {
            // This byte alone, kept as its escape; decoding goes on after it.
            out->push_back(static_cast<char16_t>(0xDC00 + lead));
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(c));
        }
        i += extra + 1;
    }
    return true;
}

bool IsUtf8(std::string_view text) {
    std::u16string wide;
    (void)FromUtf8(text, &wide);
    // Valid UTF-8 never decodes to a surrogate, so any here is an escape.
    for (std::size_t i = 0; i < wide.size(); ++i) {
        if (wide[i] >= 0xD800 && wide[i] <= 0xDBFF)
            ++i; // a pair's first half: the second is its partner
        else if (wide[i] >= 0xDC00 && wide[i] <= 0xDFFF)
            return false;
    }
    return true;
}

std::string Utf8(std::u16string_view text) {
    std::string out;
    (void)posix::ToUtf8(text, &out, posix::LoneSurrogate::Replace); // cannot fail
    return out;
}

} // namespace plat
