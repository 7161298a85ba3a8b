// SPDX-License-Identifier: MIT
// The machine's own file system, for the suites that run the file job on it
// on whichever system they were built for: the backend the programs use,
// a scratch folder, and the questions the tests ask of a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "nocturo/files.h"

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
// Moves the file's modification time on by ticks of 100 ns (0: sets it
// again to what it is) through a handle for its attributes alone, which is
// all another program can change of a file while a job has it open: every
// open of the job's shares read access only. Its change time moves either
// way.
bool MoveModificationTime(const std::filesystem::path &path, std::int64_t ticks);
#endif

} // namespace nativefs
