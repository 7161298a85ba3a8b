// SPDX-License-Identifier: MIT
// The real file system of Windows, as the system's Files table.
//
// Paths are UTF-16 inside the program and on disk, so they pass through
// unchanged. Sharing is the device's own rule, which Windows enforces for
// every program: each open shares read access only, so while Nocturo has a
// file open nobody can open it for writing or delete it.
#pragma once

#include <cstddef>
#include <filesystem>

#include "nocturo/codepage.h"
#include "nocturo/files.h"
#include "nocturo/filetypes.h"
#include "nocturo/system.h"

namespace plat::win32 {

// Reads and writes pass through one buffer of this size per open file, so
// the job's small pieces do not each cost a system call.
inline constexpr std::size_t kBufferSize = 256 * 1024;

// The one instance; it keeps no state of its own between calls besides
// what is the process's: the folders it has tidied, and whether a name it
// gave failed to reach the disk.
Files &RealFiles();

// Secret memory (system.h) is locked out of the page file where the
// working set allows; the pages of static secrets are locked as they are
// handed over. The window's code page for passwords comes from
// nocturo\settings in %APPDATA%.

// The system's conversions for every code page but the built-in 1252.
CodePages &SystemCodePages();

// Windows has no MIME database a program can ask: the program ships
// freedesktop.org's, in share\mime beside its executable (empty when the
// system will not say where that is). The file types it gives, loaded on
// first use.
std::filesystem::path ShippedMimeFolder();
FileTypes &SystemFileTypes();

} // namespace plat::win32
