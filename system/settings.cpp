// SPDX-License-Identifier: MIT
// The window's one setting: the code page of the handheld's passwords, read
// the same wherever the backend finds its settings.
#include <istream>
#include <string>

#include "nocturo/codepage.h"

namespace plat {
namespace {

std::string Trimmed(const std::string &text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A code page number as the user wrote it; 0 for anything else.
unsigned CodePageNumber(const std::string &written) {
    const std::string text = Trimmed(written);
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const auto number = static_cast<unsigned>(std::stoul(text));
    return IsKnownCodePage(number) ? number : 0;
}

} // namespace

unsigned CodePageSettingFrom(const char *variable, std::istream *settings) {
    if (variable != nullptr && variable[0] != 0)
        return CodePageNumber(variable);
    unsigned codePage = kDefaultCodePage;
    if (settings == nullptr)
        return codePage;
    for (std::string line; std::getline(*settings, line);) {
        line = Trimmed(line);
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos && Trimmed(line.substr(0, equals)) == "codepage")
            codePage = CodePageNumber(line.substr(equals + 1)); // the last one counts
    }
    return codePage;
}

} // namespace plat
