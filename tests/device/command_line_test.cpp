// SPDX-License-Identifier: MIT
// Arguments as a command line holds them: what Explorer writes is read as
// Windows reads it, and every name written here comes back whole.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nocturo/command_line.h"

namespace {

using Arguments = std::vector<std::u16string>;

struct SplitCase {
    const char *name;
    const char16_t *text;
    Arguments arguments;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, ReadsTheArgumentsAsWindowsDoes) {
    EXPECT_EQ(plat::SplitArguments(GetParam().text), GetParam().arguments);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SplitTest,
    ::testing::Values(
        SplitCase{"Null", nullptr, {}}, SplitCase{"Blank", u" \t\r ", {}},
        SplitCase{"Blanks", u" a.txt\t b.noc\r", {u"a.txt", u"b.noc"}},
        // Explorer quotes a path with blanks; a quote may also stand inside.
        SplitCase{
            "Quoted", u"\"C:\\My Files\\a.txt\" C:\\b.txt", {u"C:\\My Files\\a.txt", u"C:\\b.txt"}},
        SplitCase{"QuoteInside", u"C:\\My\" \"Files\\a.txt", {u"C:\\My Files\\a.txt"}},
        SplitCase{"Empty", u"\"\" a", {u"", u"a"}},
        // Backslashes count only before a quote.
        SplitCase{"TrailingBackslash", u"\"C:\\dir\\\\\" x", {u"C:\\dir\\", u"x"}},
        SplitCase{"EscapedQuote", u"a\\\"b", {u"a\"b"}},
        SplitCase{"BackslashesAlone", u"\\\\server\\share\\f", {u"\\\\server\\share\\f"}},
        SplitCase{"NewlineIsPartOfAName", u"a\nb c", {u"a\nb", u"c"}},
        SplitCase{"NeverClosed", u"\"a b", {u"a b"}}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(QuotedArgumentTest, EveryNameComesBackWhole) {
    const Arguments names = {
        u"plain.txt",           u"/home/user/my file.txt",   u"",
        u"C:\\Program Files\\", u"say \"hi\".txt",           u"back\\\"slash",
        u"tab\there",           u"\\\\server\\share\\a b\\", u"ends with \\\\"};
    std::u16string line;
    for (const std::u16string &name : names)
        line += plat::QuotedArgument(name) + u" ";
    EXPECT_EQ(plat::SplitArguments(line.c_str()), names);
    // One that needs nothing is left as it is.
    EXPECT_EQ(plat::QuotedArgument(u"C:\\a.txt"), u"C:\\a.txt");
}

} // namespace
