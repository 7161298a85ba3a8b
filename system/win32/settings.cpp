// SPDX-License-Identifier: MIT
// Where the window's one setting is on Windows: nocturo\settings in the
// user's roaming application data (%APPDATA%).
#include <windows.h>

#include <filesystem>
#include <string>

#include "nocturo/codepage.h"
#include "nocturo/win32.h"

namespace plat {
namespace {

// A variable of this process's environment; false when it is not set.
bool Variable(const std::wstring &name, std::wstring *value) {
    const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (size == 0)
        return false;
    value->assign(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name.c_str(), value->data(), size);
    if (length == 0 || length >= size)
        return false;
    value->resize(length);
    return true;
}

std::filesystem::path SettingsFile() {
    std::wstring appData;
    if (!Variable(L"APPDATA", &appData) || appData.empty())
        return {};
    return std::filesystem::path(appData) / L"nocturo" / L"settings";
}

} // namespace

CodePageSettingResult PasswordCodePageSetting() {
    const std::string narrowName(kCodePageVariable);
    std::wstring wide;
    std::string variable; // digits are all a code page number holds
    const bool set = Variable(std::wstring(narrowName.begin(), narrowName.end()), &wide);
    for (const wchar_t c : wide)
        variable.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    const std::filesystem::path file = SettingsFile();
    CodePageSettingResult result = CodePageSettingIn(set ? variable.c_str() : nullptr, file);
    result.file = file.u16string();
    return result;
}

bool SavePasswordCodePage(unsigned codePage) {
    return WriteCodePageSetting(SettingsFile(), codePage);
}

std::u16string StateFolder() {
    std::wstring local;
    if (!Variable(L"LOCALAPPDATA", &local) || local.empty())
        return {};
    const std::wstring folder = local + L"\\nocturo";
    return {folder.begin(), folder.end()};
}

} // namespace plat
