// SPDX-License-Identifier: MIT
// The desktop program's own options. The shell reads its command line as
// the paths of files to restore or encrypt; a desktop program is also
// asked for --help and --version, on a terminal that may have no display.
// Both are answered here, before Qt or the window exist.
#pragma once

#include <string>
#include <vector>

namespace app {

enum class StartChoice { Window, Help, Version };

struct StartOptions {
    StartChoice choice = StartChoice::Window;
    // What Qt, and then the shell, are given; the program's name first.
    std::vector<std::string> arguments;
};

// --help, -h and --version choose, wherever they stand before a "--". The
// "--" itself is dropped, and an argument after it that begins with '-'
// is given as "./" and the argument: the same file, which neither Qt nor
// UnknownOption can take for an option.
[[nodiscard]] StartOptions ReadStartOptions(int argc, const char *const *argv);

// The first argument after the program's name that begins with "--", once
// Qt has taken its own options out: an option nobody knows. nullptr if none.
[[nodiscard]] const char *UnknownOption(int argc, const char *const *argv);

// What --help prints.
[[nodiscard]] std::string HelpText();

} // namespace app
