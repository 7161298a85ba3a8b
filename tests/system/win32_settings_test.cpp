// SPDX-License-Identifier: MIT
// The window's one setting on Windows: the variable over nocturo\settings in
// %APPDATA%, a folder whose name need not be ASCII.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include "nocturo/win32.h"

namespace {

TEST(CodePageSetting, VariableOverTheAppDataFileThenTheDefault) {
    namespace fs = std::filesystem;
    const fs::path appData = fs::temp_directory_path() / L"nocturo r\u00e9glages \u0434\u0430";
    const fs::path file = appData / L"nocturo" / L"settings";
    fs::create_directories(file.parent_path());
    struct Case {
        const wchar_t *variable; // null: unset
        const char *settings;    // null: no file
        unsigned codePage;
    };
    const Case cases[] = {
        {nullptr, nullptr, 1252},
        {nullptr, "codepage = 1251\r\n", 1251},
        {nullptr, "# Tokyo\ncodepage = 1250\ncodepage = 932\n", 932},
        {L"1253", "codepage = 1251\n", 1253},
        {L"", "codepage = 874\n", 874},
        {L"\u0661\u0662\u0665\u0661", nullptr, 0}, // Arabic-Indic digits are no number here
        {L"1234", nullptr, 0},
        {nullptr, "codepage = 65001\n", 0},
    };
    wchar_t saved[32768] = {};
    const bool hadAppData = GetEnvironmentVariableW(L"APPDATA", saved, 32768) != 0;
    ASSERT_TRUE(SetEnvironmentVariableW(L"APPDATA", appData.c_str()));
    for (const Case &c : cases) {
        fs::remove(file);
        if (c.settings != nullptr) {
            std::ofstream out(file, std::ios::binary);
            out << c.settings;
        }
        ASSERT_TRUE(SetEnvironmentVariableW(L"NOCTURO_CODEPAGE", c.variable));
        EXPECT_EQ(plat::PasswordCodePageSetting().codePage, c.codePage)
            << (c.settings != nullptr ? c.settings : "(no file)");
    }
    // Saved where it is read, over a file that is there, under a folder
    // whose name is no ASCII.
    ASSERT_TRUE(SetEnvironmentVariableW(L"NOCTURO_CODEPAGE", nullptr));
    fs::remove_all(appData);
    for (const unsigned codePage : {1251u, 932u}) {
        ASSERT_TRUE(plat::SavePasswordCodePage(codePage));
        const plat::CodePageSettingResult read = plat::PasswordCodePageSetting();
        EXPECT_EQ(read.codePage, codePage);
        EXPECT_EQ(fs::path(read.file), file);
    }
    (void)SetEnvironmentVariableW(L"APPDATA", hadAppData ? saved : nullptr);
    fs::remove_all(appData);
}

} // namespace
