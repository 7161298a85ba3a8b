// Encrypting a file into a container, and restoring one.
#pragma once

#include <cstdint>

#include "nocturo/platform.h"

namespace noc {

// The program's instance, set once at start-up; the job hands it to the
// platform when it opens a restored file with its viewer.
extern plat::Instance AppInstance;

// What a caller other than the window may ask of the job.
struct FileJobOptions {
    // The name to write instead of the one the job settles on (the container
    // name, or the SourcePath of the header), at most 255 characters. It is
    // guarded like any other: an existing file is not replaced unasked. The
    // header of a new container still records the input's path. Null: the
    // job's own name.
    const char16_t *outputName = nullptr;
};

// One whole encryption (direction 0) of path into path + ".noc", or one
// restoration (any other direction) of the container path to the path in
// its header, with every question and message of the job shown through the
// platform's Ui, owned by owner. password is overwritten with zeros once the
// key is derived.
void RunFileJob(plat::Window owner, std::int32_t direction, const char16_t *path, char *password);
void RunFileJob(plat::Window owner, std::int32_t direction, const char16_t *path, char *password,
                const FileJobOptions &options);

} // namespace noc
