// SPDX-License-Identifier: MIT
// A job's progress in the window it runs for, for the window's Ui. Private
// to device/win32.
#pragma once

#include <windows.h>

#include <cstdint>

namespace plat::win32 {

// The input of the job whose progress comes next, named above its bar.
void NameNextJob(const char16_t *path);
// done of total, shown in owner's panel; done == total ends the display.
// In between the window's messages are carried out, so that it draws
// itself and takes Cancel and Escape.
void ShowJobProgress(HWND owner, std::uint64_t done, std::uint64_t total);
// True once Cancel or Escape was pressed, or a close agreed to, until the
// display ends.
[[nodiscard]] bool JobCancelRequested();

} // namespace plat::win32
