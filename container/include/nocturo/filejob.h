// Encrypting a file into a container, and restoring one.
#pragma once

#include <cstdint>

#include "nocturo/platform.h"

namespace noc {

// The program's instance, set once at start-up; the job hands it to the
// platform when it opens a restored file with its viewer.
extern plat::Instance AppInstance;

// One whole encryption (direction 0) of path into path + ".noc", or one
// restoration (any other direction) of the container path to the path in
// its header, with every question and message of the job shown through the
// platform's Ui, owned by owner. password is overwritten with zeros once the
// key is derived.
void RunFileJob(plat::Window owner, std::int32_t direction, const char16_t *path,
                char *password);

} // namespace noc
