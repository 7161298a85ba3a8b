// SPDX-License-Identifier: MIT
// How the window's lines and boxes name a file: by its last component.
#pragma once

#include <string>

#include "nocturo/files.h"
#include "nocturo/services.h"

namespace noc {

// The last component of a path, by the separators of this system.
inline std::u16string NameOf(const char16_t *path) {
    const std::u16string whole(path);
    const std::size_t cut = whole.find_last_of(plat::FilesInForce().NativeSeparators());
    return cut == std::u16string::npos ? whole : whole.substr(cut + 1);
}

} // namespace noc
