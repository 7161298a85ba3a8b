// SPDX-License-Identifier: MIT
// The window's one setting on POSIX: the passwords' code page.
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

#include "nocturo/posix.h"

namespace {

// The window's setting: the variable for one run over the file, the file's
// last "codepage" line, 1252 when neither says anything, 0 for what names
// no code page.
TEST(CodePageSetting, VariableOverFileThenTheDefault) {
    const std::string file = ::testing::TempDir() + "nocturo-settings-test";
    struct Case {
        const char *variable;
        const char *settings; // null: no file
        unsigned codePage;
    };
    const Case cases[] = {
        {nullptr, nullptr, 1252},
        {"", nullptr, 1252},
        {"1251", nullptr, 1251},
        {" 932 ", "codepage = 1253\n", 932},
        {nullptr, "# a handheld from Athens\ncodepage = 1253\n", 1253},
        {nullptr, "codepage=874\r\n", 874},
        {nullptr, "codepage = 1250\ncodepage = 1257\n", 1257},
        {nullptr, "other = 5\n", 1252},
        {nullptr, "codepage = cyrillic\n", 0},
        {nullptr, "codepage = 65001\n", 0},
        {"1234", "codepage = 1251\n", 0},
        {"-1251", nullptr, 0},
    };
    for (const Case &c : cases) {
        std::remove(file.c_str());
        if (c.settings != nullptr) {
            std::FILE *out = std::fopen(file.c_str(), "w");
            ASSERT_NE(out, nullptr);
            std::fputs(c.settings, out);
            std::fclose(out);
        }
        EXPECT_EQ(plat::posix::CodePageSettingFrom(c.variable, file).codePage, c.codePage)
            << (c.variable != nullptr ? c.variable : "(unset)") << " / "
            << (c.settings != nullptr ? c.settings : "(no file)");
    }
    std::remove(file.c_str());
}

// What the window says of a value it cannot take: the value as written, and
// whether the variable or the file holds it.
TEST(CodePageSetting, AValueThatNamesNoCodePageIsKeptAsWritten) {
    const std::string file = ::testing::TempDir() + "nocturo-settings-bad";
    std::FILE *out = std::fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs("codepage = 1251\ncodepage =  cyrillic \n", out);
    std::fclose(out);
    const plat::CodePageSettingResult inFile = plat::posix::CodePageSettingFrom(nullptr, file);
    EXPECT_EQ(inFile.codePage, 0u);
    EXPECT_EQ(inFile.written, "cyrillic");
    EXPECT_FALSE(inFile.fromVariable);
    EXPECT_EQ(inFile.file, std::u16string(file.begin(), file.end()));
    const plat::CodePageSettingResult inVariable = plat::posix::CodePageSettingFrom("65001", file);
    EXPECT_EQ(inVariable.written, "65001");
    EXPECT_TRUE(inVariable.fromVariable);
    EXPECT_TRUE(plat::posix::CodePageSettingFrom(nullptr, file + "-none").written.empty());
    std::remove(file.c_str());
}

// Saving sets the one line the setting reads and leaves the user's others.
TEST(CodePageSetting, SavingKeepsTheOtherLines) {
    struct Case {
        const char *before; // null: no file yet
        const char *after;
    };
    const Case cases[] = {
        {nullptr, "codepage = 1251\n"},
        {"", "codepage = 1251\n"},
        {"# mine\nother = 5", "# mine\nother = 5\ncodepage = 1251\n"},
        {"codepage = 1250\n# Sofia\ncodepage = 932\nz = 1\n",
         "codepage = 1250\n# Sofia\ncodepage = 1251\nz = 1\n"},
        {"# codepage = 1250\n", "# codepage = 1250\ncodepage = 1251\n"},
    };
    const std::string folder = ::testing::TempDir() + "nocturo-settings-save";
    const std::string file = folder + "/nocturo/settings";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before != nullptr ? c.before : "(no file)");
        std::remove(file.c_str());
        if (c.before != nullptr) {
            ASSERT_TRUE(plat::WriteCodePageSetting(file, 874)); // makes the folder
            std::FILE *out = std::fopen(file.c_str(), "w");
            ASSERT_NE(out, nullptr);
            std::fputs(c.before, out);
            std::fclose(out);
        }
        ASSERT_TRUE(plat::WriteCodePageSetting(file, 1251));
        std::FILE *in = std::fopen(file.c_str(), "r");
        ASSERT_NE(in, nullptr);
        char text[256] = {};
        const std::size_t length = std::fread(text, 1, sizeof text - 1, in);
        std::fclose(in);
        EXPECT_EQ(std::string(text, length), c.after);
        EXPECT_EQ(plat::posix::CodePageSettingFrom(nullptr, file).codePage, 1251u);
    }
    EXPECT_FALSE(plat::WriteCodePageSetting(file, 65001)) << "no code page the window knows";
    EXPECT_FALSE(plat::WriteCodePageSetting(folder + "/nocturo/settings/under-a-file", 1251));
    std::remove(file.c_str());
}

} // namespace
