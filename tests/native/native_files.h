// SPDX-License-Identifier: MIT
// The machine's own file system, for the suites that run the file job on it
// on whichever system they were built for: the backend the programs use,
// a scratch folder, and the questions the tests ask of a file.
#pragma once

#include <filesystem>
#include <string>

#include "nocturo/platform.h"

namespace nativefs {

// The Files table this build's programs put in force.
plat::Files &RealFiles();

// A path as the job receives it from a picker.
std::u16string Wide(const std::filesystem::path &path);

// A new, empty folder in the system's temporary folder; empty on failure.
std::filesystem::path NewScratchFolder();

// Only the user running the tests may read or change the file.
bool IsOwnerOnly(const std::filesystem::path &path);
#ifdef _WIN32
// Makes it so, as a user's own private file would be.
bool MakeOwnerOnly(const std::filesystem::path &path);
#endif

} // namespace nativefs
