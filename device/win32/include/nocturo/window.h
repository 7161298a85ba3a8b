// SPDX-License-Identifier: MIT
// The window on Windows.
#pragma once

#include "nocturo/desktop.h"

namespace plat::win32 {

// The window's Ui and Desktop: real windows with a message pump, dialogs
// built from the module's templates, a toolbar for the command bar, the
// common dialogs and message boxes. The layer's messages are translated to
// and from the system's; a second start's request reaches the running
// instance by WM_COPYDATA. There is no input panel.
Desktop &WindowDesktop();
Ui &WindowUi();

} // namespace plat::win32
