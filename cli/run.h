// SPDX-License-Identifier: MIT
// What nocturo-cli does once its command line is understood.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "nocturo/term.h"

namespace cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1; // some operand failed, was refused or aborted
inline constexpr int kExitUsage = 2;  // nothing was done
// A job stopped by a signal ends with 128 + the signal's number, as a
// shell reports it: 130 for Ctrl-C.
inline constexpr int kExitSignalBase = 128;

enum class Command { Encrypt, Decrypt, Verify, Info };

struct Options {
    Command command = Command::Info;
    std::vector<std::string> operands;
    std::optional<std::string> passwordFile; // "-": standard input
    std::optional<int> passwordFd;
    std::optional<std::string> output;     // "-": standard output (decrypt only)
    std::optional<std::string> directory;  // decrypt: restore every operand into this folder
    std::optional<std::string> storedPath; // encrypt: the path the header records
    bool force = false;
    plat::term::Answer closing = plat::term::Answer::Ask;
    bool quiet = false;
    bool recursive = false;
    unsigned jobs = 1; // workers, each running one operand's job at a time
    // The ANSI code page of the handheld the password was typed on.
    unsigned codePage = plat::kDefaultCodePage;
    // Restore even what the password restores when it looks wrong.
    bool noCheck = false;
};

// Prints "nocturo-cli: what (try 'nocturo-cli --help')" and returns kExitUsage.
int UsageError(const std::string &what);

// Checks what the parser cannot (one operand for -o and --stored-path, -o -
// only when restoring, a usable stored path, an existing -C folder), then
// runs the command. Returns the exit status.
int Run(const Options &options);

} // namespace cli
