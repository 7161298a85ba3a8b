// SPDX-License-Identifier: MIT
// The module's dialog templates as the system's.
#pragma once

#include <windows.h>

#include <vector>

#include "nocturo/resources.h"

namespace plat::win32 {

// A DLGTEMPLATE in memory, with its items, for DialogBoxIndirectParam.
[[nodiscard]] std::vector<WORD> BuildTemplate(const DialogTemplate &source);

} // namespace plat::win32
