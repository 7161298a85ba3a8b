// SPDX-License-Identifier: MIT
// For tests only: the job's key step, replaceable so a test can hand the job
// a weak key or a missing table, which no password gives in practice.
#pragma once

#include <cstdint>

#include "nocturo/des.h"

namespace noc::seam {

// Same contract as PrepareSessionKey, which is the step in force by default.
using KeyStep = std::int32_t (*)(SubkeyTable **handle, std::uint8_t key[8], char *password);

// Puts step in force (null: PrepareSessionKey again) and returns the one
// that was.
KeyStep SetKeyStep(KeyStep step);

} // namespace noc::seam
