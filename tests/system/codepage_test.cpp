// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <string>

#include "nocturo/codepage.h"

namespace {

std::string Convert(const std::u16string &text, std::size_t capacity = 256) {
    std::string out(capacity > 0 ? capacity : 1, '\x7F');
    const std::size_t written = plat::WideToWindows1252(text.c_str(), out.data(), capacity);
    EXPECT_GE(written, capacity > 0 ? 1u : 0u);
    if (written > 0) {
        EXPECT_EQ(out[written - 1], '\0') << "always terminated";
        out.resize(written - 1);
    } else {
        out.clear();
    }
    return out;
}

struct Case {
    const char *what;
    std::u16string text;
    std::string bytes;
};

TEST(Windows1252, ConvertsEveryRange) {
    const Case cases[] = {
        {"ASCII", u"secret 42", "secret 42"},
        {"accented letters", u"\u00E9t\u00E9 \u00C7a \u00FF",
         "\xE9t\xE9 \xC7"
         "a \xFF"},
        {"Latin-1 symbols", u"\u00A0\u00A3\u00B5", "\xA0\xA3\xB5"},
        {"euro, quotes, dashes", u"\u20AC\u201A\u2018\u2019\u201C\u201D\u2013\u2014",
         "\x80\x82\x91\x92\x93\x94\x96\x97"},
        {"letters of 0x80-0x9F", u"\u0160\u0152\u017D\u0161\u0153\u017E\u0178\u0192",
         "\x8A\x8C\x8E\x9A\x9C\x9E\x9F\x83"},
        {"the rest of 0x80-0x9F",
         u"\u201E\u2026\u2020\u2021\u02C6\u2030\u2039\u2022\u02DC"
         u"\u2122\u203A",
         "\x84\x85\x86\x87\x88\x89\x8B\x95\x98\x99\x9B"},
        {"undefined positions keep their value", u"\u0081\u008D\u008F\u0090\u009D",
         "\x81\x8D\x8F\x90\x9D"},
        {"C1 controls the page replaced", u"\u0080\u0085\u009F", "???"},
        {"outside the page", u"\u0100\u4E2D\u20AD", "???"},
        {"surrogate pair is one character", u"a\U0001F511b", "a?b"},
        {"lone surrogates", u"\xD800x\xDC00", "?x?"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Convert(c.text), c.bytes) << c.what;
}

TEST(Windows1252, LimitCountsBytesWithTerminator) {
    EXPECT_EQ(Convert(u"abcdef", 4), "abc");
    EXPECT_EQ(Convert(u"abc", 4), "abc");
    EXPECT_EQ(Convert(u"abc", 1), "");
    // A pair that does not fit is not split into a half character.
    EXPECT_EQ(Convert(u"ab\U0001F511", 3), "ab");
    EXPECT_EQ(Convert(u"ab\U0001F511", 4), "ab?");

    char untouched = 'x';
    EXPECT_EQ(plat::WideToWindows1252(u"abc", &untouched, 0), 0u);
    EXPECT_EQ(untouched, 'x');
    char exact[4];
    EXPECT_EQ(plat::WideToWindows1252(u"abc", exact, 4), 4u);
}

TEST(Windows1252, EveryByteRoundTrips) {
    for (unsigned byte = 1; byte < 256; ++byte) {
        const char16_t wide[2] = {plat::Windows1252ToWide(static_cast<unsigned char>(byte)), 0};
        char back[2] = {};
        ASSERT_EQ(plat::WideToWindows1252(wide, back, 2), 2u) << byte;
        EXPECT_EQ(static_cast<unsigned char>(back[0]), byte) << "byte " << byte;
    }
    EXPECT_EQ(plat::Windows1252ToWide(0x80), u'\u20AC');
    EXPECT_EQ(plat::Windows1252ToWide(0x9F), u'\u0178');
    EXPECT_EQ(plat::Windows1252ToWide(0xE9), u'\u00E9');
}

} // namespace
