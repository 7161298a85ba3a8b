// SPDX-License-Identifier: MIT
// The real file system of Windows, as the platform's Files table.
//
// Paths are UTF-16 inside the program and on disk, so they pass through
// unchanged. Sharing is the device's own rule, which Windows enforces for
// every program: each open shares read access only, so while Nocturo has a
// file open nobody can open it for writing or delete it.
#pragma once

#include <cstddef>

#include "nocturo/platform.h"

namespace plat::win32 {

// Reads and writes pass through one buffer of this size per open file, so
// the job's small pieces do not each cost a system call.
inline constexpr std::size_t kBufferSize = 256 * 1024;

// The one instance; it keeps no state of its own between calls.
Files &RealFiles();

} // namespace plat::win32
