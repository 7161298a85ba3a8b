// SPDX-License-Identifier: MIT
// The rule engine against hashcat's documented examples and the edges
// where a position leaves the word; and rule files, refused by line and
// function when they hold what is not supported.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "nocturo/rules.h"
#include "sources.h"

namespace noc::recovery {
namespace {

constexpr const char *kRejected = nullptr;

// The output of one rule on one word, or null when it rejects the word.
struct RuleCase {
    const char *rule;
    const char *word;
    const char *output;
};

std::string ApplyOne(const char *rule, const std::string &word, bool *kept) {
    const RuleSetResult parsed = ParseRules(rule, 1252);
    EXPECT_EQ(parsed.error, RuleError::None) << rule;
    if (!parsed.rules)
        return {};
    char out[kPasswordCopy];
    std::size_t length = 0;
    *kept = parsed.rules->Apply(0, word.data(), word.size(), out, &length);
    EXPECT_EQ(std::strlen(out), length);
    return std::string(out, length);
}

void ExpectRules(const RuleCase *cases, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const RuleCase &c = cases[i];
        bool kept = false;
        const std::string output = ApplyOne(c.rule, c.word, &kept);
        if (c.output == kRejected) {
            EXPECT_FALSE(kept) << c.rule << " on " << c.word << " gave " << output;
        } else {
            EXPECT_TRUE(kept) << c.rule << " on " << c.word;
            EXPECT_EQ(output, c.output) << c.rule << " on " << c.word;
        }
    }
}

// hashcat's own examples, each function on p@ssW0rd as its documentation
// shows it.
TEST(Rules, HashcatsDocumentedExamples) {
    const RuleCase cases[] = {
        {":", "p@ssW0rd", "p@ssW0rd"},
        {"l", "p@ssW0rd", "p@ssw0rd"},
        {"u", "p@ssW0rd", "P@SSW0RD"},
        {"c", "p@ssW0rd", "P@ssw0rd"},
        {"C", "p@ssW0rd", "p@SSW0RD"},
        {"t", "p@ssW0rd", "P@SSw0RD"},
        {"T3", "p@ssW0rd", "p@sSW0rd"},
        {"r", "p@ssW0rd", "dr0Wss@p"},
        {"d", "p@ssW0rd", "p@ssW0rdp@ssW0rd"},
        {"p2", "p@ssW0rd", "p@ssW0rdp@ssW0rdp@ssW0rd"},
        {"f", "p@ssW0rd", "p@ssW0rddr0Wss@p"},
        {"{", "p@ssW0rd", "@ssW0rdp"},
        {"}", "p@ssW0rd", "dp@ssW0r"},
        {"$1$2", "p@ssW0rd", "p@ssW0rd12"},
        {"^2^1", "p@ssW0rd", "12p@ssW0rd"},
        {"[", "p@ssW0rd", "@ssW0rd"},
        {"]", "p@ssW0rd", "p@ssW0r"},
        {"D3", "p@ssW0rd", "p@sW0rd"},
        {"x04", "p@ssW0rd", "p@ss"},
        {"O12", "p@ssW0rd", "psW0rd"},
        {"i4!", "p@ssW0rd", "p@ss!W0rd"},
        {"o3$", "p@ssW0rd", "p@s$W0rd"},
        {"'6", "p@ssW0rd", "p@ssW0"},
        {"ss$", "p@ssW0rd", "p@$$W0rd"},
        {"@s", "p@ssW0rd", "p@W0rd"},
        {"z2", "p@ssW0rd", "ppp@ssW0rd"},
        {"Z2", "p@ssW0rd", "p@ssW0rddd"},
        {"q", "p@ssW0rd", "pp@@ssssWW00rrdd"},
        {"lMX428", "p@ssW0rd", "p@ssw0rdw0"},
        {"uMl4", "p@ssW0rd", "p@ssw0rdP@SSW0RD"},
        {"rMr6", "p@ssW0rd", "dr0Wss@pp@ssW0rd"},
        {"lMuX084", "p@ssW0rd", "P@SSp@ssw0rdW0RD"},
        {"k", "p@ssW0rd", "@pssW0rd"},
        {"K", "p@ssW0rd", "p@ssW0dr"},
        {"*34", "p@ssW0rd", "p@sWs0rd"},
        {"L2", "p@ssW0rd", "p@\xE6sW0rd"},
        {"R2", "p@ssW0rd", "p@9sW0rd"},
        {"+2", "p@ssW0rd", "p@tsW0rd"},
        {"-1", "p@ssW0rd", "p?ssW0rd"},
        {".1", "p@ssW0rd", "psssW0rd"},
        {",1", "p@ssW0rd", "ppssW0rd"},
        {"y2", "p@ssW0rd", "p@p@ssW0rd"},
        {"Y2", "p@ssW0rd", "p@ssW0rdrd"},
        {"E", "p@ssW0rd w0rld", "P@ssw0rd W0rld"},
        {"e-", "p@ssW0rd-w0rld", "P@ssw0rd-W0rld"},
        {"30-", "pass-word", "pass-Word"},
        // The rejections, with the examples of the same documentation.
        {"<G", "p@ssW0rd", "p@ssW0rd"},
        {"<7", "p@ssW0rd", kRejected},
        {"<8", "p@ssW0rd", "p@ssW0rd"},
        {">8", "p@ssW0rd", "p@ssW0rd"},
        {">9", "p@ssW0rd", kRejected},
        {"_7", "p@ssW0rd", kRejected},
        {"_8", "p@ssW0rd", "p@ssW0rd"},
        {"!z", "p@ssW0rd", "p@ssW0rd"},
        {"!W", "p@ssW0rd", kRejected},
        {"/e", "p@ssW0rd", kRejected},
        {"/W", "p@ssW0rd", "p@ssW0rd"},
        {"(h", "p@ssW0rd", kRejected},
        {"(p", "p@ssW0rd", "p@ssW0rd"},
        {")t", "p@ssW0rd", kRejected},
        {")d", "p@ssW0rd", "p@ssW0rd"},
        {"=1a", "p@ssW0rd", kRejected},
        {"=1@", "p@ssW0rd", "p@ssW0rd"},
        {"%2a", "p@ssW0rd", kRejected},
        {"%2s", "p@ssW0rd", "p@ssW0rd"},
        {"rMrQ", "p@ssW0rd", "p@ssW0rd"},
        {"rMQ", "p@ssW0rd", kRejected},
    };
    ExpectRules(cases, std::size(cases));
}

// Where a position or a range leaves the word, the word stays as it is
// (hashcat's functions check their bounds); the memory's X rejects
// instead; outputs that are no password are rejected.
TEST(Rules, EdgesOfTheWord) {
    const RuleCase cases[] = {
        {"TF", "abc", "abc"},
        {"D3", "abc", "abc"},
        {"x12", "abc", "bc"},
        {"x13", "abc", "abc"},
        {"x30", "abc", "abc"},
        {"O13", "abc", "abc"},
        {"i3!", "abc", "abc!"},
        {"i4!", "abc", "abc"},
        {"o3!", "abc", "abc"},
        {"'5", "abc", "abc"},
        {"*05", "abc", "abc"},
        {"k", "a", "a"},
        {"K", "a", "a"},
        {".2", "abc", "abc"},
        {",0", "abc", "abc"},
        {"y4", "abc", "abc"},
        {"Y3", "abc", "abcabc"},
        {"+9", "abc", "abc"},
        {"31-", "a-b", "a-b"},
        {"ea", "apple", "APple"}, // the separator first: hashcat raises what follows it
        {"=5a", "abc", kRejected},
        {"X021", "ab", "aabb"},
        {"X031", "ab", kRejected},
        {"X013", "ab", kRejected},
        {"Q", "abc", kRejected},
        {"lQ", "ABC", "abc"},
        {"4", "ab", "abab"},
        {"c", "1abc", "1abc"},
        {"C", "1abc", "1ABC"},
        // Case is ASCII's: a code page's letters keep theirs.
        {"u", "\xE9t\xE9", "\xE9T\xE9"},
        // Outputs that are no password.
        {"[", "a", kRejected},
        {"@a", "aaa", kRejected},
        {"-0",
         "\x01"
         "a",
         kRejected},
        // A function that would pass 255 bytes leaves the word alone.
        {"p9p9", "abcdefgh",
         "abcdefghabcdefghabcdefghabcdefghabcdefghabcdefghabcdefgh"
         "abcdefghabcdefghabcdefgh"},
        {"p9q'Z", "abcdefghijklm", "abcdefghijklmabcdefghijklmabcdefghi"},
        // Ten copies of thirteen are 130 bytes, three too many.
        {"p9", "abcdefghijklm", kRejected},
        {"p9]]]", "abcdefghijklm",
         "abcdefghijklmabcdefghijklmabcdefghijklmabcdefghijklmabcdefghijklm"
         "abcdefghijklmabcdefghijklmabcdefghijklmabcdefghijklmabcdefghij"},
        {"'0$Z", "abc", "Z"},
        {"$\\x41", "ab", "abA"},
        {"s\\x", "a\\b", "axb"},
        {"$ ", "ab", "ab "},
        {"$é", "ab", "ab\xE9"},
    };
    ExpectRules(cases, std::size(cases));
}

struct BadFile {
    const char *why;
    const char *text;
    RuleError error;
    std::size_t line;
    std::size_t column;
    const char *function;
};

TEST(Rules, AFileIsRefusedByLineAndFunction) {
    const BadFile cases[] = {
        {"an unsupported function", ":\n# vN inserts\n\n$1 v2x\n", RuleError::Unsupported, 4, 3,
         "v"},
        {"a function of no engine", "l\r\nu\r\nW\r\n", RuleError::Unsupported, 3, 0, "W"},
        {"a letter beyond ASCII", "$1\n§", RuleError::Unsupported, 2, 0, "§"},
        {"arguments cut short", "c\n$", RuleError::Incomplete, 2, 0, "$"},
        {"a position that is none", "T!", RuleError::BadPosition, 1, 0, "T"},
        {"a character 1252 lacks", "$п", RuleError::NoForm, 1, 0, "$"},
        {"no UTF-8", "$\xE9", RuleError::NotUtf8, 1, 0, "$"},
        {"nothing but comments", "# best\n\n#64\n", RuleError::NoRules, 0, 0, ""},
    };
    for (const BadFile &bad : cases) {
        SCOPED_TRACE(bad.why);
        const RuleSetResult result = ParseRules(bad.text, 1252);
        EXPECT_EQ(result.error, bad.error);
        EXPECT_EQ(result.line, bad.line);
        EXPECT_EQ(result.column, bad.column);
        EXPECT_EQ(result.function, bad.function);
        EXPECT_EQ(result.rules, nullptr);
    }
}

TEST(Rules, CommentsBlankLinesAndLineEndsAreNoRules) {
    const RuleSetResult result = ParseRules("\xEF\xBB\xBF:\r\n# a comment\n\n  c $1  \nr", 1252);
    ASSERT_EQ(result.error, RuleError::None);
    ASSERT_EQ(result.rules->Count(), 3u);
    char out[kPasswordCopy];
    std::size_t length = 0;
    ASSERT_TRUE(result.rules->Apply(1, "word", 4, out, &length));
    EXPECT_STREQ(out, "Word1");
    ASSERT_TRUE(result.rules->Apply(2, "word", 4, out, &length));
    EXPECT_STREQ(out, "drow");
}

TEST(Rules, ReadWholeFromAnInput) {
    test::MemoryInput input("l\n$1\n", true);
    const RuleSetResult result = ReadRules(input, 1252);
    ASSERT_EQ(result.error, RuleError::None);
    EXPECT_EQ(result.rules->Count(), 2u);
}

// The rule files hashcat ships, where this machine has them (Debian's
// hashcat-data): every line of the common ones is a rule here.
TEST(Rules, TheCommonRuleFilesParseWhole) {
    const std::filesystem::path folder = "/usr/share/hashcat/rules";
    if (!std::filesystem::exists(folder / "best64.rule"))
        GTEST_SKIP() << "no hashcat rule files on this machine";
    for (const char *name : {"best64.rule", "rockyou-30000.rule", "dive.rule", "d3ad0ne.rule",
                             "generated2.rule", "InsidePro-PasswordsPro.rule", "T0XlC.rule"}) {
        std::ifstream file(folder / name, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        const RuleSetResult result = ParseRules(text.str(), 1252);
        EXPECT_EQ(result.error, RuleError::None)
            << name << " line " << result.line << ": " << result.function;
    }
}

} // namespace
} // namespace noc::recovery
