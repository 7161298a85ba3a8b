// SPDX-License-Identifier: MIT
// The window's one setting: the code page of the handheld's passwords, read
// and written the same wherever the backend keeps its settings.
#include <fstream>
#include <istream>
#include <string>
#include <system_error>
#include <vector>

#include "nocturo/codepage.h"

namespace plat {
namespace {

constexpr char kCodePageKey[] = "codepage";

std::string Trimmed(const std::string &text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A code page number as the user wrote it; 0 for anything else.
unsigned CodePageNumber(const std::string &text) {
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const auto number = static_cast<unsigned>(std::stoul(text));
    return IsKnownCodePage(number) ? number : 0;
}

// The value of a "codepage = N" line, trimmed; false for any other line.
bool CodePageLine(const std::string &line, std::string *value) {
    const std::string text = Trimmed(line);
    if (text.empty() || text[0] == '#')
        return false;
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || Trimmed(text.substr(0, equals)) != kCodePageKey)
        return false;
    *value = Trimmed(text.substr(equals + 1));
    return true;
}

CodePageSettingResult Setting(const std::string &written, bool fromVariable) {
    CodePageSettingResult result;
    result.codePage = CodePageNumber(written);
    result.fromVariable = fromVariable;
    if (result.codePage == 0)
        result.written = written;
    return result;
}

} // namespace

CodePageSettingResult CodePageSettingFrom(const char *variable, std::istream *settings) {
    if (variable != nullptr && variable[0] != 0)
        return Setting(Trimmed(variable), true);
    CodePageSettingResult result;
    if (settings == nullptr)
        return result;
    std::string value;
    for (std::string line; std::getline(*settings, line);) {
        if (CodePageLine(line, &value))
            result = Setting(value, false); // the last one counts
    }
    return result;
}

std::string SettingsWithCodePage(std::istream *settings, unsigned codePage) {
    std::vector<std::string> lines;
    std::size_t last = std::string::npos;
    std::string value;
    for (std::string line; settings != nullptr && std::getline(*settings, line);) {
        if (CodePageLine(line, &value))
            last = lines.size();
        lines.push_back(line);
    }
    const std::string setting = std::string(kCodePageKey) + " = " + std::to_string(codePage);
    if (last == std::string::npos)
        lines.push_back(setting);
    else
        lines[last] = setting;
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

CodePageSettingResult CodePageSettingIn(const char *variable, const std::filesystem::path &file) {
    std::ifstream settings(file, std::ios::binary);
    return CodePageSettingFrom(variable, settings.is_open() ? &settings : nullptr);
}

bool WriteCodePageSetting(const std::filesystem::path &file, unsigned codePage) {
    if (file.empty() || !IsKnownCodePage(codePage))
        return false;
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    std::string text;
    {
        std::ifstream settings(file, std::ios::binary);
        text = SettingsWithCodePage(settings.is_open() ? &settings : nullptr, codePage);
    }
    std::filesystem::path fresh = file;
    fresh += ".new";
    {
        std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
        if (!out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush())
            return false;
    }
    std::filesystem::rename(fresh, file, error);
    if (error) {
        std::filesystem::remove(fresh, error);
        return false;
    }
    return true;
}

} // namespace plat
