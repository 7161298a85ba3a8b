// SPDX-License-Identifier: MIT
// Encrypting a file into a container, and restoring one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nocturo/container.h"
#include "nocturo/files.h"
#include "nocturo/ui.h"

namespace noc {

// The program's instance, set once at start-up; the job hands it to the
// platform when it opens a restored file with its viewer.
extern plat::Instance AppInstance;

// The job reads, ciphers and writes a file in pieces of at most this many
// bytes. The device's 1024 was a limit of its memory, and no byte of a
// container depends on it; 64 KiB lets decryption make the keystream of a
// piece in the widest batches the processor has, and both buffers still sit
// in the second-level cache. A decrypt on several lanes takes larger pieces
// from the heap, so that each lane has a slice worth waking it for.
inline constexpr std::uint32_t kPieceSize = 64 * 1024;

// What a restore does when the password restores bytes that do not look
// like the file its container names (see plausibility.h): the window asks
// whether to go on, a script is told no, and the check can be left out.
enum class PasswordCheck : std::uint8_t { Ask, Refuse, Skip };

// What a caller other than the window may ask of the job.
struct FileJobOptions {
    // The name to write instead of the one the job settles on (the container
    // name, or the SourcePath of the header), at most 255 characters. It is
    // guarded like any other: an existing file is not replaced unasked. The
    // header of a new container still records the input's path. Null: the
    // job's own name.
    const char16_t *outputName = nullptr;
    // Encrypting: the path the header records instead of the input's own,
    // at most kMaxSourcePathLength characters: where the file is to go on
    // the machine that will restore it. Null: the input's full path.
    const char16_t *storedPath = nullptr;
    // Restoring: a folder to restore into, under the last component of the
    // stored path whatever its kind. Null: where the stored path leads.
    const char16_t *restoreFolder = nullptr;
    // Restoring to a place the stored path does not name as it stands (it is
    // foreign, or its folder does not exist here): true shows the save-as
    // picker proposing the name beside the container before anything is
    // written, so that the user sees where the file goes; false restores a
    // foreign path beside the container unasked and refuses a native one
    // whose folder is gone.
    bool confirmPlace = true;
    PasswordCheck check = PasswordCheck::Ask;
    // PasswordCheck::Ask: true makes No to the question end the run as
    // WrongPassword with nothing said, for a caller that has something to
    // offer next and says itself how the run ended. False: "Operation
    // aborted", as the handheld said.
    bool quietWhenDeclined = false;
    // Restoring: the final key (8 bytes) to restore with instead of the
    // password's, for a key a search found without its password. The caller
    // keeps it in secret memory and wipes it; a weak key restores, as a
    // password's does. Null: the password's key. Encrypting ignores it: a
    // container is made from a password only.
    const std::uint8_t *key = nullptr;
    // True: the output's name is made to last (Files::SettleNames) before
    // the run reports it done. False: the caller does that for many runs at
    // once, before it reports them done. Either way an original is removed
    // only once its container's name lasts.
    bool settleNames = true;
    // True: the job asks its closing question ("Remove original file ?",
    // "Launch default viewer ?") and acts on the answer. False: it asks
    // nothing once the output is whole, and a caller that runs many files
    // together asks once for all of them (AskClosingQuestion, CloseRun).
    bool askClosing = true;
    // True: the job shows the message of the failure it ends with. False: it
    // shows none, and the caller reports it from the result, as the window
    // sums up a batch's failures in one box. Questions are asked either way.
    bool reportFailure = true;
};

// How one run ended. Each failure is the condition the job reported to the
// user in its one message about it.
enum class JobOutcome : std::uint8_t {
    Done,           // the output is whole and its closing question was asked
    Aborted,        // the user declined to replace a file, or asked to stop
    InputUnopened,  // the input could not be opened
    NotAContainer,  // restoring: the header is not one the format allows
    NoFileName,     // restoring: the stored path ends in no file name
    FolderMissing,  // restoring: the folder of a native stored path is not here
    NameTooLong,    // the output's name would not fit
    OutputUnopened, // the output could not be created
    WeakKey,        // encrypting: a weak or semi-weak key, or no key at all
    ReadFailed,     // the input could not be read to its end
    WriteFailed,    // the output could not be written whole
    NoMemory,       // no key table, or no memory for the data, could be had
    WrongPassword,  // restoring: what the password restores looks wrong, and was refused
    ViewerFailed,   // the output is whole; its viewer could not be started
    // Encrypting, after "Remove original file ?" was answered Yes; the
    // container is whole.
    OriginalChanged, // the name no longer holds the file that was read, as it was
    RemoveFailed,    // the system refused to remove it
    LinksRemain,     // its name is gone, but other hard links still reach it
};

// Room for the system's words on a failure, terminator included.
inline constexpr std::uint32_t kReasonCapacity = 256;

struct FileJobResult {
    JobOutcome outcome = JobOutcome::InputUnopened;
    // Why the operation behind outcome failed, in the system's own words
    // (the Files table's Reason at that call), terminated; empty when the
    // run did not fail at a system call (an invalid header, a weak key) or
    // the system said nothing. Only the job's message names it, and only
    // where the Ui shows reasons (ShowError).
    char16_t reason[kReasonCapacity] = {};
    // The full path of the file this run left on disk as its output,
    // terminated; empty when it left none.
    char16_t output[kNameCapacity] = {};
    // The name the run created its output under, or failed to: set once the
    // run came that far, terminated; empty before.
    char16_t outputName[kNameCapacity] = {};
    // Encrypting: the input was removed at the user's request.
    bool originalRemoved = false;
    // LinksRemain: how many other links still reach the original.
    std::uint32_t otherLinks = 0;
    // The input as it was read, when it could be told (identified): only
    // that file is removed, also by a CloseRun long after the run.
    plat::FileIdentity inputIdentity;
    bool identified = false;
};

// The message the job shows for outcome (null for Done), and the words
// that open it, which name the condition without the rest of the sentence:
// "Invalid encrypted file" of "Invalid encrypted file. Operation aborted.".
const char16_t *OutcomeMessage(JobOutcome outcome);
std::u16string_view OutcomeWords(JobOutcome outcome);

// How the job judges a header it has read: Done for a usable one.
JobOutcome HeaderOutcome(HeaderResult header);

// Whether OpenContainer hands its file back.
enum class KeepOpen : std::uint8_t { No, Yes };

// What opening a container and reading its header gave.
struct OpenedContainer {
    // Done for a header the format allows; otherwise InputUnopened,
    // ReadFailed or NotAContainer, the outcome the job would end with.
    JobOutcome outcome = JobOutcome::InputUnopened;
    // On Done, the header's PathLength: the body begins at its HeaderSize.
    std::uint32_t pathLength = 0;
    // With KeepOpen::Yes, the file whenever it opened, whatever its header
    // (on Done standing at the body's first byte), for the caller to close.
    // Null otherwise.
    plat::File *file = nullptr;
};

// Opens the container at path and reads its header, as the job does.
// storedName (kNameCapacity characters) receives the SourcePath, empty
// unless Done; reason (kReasonCapacity characters) the system's words when
// the open or the read failed, asked right after that call, else empty.
// Nothing is said.
[[nodiscard]] OpenedContainer OpenContainer(const char16_t *path, KeepOpen keep,
                                            char16_t *storedName, char16_t *reason);

// Restoring, what the job's first steps make of the container at path,
// which need no password: opening it and reading its header, as RunFileJob
// does. Done when the job would go on to the key; otherwise the outcome the
// job would end with, its reason (kReasonCapacity characters) filled as in
// FileJobResult. Nothing is said or written; the job itself checks again.
JobOutcome CheckContainer(const char16_t *path, char16_t *reason);

// Whether the job could name its output for path with options, which
// needs no password: Done, or the outcome it would end with for the name
// (NameTooLong, NoFileName, FolderMissing), so that a caller can refuse
// before it asks for the password. Restoring reads the container's header
// for it; a container that cannot be opened or read, or is none, passes,
// and the job reports it. Nothing is said or written, and no question that
// would settle the name is asked; the job itself checks again.
JobOutcome CheckOutputName(bool encrypting, const char16_t *path,
                           const FileJobOptions &options = {});

// The name encrypting path writes when no other is asked for: path and
// ".noc". Empty when that would not fit, which the job refuses.
std::u16string ContainerName(const char16_t *path);

// The closing question of a run in that direction, "Encryption complete.
// Remove original file ?" or "Launch default viewer ?": true for Yes.
[[nodiscard]] bool AskClosingQuestion(plat::Window owner, bool encrypting);

// What the job does on a Yes to its closing question, for a run of path that
// ended Done under askClosing false: removes the original it read, or opens
// the restored file with its viewer. result takes the outcome, as the job's
// own would; a failure is shown unless options.reportFailure is false.
void CloseRun(plat::Window owner, bool encrypting, const char16_t *path, FileJobResult &result,
              const FileJobOptions &options);

// One whole encryption (direction 0) of path into path + ".noc", or one
// restoration (any other direction) of the container path to where its
// header's path leads on this machine (nocturo/restore.h), with every
// question and message of the job shown through the device's Ui, owned by
// owner. password is overwritten with zeros once the key is derived. The
// window has said everything by the time this returns and needs nothing of
// the result; other callers read it instead of the boxes.
FileJobResult RunFileJob(plat::Window owner, std::int32_t direction, const char16_t *path,
                         char *password);
FileJobResult RunFileJob(plat::Window owner, std::int32_t direction, const char16_t *path,
                         char *password, const FileJobOptions &options);

} // namespace noc
