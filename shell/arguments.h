// SPDX-License-Identifier: MIT
// The paths a command line's arguments name.
#pragma once

#include <string>
#include <vector>

#include "nocturo/container.h"

namespace noc {

// The paths of the argument text, one per argument (nocturo/command_line.h):
// a start from a file manager names every file it opens. False, with paths
// empty, when one does not fit kNameCapacity with its terminator; cutting it
// would name another file.
[[nodiscard]] bool PathsFromArguments(const char16_t *arguments,
                                      std::vector<std::u16string> *paths);

} // namespace noc
