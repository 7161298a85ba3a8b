// SPDX-License-Identifier: MIT
// The arguments of a command line, as the desktop's CommandLine gives them:
// separated by blanks, a blank inside double quotes kept, a quote escaped
// with a backslash. Windows' runtime reads a command line this way, so the
// text Explorer hands a program needs nothing more; the Qt backend writes
// its arguments in the same form, and a second start hands its files on in
// it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The separators between arguments. A newline is no blank: it belongs to a
// name.
[[nodiscard]] bool IsArgumentBlank(char16_t c);

// The arguments of text (no program name in front), each as it was before
// QuotedArgument. Null or blank text has none.
[[nodiscard]] std::vector<std::u16string> SplitArguments(const char16_t *text);

// One argument written so that SplitArguments gives it back whole: as it is
// when it has no blank and no quote, else between quotes, its quotes and the
// backslashes before them escaped.
[[nodiscard]] std::u16string QuotedArgument(std::u16string_view argument);

} // namespace plat
