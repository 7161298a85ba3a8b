// SPDX-License-Identifier: MIT
// Where a container restores on this machine.
//
// A header records the path its file had where it was encrypted. When that
// path is absolute on this system it is the file's own place here, and the
// file goes back there exactly. Any other path was written somewhere else:
// the handheld's "\My Documents\notes.txt", a drive letter, a relative name.
// It means nothing here, so the file is restored beside its container under
// the path's last component: never above the container, never wherever the
// path would lead.
#pragma once

#include <cstdint>

#include "nocturo/container.h"

namespace noc {

enum class StoredPathKind {
    Native,   // absolute on this system
    Device,   // rooted at one backslash, as the handheld writes them: \My Documents\x
    Drive,    // a drive letter: C:\x, c:/x, C:x
    Network,  // two separators first: \\server\share\x
    Rooted,   // rooted at '/' on a system where that is not absolute
    Relative, // no root at all: x, ..\x, a/b
};

// How this system reads stored, a SourcePath.
[[nodiscard]] StoredPathKind ClassifyStoredPath(const char16_t *stored);

// Where the last component of stored begins: after the last separator of
// its kind ('\' and '/' both for a foreign path, this system's own for a
// native one), and on a drive path after the drive.
[[nodiscard]] std::uint32_t LastComponentAt(const char16_t *stored, StoredPathKind kind);

// Whether the last component of stored, as this system reads it, names a
// file: an empty one, "." or ".." names none, and SettleRestoreName has no
// name to restore such a path under.
[[nodiscard]] bool StoredPathNamesAFile(const char16_t *stored);

enum class RestoreNameResult {
    Ok,
    NoFileName, // the last component is empty, "." or "..": it names no file
    TooLong,    // the name does not fit kNameCapacity
};

// Where SettleRestoreName puts the file.
enum class RestorePlace {
    ByKind,     // a native stored path as it stands, any other beside the container
    Beside,     // beside the container, whatever the kind
    IntoFolder, // in a folder of the caller's, whatever the kind
};

// The name under which the file in container (a native path) is restored,
// into name (kNameCapacity characters): the stored path itself, or its last
// component in the container's folder or in folder (a native path, for
// IntoFolder only). *kind is how stored reads here. name holds no name
// unless the result is Ok.
[[nodiscard]] RestoreNameResult SettleRestoreName(const char16_t *stored, const char16_t *container,
                                                  RestorePlace place, const char16_t *folder,
                                                  char16_t *name, StoredPathKind *kind);

// Whether the folder that holds the file name (a native path) exists.
[[nodiscard]] bool FolderOfExists(const char16_t *name);

// Whether the files a and b (native paths) lie in one folder as far as their
// spelling tells, "." parts and doubled separators aside. Links are not
// followed: two spellings of one folder through a link count as two.
[[nodiscard]] bool InSameFolder(const char16_t *a, const char16_t *b);

} // namespace noc
