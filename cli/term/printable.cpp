// SPDX-License-Identifier: MIT
// Names shown as ls shows them, the same on every system.
#include <algorithm>
#include <string>
#include <vector>

#include "nocturo/term.h"

namespace plat::term {

namespace {

// Appends bytes as the inside of a $'...' quote, as ls writes them.
void AppendEscaped(std::string *out, std::string_view bytes) {
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        static constexpr char kNamed[] = "abtnvfr"; // \a (7) to \r (13)
        if (b >= 7 && b <= 13) {
            *out += '\\';
            *out += kNamed[b - 7];
        } else {
            *out += '\\';
            *out += static_cast<char>('0' + (b >> 6));
            *out += static_cast<char>('0' + ((b >> 3) & 7));
            *out += static_cast<char>('0' + (b & 7));
        }
    }
}

// A character a terminal would draw as nothing, or one that turns the
// text after it around: either lets a name read as another
// ("evil\u202Etxt.exe" as "evilexe.txt"). The bidirectional controls are
// all of them, the marks U+061C, U+200E and U+200F with the embeddings,
// overrides and isolates; the invisible ones are the zero-width characters
// and the byte-order mark.
bool HidesOrTurnsText(char16_t c) {
    return c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

} // namespace

std::string Printable(std::u16string_view text) {
    // Each character as UTF-8, marked when a terminal must not get it as it
    // is: a control character (C0, DEL, C1), one that hides or turns the
    // text, a byte that was no UTF-8, or a lone surrogate.
    struct Piece {
        std::string bytes;
        bool special;
    };
    std::vector<Piece> pieces;
    bool anySpecial = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        std::size_t units = 1;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
            units = 2;
        Piece piece{{}, false};
        if (units == 1 && c >= 0xDC80 && c <= 0xDCFF) {
            piece = {std::string(1, static_cast<char>(c - 0xDC00)), true};
        } else if (units == 1 && c >= 0xD800 && c <= 0xDFFF) {
            // Shown as the three bytes a lone surrogate would take in UTF-8.
            piece.bytes = {static_cast<char>(0xE0 | (c >> 12)),
                           static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (c & 0x3F))};
            piece.special = true;
        } else {
            piece.bytes = Utf8(text.substr(i, units));
            piece.special =
                c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || HidesOrTurnsText(c);
        }
        anySpecial = anySpecial || piece.special;
        pieces.push_back(std::move(piece));
        i += units - 1;
    }
    std::string out;
    if (!anySpecial) {
        for (const Piece &piece : pieces)
            out += piece.bytes;
        return out;
    }
    // ls's shell-escape quoting: 'text'$'\033''text', a quote as \'.
    enum { Outside, InQuote, InEscape } state = Outside;
    for (const Piece &piece : pieces) {
        if (piece.special) {
            if (state == InQuote)
                out += '\'';
            if (state != InEscape)
                out += "$'";
            state = InEscape;
            AppendEscaped(&out, piece.bytes);
        } else if (piece.bytes == "'") {
            if (state != Outside)
                out += '\'';
            state = Outside;
            out += "\\'";
        } else {
            if (state == InEscape)
                out += '\'';
            if (state != InQuote)
                out += '\'';
            state = InQuote;
            out += piece.bytes;
        }
    }
    if (state != Outside)
        out += '\'';
    return out;
}

std::string PrintableBytes(std::string_view bytes) {
    std::u16string wide;
    if (!FromUtf8(bytes, &wide)) {
        // A system that keeps no escapes for such bytes: each byte beyond
        // ASCII stands for itself, escaped, which is all that can be said.
        wide.clear();
        for (const char byte : bytes) {
            const auto b = static_cast<unsigned char>(byte);
            wide.push_back(b < 0x80 ? char16_t{b} : static_cast<char16_t>(0xDC00 + b));
        }
    }
    return Printable(wide);
}

std::string Explained(std::u16string_view text, std::u16string_view reason) {
    if (reason.empty())
        return Printable(text);
    const std::size_t stop = std::min(text.find(u'.'), text.size());
    std::string line = Printable(text.substr(0, stop));
    line += ": ";
    line += Printable(reason);
    line += Printable(text.substr(stop));
    return line;
}

} // namespace plat::term
