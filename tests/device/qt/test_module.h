// SPDX-License-Identifier: MIT
// A module of the backend tests' own: the password dialog's template as the
// program has it, a two-image strip, an icon and a few strings.
#pragma once

#include "nocturo/resources.h"

namespace qttest {

inline constexpr unsigned kDialogPassword = 107;
inline constexpr unsigned kDialogPlain = 200; // no caption or close box, one static
inline constexpr unsigned kBitmapStrip = 106;
inline constexpr unsigned kIconKey = 104;
inline constexpr unsigned kStringName = 1;

const plat::Module *TestModule();

} // namespace qttest
