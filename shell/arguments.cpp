// SPDX-License-Identifier: MIT
#include "arguments.h"

#include "nocturo/shell.h"

namespace noc {
namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r';
}

} // namespace

const char16_t *ArgumentText(const char16_t *commandLine) {
    if (commandLine == nullptr)
        return u"";
    const char16_t *p = commandLine;
    bool quoted = false;
    for (; *p != 0; ++p) {
        if (*p == u'"')
            quoted = !quoted;
        else if (!quoted && IsBlank(*p))
            break;
    }
    while (IsBlank(*p))
        ++p;
    return p;
}

bool PathFromArgument(const char16_t *argument, char16_t (&path)[kNameCapacity]) {
    path[0] = 0;
    if (argument == nullptr)
        return true;
    std::size_t length = 0;
    while (argument[length] != 0)
        ++length;
    if (length >= 2 && argument[0] == u'"' && argument[length - 1] == u'"') {
        ++argument;
        length -= 2;
    }
    if (length >= kNameCapacity)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        path[i] = argument[i];
    path[length] = 0;
    return true;
}

} // namespace noc
