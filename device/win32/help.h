// SPDX-License-Identifier: MIT
// The help page in a window of the program's, for when no program of the
// system shows it. Private to device/win32.
#pragma once

#include <string>

namespace plat::win32 {

// Shows the page at path (a UTF-8 HTML file) as text, beside the first main
// window; the window already on show comes forward instead. False when the
// page cannot be read or the window cannot be made.
bool ShowHelpWindow(const std::wstring &path);

} // namespace plat::win32
