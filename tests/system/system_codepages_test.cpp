// SPDX-License-Identifier: MIT
// The code pages besides 1252, through the machine's converter as the
// programs have it: iconv on POSIX, the system's own tables on Windows. Both
// must give the device's bytes, so the expected bytes are one table for both.
#include <gtest/gtest.h>
#include <string>

#include "nocturo/codepage.h"
#include "nocturo/services.h"
#ifdef _WIN32
#include "nocturo/win32.h"
#else
#include "nocturo/posix.h"
#endif

namespace {

// Every code page but 1252 through the machine's converter, as the programs
// have it.
class CodePages : public ::testing::Test {
  protected:
#ifdef _WIN32
    const plat::Installed installed_{plat::Services {
        .codePages = &plat::win32::SystemCodePages()
    }};
#else
    const plat::Installed installed_{plat::Services{.codePages = &plat::posix::SystemCodePages()}};
#endif

    static std::string Convert(unsigned codePage, const std::u16string &text, bool *complete,
                               std::size_t capacity = 128) {
        std::string out(capacity, '\x7F');
        const plat::Converted converted =
            plat::WideToCodePage(codePage, text.c_str(), out.data(), capacity);
        EXPECT_TRUE(converted.supported) << codePage;
        EXPECT_GE(converted.written, 1u);
        if (converted.written == 0)
            return {};
        EXPECT_EQ(out[converted.written - 1], '\0');
        out.resize(converted.written - 1);
        *complete = converted.complete;
        return out;
    }

  private:
};

std::string Units(const std::u16string &text) {
    std::string units;
    for (char16_t c : text)
        units += std::to_string(static_cast<unsigned>(c)) + " ";
    return units;
}

struct Pair {
    unsigned codePage;
    std::u16string text;
    std::string bytes;
};

// What the device's own conversion makes of these, one or two per script.
TEST_F(CodePages, KnownPairsOfEveryCodePage) {
    const Pair pairs[] = {
        {1250, u"\u0141\u00F3d\u017A \u0150\u0165\u0160\u20AC",
         "\xA3\xF3\x64\x9F \xD5\x9D\x8A\x80"},
        {1251, u"\u043F\u0430\u0440\u043E\u043B\u044C", "\xEF\xE0\xF0\xEE\xEB\xFC"},
        {1251, u"\u0441\u0435\u043A\u0440\u0435\u0442", "\xF1\xE5\xEA\xF0\xE5\xF2"},
        {1251, u"\u0401\u0451\u0402\u2116\u20AC", "\xA8\xB8\x80\xB9\x88"},
        {1252, u"\u00E9t\u00E9 \u20AC", "\xE9t\xE9 \x80"},
        {1253, u"\u03A9\u03BC\u03AD\u03B3\u03B1 \u0386\u20AC", "\xD9\xEC\xDD\xE3\xE1 \xA2\x80"},
        {1254, u"\u015F\u011F\u0130\u0131", "\xFE\xF0\xDD\xFD"},
        {1255, u"\u05E9\u05DC\u05D5\u05DD \u20AA\u20AC", "\xF9\xEC\xE5\xED \xA4\x80"},
        {1256, u"\u0633\u0644\u0627\u0645 \u067E\u06A9\u20AC", "\xD3\xE1\xC7\xE3 \x81\x98\x80"},
        {1257, u"\u0104\u017Euolas \u0101\u20AC", "\xC0\xFEuolas \xE2\x80"},
        {1258, u"\u0111\u01B0\u0102\u20AB \u00EA\u0323", "\xF0\xFD\xC3\xFE \xEA\xF2"},
        {874, u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u20AC", "\xCA\xC7\xD1\xCA\xB4\xD5\x80"},
        {932, u"\u65E5\u672C\u8A9E", "\x93\xFA\x96\x7B\x8C\xEA"},
        {932, u"\u30D1\u30B9\u30EF\u30FC\u30C9", "\x83\x70\x83\x58\x83\x8F\x81\x5B\x83\x68"},
        {932, u"\uFF71\u2460\uFF76\uFF80", "\xB1\x87\x40\xB6\xC0"},
        {936, u"\u4E2D\u6587\u5BC6\u7801", "\xD6\xD0\xCE\xC4\xC3\xDC\xC2\xEB"},
        {936, u"\u20AC", "\x80"},
        {949, u"\uD55C\uAE00 \uBE44\uBC00\uBC88\uD638",
         "\xC7\xD1\xB1\xDB \xBA\xF1\xB9\xD0\xB9\xF8\xC8\xA3"},
        {949, u"\uB620", "\x8C\x63"},
        {950, u"\u4E2D\u6587\u5BC6\u78BC\u20AC", "\xA4\xA4\xA4\xE5\xB1\x4B\xBD\x58\xA3\xE1"},
    };
    for (const Pair &pair : pairs) {
        bool complete = false;
        EXPECT_EQ(Convert(pair.codePage, pair.text, &complete), pair.bytes) << pair.codePage;
        EXPECT_TRUE(complete) << pair.codePage;
    }
}

// No look-alike: what the page lacks is '?', and the caller hears of it.
// Among these are glibc's own best-fit forms (yen to backslash in 932) and
// its decompositions of precomposed letters (1255, 1258), which the device
// does not make either.
TEST_F(CodePages, WhatThePageLacksIsQuestionMarkAndReported) {
    const Pair pairs[] = {
        {1250, u"a\u0101", "a?"},
        {1251, u"\u00E9t\u00E9", "?t?"},
        {1251, u"\u043F\u0430\u0440\u043E\u043B\u044C", "\xEF\xE0\xF0\xEE\xEB\xFC"},
        {1252, u"\u043F\u0430\u0440\u043E\u043B\u044C", "??????"},
        {1253, u"\u0401", "?"},
        {1254, u"\u0100", "?"},
        {1255, u"\uFB2A", "?"},
        {1256, u"\u05D0", "?"},
        {1257, u"\u00C3", "?"},
        {1258, u"Vi\u1EC7t", "Vi?t"},
        {1258, u"\u00C3", "?"},
        {874, u"\u0101", "?"},
        {932, u"\u00A5\u203E\u301C", "???"},
        {936, u"\uD55C", "?"},
        {949, u"\u0E01", "?"},
        {950, u"\u00A2", "?"},
        {950, u"a\U0001F511b", "a?b"},
    };
    for (const Pair &pair : pairs) {
        bool complete = true;
        EXPECT_EQ(Convert(pair.codePage, pair.text, &complete), pair.bytes)
            << pair.codePage << " " << Units(pair.text);
        EXPECT_EQ(complete, pair.bytes.find('?') == std::string::npos) << pair.codePage;
    }
}

TEST_F(CodePages, ADoubleByteCharacterIsNeverCutInHalf) {
    bool complete = false;
    // 0x82A0 is the hiragana a: two bytes a piece.
    const std::u16string kana(100, u'\u3042');
    const std::string fits = Convert(932, kana, &complete);
    EXPECT_EQ(fits.size(), 126u) << "63 whole characters of the 127 bytes";
    EXPECT_EQ(fits.substr(0, 4), "\x82\xA0\x82\xA0");
    EXPECT_EQ(Convert(932, u"a\u3042", &complete, 3), "a");
    EXPECT_EQ(Convert(932, u"a\u3042", &complete, 4), "a\x82\xA0");
    EXPECT_EQ(Convert(932, u"ab\u3042", &complete, 4), "ab") << "one byte left is not enough";
    // Only what fits counts: a '?' past the limit is not part of the text.
    EXPECT_EQ(Convert(932, u"ab\u00A5", &complete, 3), "ab");
    EXPECT_TRUE(complete);
}

TEST_F(CodePages, AnUnknownPageOrNoConverterConvertsNothing) {
    char out[8] = {'x', 'x'};
    plat::Converted converted = plat::WideToCodePage(1234, u"abc", out, sizeof out);
    EXPECT_FALSE(converted.supported);
    EXPECT_EQ(converted.written, 1u);
    EXPECT_EQ(out[0], '\0');

    {
        const plat::Installed none(plat::Services{.codePages = &plat::NoCodePages()});
        converted = plat::WideToCodePage(1251, u"abc", out, sizeof out);
        EXPECT_FALSE(converted.supported) << "no converter installed";
        converted = plat::WideToCodePage(1252, u"abc", out, sizeof out);
        EXPECT_TRUE(converted.supported) << "1252 is built in";
        EXPECT_STREQ(out, "abc");
    }

    for (unsigned page : plat::kCodePages)
        EXPECT_TRUE(plat::IsKnownCodePage(page));
    EXPECT_FALSE(plat::IsKnownCodePage(1200)) << "UTF-16 is no ANSI code page";
    EXPECT_FALSE(plat::IsKnownCodePage(65001));
}

} // namespace
