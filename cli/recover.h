// SPDX-License-Identifier: MIT
// nocturo-cli recover: candidate passwords tried on containers, the one
// that opens each printed; nothing written but the session.
#pragma once

#include "options.h"

namespace cli {

// Returns the exit status: 0 when every container opened, 1 when some did
// not, 2 for a usage error, 128 + the signal for a search stopped.
int RunRecover(const Options &options);

} // namespace cli
