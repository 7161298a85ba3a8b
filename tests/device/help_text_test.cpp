// SPDX-License-Identifier: MIT
// The help page as the text a window without HTML shows of it.
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <string>

#include "nocturo/help_text.h"

namespace {

std::string Narrow(const std::u16string &text) {
    std::string out;
    for (const char16_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            char escaped[12];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
            out += escaped;
        }
    }
    return out;
}

struct Case {
    const char *what;
    std::u16string_view page;
    std::u16string_view body;
};

const Case kCases[] = {
    {"paragraphs and headings stand apart, spaces collapse", u"<h1>A</h1>\n<p>b\n   c</p><p>d</p>",
     u"A\n\nb c\n\nd\n"},
    {"inline markup adds nothing", u"<p><b>bold</b>, <code>x</code> <kbd>F1</kbd></p>",
     u"bold, x F1\n"},
    {"ordered and unordered items", u"<p>x</p><ol><li>one</li><li>two</li></ol><ul><li>a</li></ul>",
     u"x\n\n1. one\n2. two\n\n\u2022 a\n"},
    {"a list inside an item is indented",
     u"<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul><p>d</p>",
     u"\u2022 a\n  \u2022 b\n\u2022 c\n\nd\n"},
    {"entities known, unknown and unfinished",
     u"<p>&lt;a&gt; &amp; &#233; &#x263A; &bogus; &amp</p>", u"<a> & \u00E9 \u263A &bogus; &amp\n"},
    {"a quoted attribute may hold >", u"<p><a href=\"x>y\" title='>'>link</a> text</p>",
     u"link text\n"},
    {"preformatted text keeps its lines", u"<pre>a\n  b</pre><p>c</p>", u"a\n  b\n\nc\n"},
    {"comments and the doctype say nothing", u"<!DOCTYPE html><!-- <p>no</p> --><p>yes</p>",
     u"yes\n"},
    {"a line break", u"<p>a<br>b</p>", u"a\nb\n"},
    {"a table's cells by tabs, its rows by lines",
     u"<table><tr><th>Key</th><th>Does</th></tr><tr><td>F1</td><td>help</td></tr></table>",
     u"Key\tDoes\nF1\thelp\n"},
    {"a definition under its term", u"<dl><dt>F1</dt><dd>help</dd></dl>", u"F1\n    help\n"},
    {"upper-case tags", u"<P>a</P><UL><LI>b</LI></UL>", u"a\n\n\u2022 b\n"},
};

TEST(HelpText, LaysOutThePageAsABrowserWould) {
    for (const Case &one : kCases) {
        SCOPED_TRACE(one.what);
        EXPECT_EQ(Narrow(plat::HelpPageText(one.page).body), Narrow(std::u16string(one.body)));
    }
}

TEST(HelpText, TheTitleComesFromTheHeadAndNothingElseOfItShows) {
    const plat::HelpText text =
        plat::HelpPageText(u"<html><head><meta charset=\"utf-8\"><title> Nocturo\n  help </title>"
                           u"<style>p { color: red }</style><script>var x = 1;</script></head>"
                           u"<body><p>Hi</p></body></html>");
    EXPECT_EQ(Narrow(text.title), "Nocturo help");
    EXPECT_EQ(Narrow(text.body), "Hi\n");
    EXPECT_EQ(Narrow(plat::HelpPageText(u"<p>no head</p>").title), "");
}

// The page the programs install reads as text too: no markup or entity is
// left over where the reader would see it.
TEST(HelpText, TheProgramsOwnPageLeavesNoMarkup) {
    std::ifstream file(NOCTURO_HELP_PAGE, std::ios::binary);
    ASSERT_TRUE(file.is_open()) << NOCTURO_HELP_PAGE;
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    // The page is ASCII but for a few characters; those are kept whole.
    std::u16string page;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            page.push_back(c);
        } else if ((c & 0xE0) == 0xC0 && i + 1 < bytes.size()) {
            page.push_back(static_cast<char16_t>(((c & 0x1F) << 6) | (bytes[++i] & 0x3F)));
        } else if ((c & 0xF0) == 0xE0 && i + 2 < bytes.size()) {
            const auto second = static_cast<unsigned char>(bytes[++i]);
            const auto third = static_cast<unsigned char>(bytes[++i]);
            page.push_back(static_cast<char16_t>(((c & 0x0F) << 12) | ((second & 0x3F) << 6) |
                                                 (third & 0x3F)));
        } else {
            ADD_FAILURE() << "a character beyond the page's own at byte " << i;
        }
    }
    const plat::HelpText text = plat::HelpPageText(page);
    EXPECT_EQ(Narrow(text.title), "Nocturo help");
    const std::string body = Narrow(text.body);
    EXPECT_EQ(body.find('<'), std::string::npos);
    EXPECT_FALSE(std::regex_search(body, std::regex("&[a-z#0-9]+;")));
    EXPECT_EQ(body.find("\n\n\n"), std::string::npos) << "never two empty lines";
}

} // namespace
