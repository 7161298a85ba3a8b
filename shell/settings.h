// SPDX-License-Identifier: MIT
// The window's settings: the dialog the bar's third button opens, and what
// the window says of a setting it could not take.
#pragma once

#include "nocturo/ui.h"

namespace noc {

// Runs the settings dialog over owner; a choice holds at once and is kept
// in the settings file for the next start.
void ShowSettings(plat::Window owner);

// Says, once, that the setting read at start named no code page.
void ReportStartSetting(plat::Window owner);

} // namespace noc
