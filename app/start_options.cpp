// SPDX-License-Identifier: MIT
#include "start_options.h"

#include <string_view>

namespace app {

StartOptions ReadStartOptions(int argc, const char *const *argv) {
    StartOptions start;
    bool operands = false;
    for (int i = 0; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (i > 0 && !operands) {
            if (argument == "--") {
                operands = true;
                continue;
            }
            if (argument == "--help" || argument == "-h") {
                start.choice = StartChoice::Help;
                return start;
            }
            if (argument == "--version") {
                start.choice = StartChoice::Version;
                return start;
            }
        }
        if (operands && argument.starts_with('-'))
            start.arguments.push_back("./" + std::string(argument));
        else
            start.arguments.emplace_back(argument);
    }
    return start;
}

const char *UnknownOption(int argc, const char *const *argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]).starts_with("--"))
            return argv[i];
    }
    return nullptr;
}

std::string HelpText() {
    return "Usage: nocturo [FILE]...\n"
           "       nocturo -- FILE...\n"
           "Encrypt a file with a password, or restore a .noc container, in a window.\n"
           "\n"
           "Started with files, the window restores each .noc container and encrypts\n"
           "every other file, asking one password for all of them; a second start\n"
           "hands them to the window already running. Put -- before a FILE whose\n"
           "name begins with '-'.\n"
           "\n"
           "  -h, --help     print this help and exit\n"
           "  --version      print the version and exit\n"
           "\n"
           "nocturo-cli does the same from a terminal or a script. See nocturo(1).\n";
}

} // namespace app
