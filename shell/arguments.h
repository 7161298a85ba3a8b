// SPDX-License-Identifier: MIT
// The path a command line's argument names.
#pragma once

#include "nocturo/container.h"

namespace noc {

// Copies the argument text into path, without one pair of double quotes
// that encloses all of it: a start that quotes a path with blanks must still
// name that file. False, with path empty, when the path does not fit with its
// terminator; cutting it would name another file.
[[nodiscard]] bool PathFromArgument(const char16_t *argument, char16_t (&path)[kNameCapacity]);

} // namespace noc
