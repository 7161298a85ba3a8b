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
        EXPECT_EQ(plat::posix::CodePageSettingFrom(c.variable, file), c.codePage)
            << (c.variable != nullptr ? c.variable : "(unset)") << " / "
            << (c.settings != nullptr ? c.settings : "(no file)");
    }
    std::remove(file.c_str());
}

} // namespace
