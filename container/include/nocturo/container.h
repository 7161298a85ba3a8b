// SPDX-License-Identifier: MIT
// The container's clear header: PathLength (4 bytes, little-endian), then
// SourcePath as PathLength UTF-16LE characters, no terminator. The body, the
// CFB-64 ciphertext of the file, follows and runs to the end.
//
// The file job is the one writer and reader of containers; this is its
// header code, also for tools that only want to read the stored path.
#pragma once

#include <cstdint>

#include "nocturo/files.h"

namespace noc {

// OutputName and every other name buffer: 256 characters, terminator included.
inline constexpr std::uint32_t kNameCapacity = 256;
// The longest SourcePath a header may announce.
inline constexpr std::uint32_t kMaxPathLength = kNameCapacity - 1;
// The longest path that can be encrypted: its container name gets ".noc".
inline constexpr std::uint32_t kMaxSourcePathLength = kMaxPathLength - 4;

constexpr std::uint64_t HeaderSize(std::uint32_t pathLength) {
    return 4 + 2 * static_cast<std::uint64_t>(pathLength);
}

enum class HeaderResult {
    Ok,
    ReadFailed,  // the platform reported a failed read
    TooShort,    // the file ends inside the header it announces
    PathTooLong, // PathLength above kMaxPathLength; nothing past it was read
    PathHasZero, // a zero character inside SourcePath: no name to restore to
    PathEmpty,   // PathLength 0: no name at all
    // A surrogate without its partner: no text. U+DC80..U+DCFF alone are
    // allowed, since they stand for the bytes of a name that was no UTF-8
    // (see the posix backend), which is how such a name is recorded.
    PathNotText,
};

// Reads the header from file, which stands at its first byte. On Ok,
// *pathLength is PathLength, path (kNameCapacity characters) holds SourcePath
// terminated, and file stands at the first byte of the body. Otherwise path
// holds no name (path[0] is 0) and the position in file is unspecified.
[[nodiscard]] HeaderResult ReadContainerHeader(plat::File *file, std::uint32_t *pathLength,
                                               char16_t *path);

// Writes the header for path (pathLength characters, at most kMaxPathLength).
// False when a write failed or stored less than asked.
[[nodiscard]] bool WriteContainerHeader(plat::File *file, const char16_t *path,
                                        std::uint32_t pathLength);

// True when name ends in ".noc", in any letter case: a container's name, as
// the desktop's case-blind file names and pickers see it.
[[nodiscard]] bool EndsWithContainerExtension(const char16_t *name);

} // namespace noc
