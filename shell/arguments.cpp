// SPDX-License-Identifier: MIT
#include "arguments.h"

#include "nocturo/command_line.h"
#include "nocturo/shell.h"

namespace noc {

const char16_t *ArgumentText(const char16_t *commandLine) {
    if (commandLine == nullptr)
        return u"";
    const char16_t *p = commandLine;
    bool quoted = false;
    for (; *p != 0; ++p) {
        if (*p == u'"')
            quoted = !quoted;
        else if (!quoted && plat::IsArgumentBlank(*p))
            break;
    }
    while (plat::IsArgumentBlank(*p))
        ++p;
    return p;
}

bool PathsFromArguments(const char16_t *arguments, std::vector<std::u16string> *paths) {
    *paths = plat::SplitArguments(arguments);
    for (const std::u16string &path : *paths) {
        if (path.size() >= kNameCapacity) {
            paths->clear();
            return false;
        }
    }
    return true;
}

} // namespace noc
