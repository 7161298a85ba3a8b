// SPDX-License-Identifier: MIT
// What the window offers once a restore's password looked wrong and the
// user would not restore anyway: a search of the passwords a person types
// by mistake for the one typed, and a restore with the one it finds.
#pragma once

#include <string_view>

#include "nocturo/filejob.h"
#include "nocturo/ui.h"

namespace noc {

// After No to "… Restore anyway?" for the container at path: offers the
// search of the variants of typed (the password box's text, in secret
// memory the caller wipes) in codePage, runs it under the window's job
// progress, names what it found and restores with it when the user says
// so. Otherwise it ends as the question's No does, "Operation aborted"
// and nothing written. The job's result when it restored, else Aborted.
FileJobResult OfferNearSearch(plat::Window owner, const char16_t *path, std::u16string_view typed,
                              unsigned codePage);

} // namespace noc
