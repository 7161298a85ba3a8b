// SPDX-License-Identifier: MIT
// What nocturo-cli does once its command line is understood.
#pragma once

#include <string>

#include "options.h"

namespace cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1; // some operand failed, was refused or aborted
inline constexpr int kExitUsage = 2;  // nothing was done
// verify: nothing looked wrong or failed, but some container could not be
// told. Not 0, so a script's "if verify" still holds back; not 1, so it can
// tell a wrong password from a file too short or of no known type.
inline constexpr int kExitUntold = 3;
// A job stopped by a signal ends with 128 + the signal's number, as a
// shell reports it: 130 for Ctrl-C.
inline constexpr int kExitSignalBase = 128;

// Prints "nocturo-cli: what (try 'nocturo-cli --help')" and returns kExitUsage.
int UsageError(const std::string &what);

// Checks what the parser cannot (one operand for -o and --stored-path, -o -
// only when restoring, a usable stored path, an existing -C folder), then
// runs the command. Returns the exit status.
int Run(const Options &options);

} // namespace cli
