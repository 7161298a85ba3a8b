// Encrypting a file into a container, and restoring one.
#pragma once

#include <cstdint>
#include <string_view>

#include "nocturo/container.h"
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

// How one run ended. Each failure is the condition the job reported to the
// user in its one message about it.
enum class JobOutcome : std::uint8_t {
    Done,           // the output is whole and its closing question was asked
    Aborted,        // the user declined to replace a file, or asked to stop
    InputUnopened,  // the input could not be opened
    NotAContainer,  // restoring: the header is not one the format allows
    NameTooLong,    // the output's name would not fit
    OutputUnopened, // the output could not be created
    WeakKey,        // encrypting: a weak or semi-weak key, or no key at all
    ReadFailed,     // the input could not be read to its end
    WriteFailed,    // the output could not be written whole
    NoMemory,       // restoring: no key table could be made
    ViewerFailed,   // the output is whole; its viewer could not be started
    // Encrypting, after "Remove original file ?" was answered Yes; the
    // container is whole.
    OriginalChanged, // the name no longer holds the file that was read, as it was
    RemoveFailed,    // the system refused to remove it
};

struct FileJobResult {
    JobOutcome outcome = JobOutcome::InputUnopened;
    // The full path of the file this run left on disk as its output,
    // terminated; empty when it left none.
    char16_t output[kNameCapacity] = {};
    // Encrypting: the input was removed at the user's request.
    bool originalRemoved = false;
};

// The message the job shows for outcome (null for Done), and the words
// that open it, which name the condition without the rest of the sentence:
// "Invalid encrypted file" of "Invalid encrypted file. Operation aborted.".
const char16_t *OutcomeMessage(JobOutcome outcome);
std::u16string_view OutcomeWords(JobOutcome outcome);

// How the job judges a header it has read: Done for a usable one.
JobOutcome HeaderOutcome(HeaderResult header);

// One whole encryption (direction 0) of path into path + ".noc", or one
// restoration (any other direction) of the container path to the path in
// its header, with every question and message of the job shown through the
// platform's Ui, owned by owner. password is overwritten with zeros once the
// key is derived. The window has said everything by the time this returns
// and needs nothing of the result; other callers read it instead of the
// boxes.
FileJobResult RunFileJob(plat::Window owner, std::int32_t direction, const char16_t *path,
                         char *password);
FileJobResult RunFileJob(plat::Window owner, std::int32_t direction, const char16_t *path,
                         char *password, const FileJobOptions &options);

} // namespace noc
