// SPDX-License-Identifier: MIT
#include "nocturo/command_line.h"

namespace plat {

bool IsArgumentBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r';
}

namespace {

// Reads one argument from text, which stands on its first character, and
// leaves text after it. Backslashes count only before a quote: 2n of them
// are n and the quote opens or closes, 2n + 1 are n and a quote of the name.
std::u16string ReadArgument(const char16_t *&text) {
    std::u16string argument;
    bool quoted = false;
    while (*text != 0 && (quoted || !IsArgumentBlank(*text))) {
        if (*text == u'\\') {
            std::size_t run = 0;
            while (text[run] == u'\\')
                ++run;
            if (text[run] != u'"') {
                argument.append(run, u'\\');
                text += run;
                continue;
            }
            argument.append(run / 2, u'\\');
            text += run;
            if (run % 2 == 1) {
                argument += u'"';
                ++text;
            }
            continue;
        }
        if (*text == u'"')
            quoted = !quoted;
        else
            argument += *text;
        ++text;
    }
    return argument;
}

} // namespace

std::vector<std::u16string> SplitArguments(const char16_t *text) {
    std::vector<std::u16string> arguments;
    if (text == nullptr)
        return arguments;
    for (;;) {
        while (IsArgumentBlank(*text))
            ++text;
        if (*text == 0)
            return arguments;
        arguments.push_back(ReadArgument(text));
    }
}

std::u16string QuotedArgument(std::u16string_view argument) {
    bool plain = !argument.empty();
    for (const char16_t c : argument)
        plain = plain && c != u'"' && !IsArgumentBlank(c);
    if (plain)
        return std::u16string(argument);
    std::u16string quoted = u"\"";
    std::size_t backslashes = 0;
    for (const char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote of the name, each backslash is doubled and the quote
        // escaped; elsewhere they stand as they are.
        if (c == u'"') {
            quoted.append(backslashes * 2 + 1, u'\\');
        } else {
            quoted.append(backslashes, u'\\');
        }
        backslashes = 0;
        quoted += c;
    }
    // The closing quote follows: the backslashes before it are doubled too.
    quoted.append(backslashes * 2, u'\\');
    quoted += u'"';
    return quoted;
}

} // namespace plat
