// SPDX-License-Identifier: MIT
#include "nocturo/filejob.h"

#include <algorithm>
#include <optional>

#include "nocturo/codepage.h"
#include "nocturo/container.h"
#include "nocturo/filejob_testing.h"
#include "nocturo/heap.h"
#include "nocturo/keying.h"
#include "nocturo/lanes.h"
#include "nocturo/plausibility.h"
#include "nocturo/restore.h"
#include "nocturo/services.h"
#include "nocturo/wipe.h"

namespace noc {

plat::Instance AppInstance = nullptr;

namespace seam {
namespace {
KeyStep keyStep = PrepareSessionKey;
} // namespace

KeyStep SetKeyStep(KeyStep step) {
    const KeyStep previous = keyStep;
    keyStep = step != nullptr ? step : PrepareSessionKey;
    return previous;
}
} // namespace seam

namespace {

constexpr std::uint32_t kPiece = kPieceSize;
// A slice smaller than this costs more to hand to another lane than to
// decrypt where it is.
constexpr std::uint32_t kSliceBytes = 16 * 1024;
// A piece of kPiece fills four lanes at most. Decrypting on several lanes,
// a file larger than one piece is read in pieces of kWideSlice a lane, up to
// kWidePiece, in a pair of buffers from the heap (the stack's pair suits
// every thread a batch starts, and a batch has no lanes). The helpers sleep
// between pieces, so a piece is made large enough to be worth waking them
// for: on 15 lanes, pieces of 16 KiB a lane took a quarter longer on a
// large file.
constexpr std::uint32_t kWideSlice = 64 * 1024;
constexpr std::uint32_t kWidePiece = 1024 * 1024;

// The job's two piece buffers, whose roles swap with every piece. They hold
// plaintext, so they come from the engine's heap, and each is wiped as far
// as data reached in it: a small file touches only their fronts.
struct Pieces {
    explicit Pieces(std::uint32_t each) : blocks{HeapBlock(each), HeapBlock(each)}, size(each) {}
    [[nodiscard]] bool Usable() const {
        return blocks[0].Data() != nullptr && blocks[1].Data() != nullptr;
    }
    HeapBlock blocks[2];
    std::uint32_t size;
};

// How a run cuts its body, decided once from the lanes in force: how large
// its pieces are, and how many slices a piece goes out in. Decrypting is the
// one direction whose blocks do not wait for each other; encrypting has one
// lane, whatever is in force.
struct PiecePolicy {
    PiecePolicy(bool encrypting, plat::Lanes &inForce)
        : lanes(inForce), count(encrypting ? 1 : inForce.Count()) {}

    // The piece for a body of total bytes: wide enough to give each lane a
    // slice when the body is larger than one piece, else no larger than the
    // body needs, in whole pages, since each byte of it is locked memory (a
    // batch of small files holds one pair a job).
    [[nodiscard]] std::uint32_t PieceSize(std::uint64_t total) const {
        constexpr std::uint64_t kPage = 4096;
        if (total > kPiece)
            return static_cast<std::uint32_t>(
                std::clamp<std::uint64_t>(std::uint64_t{count} * kWideSlice, kPiece, kWidePiece));
        const std::uint64_t pages = (std::max<std::uint64_t>(total, 1) + kPage - 1) / kPage * kPage;
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(pages, kPiece));
    }

    // The pair for a body of total bytes, or the usual pieces when the heap
    // has no room for wide ones; unusable when it has none at all.
    void Allocate(std::optional<Pieces> &pieces, std::uint64_t total) const {
        pieces.emplace(PieceSize(total));
        if (!pieces->Usable() && pieces->size > kPiece)
            pieces.emplace(kPiece);
    }

    // The slices a piece of length bytes is cut into; one stays on the
    // job's thread.
    [[nodiscard]] std::uint32_t Slices(std::uint32_t length) const {
        return std::min(count, std::max(1u, length / kSliceBytes));
    }

    plat::Lanes &lanes;
    std::uint32_t count;
};

// Often enough for a moving display, rarely enough to cost nothing.
constexpr std::uint64_t kProgressStep = 256 * 1024;

constexpr std::uint32_t kStyleError = plat::kBoxOk | plat::kBoxIconError | plat::kBoxForeground;
constexpr std::uint32_t kStyleInfo =
    plat::kBoxOk | plat::kBoxIconInformation | plat::kBoxForeground;
// Both icon bits, as the device's questions always had; the backend picks one.
constexpr std::uint32_t kStyleQuestion =
    plat::kBoxYesNo | plat::kBoxIconQuestion | plat::kBoxIconInformation | plat::kBoxForeground;
static_assert(kStyleError == 0x10010 && kStyleInfo == 0x10040 && kStyleQuestion == 0x10064);

// A question whose safe answer is No, which is therefore its default.
constexpr std::uint32_t kStyleWarning = plat::kBoxYesNo | plat::kBoxIconError |
                                        plat::kBoxIconQuestion | plat::kBoxDefaultSecond |
                                        plat::kBoxForeground;

constexpr char16_t kError[] = u"Error";
constexpr char16_t kWarning[] = u"Warning";
constexpr char16_t kInfo[] = u"Info";

constexpr char16_t kAlreadyExists[] =
    u"A file with this name already exists. Chose another name or confirm its destruction.";
constexpr char16_t kLaunchViewer[] = u"Launch default viewer ?";
constexpr char16_t kRemoveOriginal[] = u"Encryption complete. Remove original file ?";
// Ours: through a link, a "Yes" removes the plaintext, not just its name.
constexpr char16_t kRemovedThroughLink[] =
    u"The original file was reached through a link. The file and the link were both removed.";

// The outcome's message with the number in it.
std::u16string LinksRemainMessage(std::uint32_t otherLinks) {
    std::u16string text = u"The original file has ";
    text += plat::DecimalText(otherLinks);
    text += otherLinks == 1 ? u" other link. Its name was removed, but its contents are "
                              u"still reachable through that link."
                            : u" other links. Its name was removed, but its contents are "
                              u"still reachable through them.";
    return text;
}

// Ours: why an output cannot be made under the input's own name.
constexpr char16_t kNamesTheInput[] = u"The name leads to the input file itself";

// "1 unfinished output", "2 unfinished outputs".
std::u16string Counted(std::uint32_t count, std::u16string_view one, std::u16string_view many) {
    return plat::DecimalText(count) + u" " + std::u16string(count == 1 ? one : many);
}

// The one line about what a killed job had left in the folder of path.
std::u16string TidiedMessage(const char16_t *path, const plat::Tidied &tidied) {
    std::u16string folder(path);
    const std::size_t cut = folder.find_last_of(plat::FilesInForce().NativeSeparators());
    folder.resize(cut == std::u16string::npos ? 0 : cut == 0 ? 1 : cut);
    std::u16string done;
    const auto add = [&done](std::u16string part) { done += (done.empty() ? u"" : u", ") + part; };
    if (tidied.outputsRemoved > 0)
        add(u"removed " +
            Counted(tidied.outputsRemoved, u"unfinished output", u"unfinished outputs"));
    if (tidied.originalsRemoved > 0)
        add(u"removed " + Counted(tidied.originalsRemoved, u"original", u"originals") +
            u" already encrypted");
    if (tidied.originalsRestored > 0)
        add(u"put back " + Counted(tidied.originalsRestored, u"original", u"originals") +
            u" it was removing");
    if (tidied.originalsKept > 0)
        add(tidied.originalsKept == 1
                ? u"left an original aside, its name being taken since: " +
                      std::u16string(tidied.kept)
                : u"left " + Counted(tidied.originalsKept, u"original", u"originals") +
                      u" aside, their names being taken since, the first as " +
                      std::u16string(tidied.kept));
    return u"Finished what an interrupted job had begun in " + folder + u": " + done + u".";
}

// The save-as picker's one filter pair.
constexpr char16_t kAllFiles[] = u"All Files (*.*)\0*.*\0";

constexpr char16_t kExtension[] = u".noc";

std::uint32_t Length(const char16_t *text) {
    std::uint32_t length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

void Copy(char16_t *to, const char16_t *from) {
    for (std::uint32_t i = 0;; ++i) {
        to[i] = from[i];
        if (from[i] == 0)
            break;
    }
}

void Show(plat::Window owner, const char16_t *text, const char16_t *title, std::uint32_t style) {
    (void)plat::UiInForce().ShowBox(owner, text, title, style);
}

// Shows the one message of a run that ended with outcome, naming reason
// where the Ui names reasons.
void Report(plat::Window owner, JobOutcome outcome, const char16_t *reason = u"") {
    if (outcome == JobOutcome::Aborted)
        Show(owner, OutcomeMessage(outcome), kInfo, kStyleInfo);
    else if (reason[0] != 0)
        (void)plat::UiInForce().ShowError(owner, OutcomeMessage(outcome), reason, kError,
                                          kStyleError);
    else
        Show(owner, OutcomeMessage(outcome), kError, kStyleError);
}

// A killed job may have left an unfinished output or an original moved
// aside in the folder of path: the first job there finishes its work.
void TidyFolderOf(plat::Window owner, const char16_t *path) {
    plat::Tidied tidied;
    plat::FilesInForce().Tidy(path, &tidied);
    if (tidied.outputsRemoved + tidied.originalsRemoved + tidied.originalsRestored +
            tidied.originalsKept >
        0)
        Show(owner, TidiedMessage(path, tidied).c_str(), kInfo, kStyleInfo);
}

// What the system said of the call that just failed; asked before anything
// else is done with the files, as errno is.
void NoteReason(FileJobResult &result) {
    (void)plat::FilesInForce().Reason(result.reason, kReasonCapacity);
}

enum class Outcome { Complete, ReadFailed, WriteFailed, Cancelled };

// What is open at a given moment of the run.
struct Run {
    plat::Window owner;
    FileJobResult &result;
    plat::File *input = nullptr;
    plat::File *output = nullptr; // nameless until committed
    char16_t outputName[kNameCapacity] = {};
    std::uint64_t bodyOffset = 0; // where the data starts in the input
    // The input as it was read, so that only that file is ever removed.
    plat::FileIdentity inputIdentity;
    bool identified = false;
    char16_t storedName[kNameCapacity] = {}; // restoring: the header's SourcePath
    // Restoring to where the stored path leads, outside the container's
    // folder: a place the user did not name.
    bool storedPlace = false;
};

// Ends a run that cannot produce a whole output. The output never got its
// name, so closing it leaves nothing, and a file the user let it replace is
// as it was.
void Abandon(Run &run, JobOutcome outcome) {
    if (run.input != nullptr)
        (void)plat::FilesInForce().Close(run.input);
    if (run.output != nullptr)
        (void)plat::FilesInForce().Close(run.output);
    run.input = run.output = nullptr;
    run.result.outcome = outcome;
    Report(run.owner, outcome, run.result.reason);
}

// Abandon, for a run whose last call to Files just failed.
void AbandonFailed(Run &run, JobOutcome outcome) {
    NoteReason(run.result);
    Abandon(run, outcome);
}

// The save-as picker, proposing the name in run.outputName and leaving
// there the one chosen. False when the run has ended.
bool PickOutputName(Run &run) {
    plat::PickerRequest request{plat::Window::None, kAllFiles, run.outputName,
                                kNameCapacity,      0,         run.storedPlace};
    const bool chosen = plat::UiInForce().PickFileToSave(request);
    run.outputName[kNameCapacity - 1] = 0;
    if (!chosen || run.outputName[0] == 0) {
        Abandon(run, JobOutcome::Aborted);
        return false;
    }
    return true;
}

// Restoring: where stored, the header's path, leads on this machine. False
// when the run has ended.
bool SettleRestorePlace(Run &run, const char16_t *container, const char16_t *stored,
                        const FileJobOptions &options) {
    const RestorePlace place =
        options.restoreFolder != nullptr ? RestorePlace::IntoFolder : RestorePlace::ByKind;
    StoredPathKind kind = StoredPathKind::Native;
    RestoreNameResult result =
        SettleRestoreName(stored, container, place, options.restoreFolder, run.outputName, &kind);
    bool asStored = place == RestorePlace::ByKind && kind == StoredPathKind::Native;
    // A container from another machine or account: its folder is not here.
    if (result == RestoreNameResult::Ok && asStored && !FolderOfExists(run.outputName)) {
        if (!options.confirmPlace) {
            Abandon(run, JobOutcome::FolderMissing);
            return false;
        }
        result = SettleRestoreName(stored, container, RestorePlace::Beside, nullptr, run.outputName,
                                   &kind);
        asStored = false;
    }
    switch (result) {
    case RestoreNameResult::Ok:
        break;
    case RestoreNameResult::NoFileName:
        Abandon(run, JobOutcome::NoFileName);
        return false;
    case RestoreNameResult::TooLong:
        Abandon(run, JobOutcome::NameTooLong);
        return false;
    }
    run.storedPlace = asStored && !InSameFolder(run.outputName, container);
    if (place == RestorePlace::ByKind && !asStored && options.confirmPlace)
        return PickOutputName(run);
    return true;
}

// Step 2: the output name. False when the run has ended.
bool SettleOutputName(Run &run, bool encrypting, const char16_t *path,
                      const FileJobOptions &options) {
    if (encrypting) {
        const std::u16string name = ContainerName(path);
        if (name.empty() ||
            (options.storedPath != nullptr && Length(options.storedPath) > kMaxSourcePathLength)) {
            Abandon(run, JobOutcome::NameTooLong);
            return false;
        }
        Copy(run.outputName, name.c_str());
    } else {
        std::uint32_t pathLength = 0;
        char16_t stored[kNameCapacity] = {};
        const JobOutcome header =
            HeaderOutcome(ReadContainerHeader(run.input, &pathLength, stored));
        if (header == JobOutcome::ReadFailed) {
            AbandonFailed(run, header);
            return false;
        }
        if (header != JobOutcome::Done) {
            Abandon(run, header);
            return false;
        }
        run.bodyOffset = HeaderSize(pathLength);
        Copy(run.storedName, stored);
        // A name of the caller's overrides wherever the header leads.
        if (options.outputName == nullptr && !SettleRestorePlace(run, path, stored, options))
            return false;
    }
    if (options.outputName != nullptr) {
        if (Length(options.outputName) > kMaxPathLength) {
            Abandon(run, JobOutcome::NameTooLong);
            return false;
        }
        Copy(run.outputName, options.outputName);
    }
    return true;
}

// Whether the output's name leads to the input itself (a hard link to it,
// or the same name): the truer reason when it cannot be created.
bool NamesTheInput(const Run &run) {
    plat::Files &files = plat::FilesInForce();
    plat::File *file = run.identified ? files.OpenForReading(run.outputName) : nullptr;
    if (file == nullptr)
        return false;
    plat::FileIdentity identity;
    const bool same = files.Identify(file, &identity) &&
                      identity.device == run.inputIdentity.device &&
                      identity.object == run.inputIdentity.object;
    (void)files.Close(file);
    return same;
}

// Steps 3 and 4: never write over a file unless the user has chosen its
// name in the picker. False when the run has ended.
bool CreateOutput(Run &run, std::uint32_t permissions) {
    bool consented = false;
    if (plat::File *probe = plat::FilesInForce().OpenExistingForWriting(run.outputName)) {
        (void)plat::FilesInForce().Close(probe); // nothing was written through it
        (void)plat::UiInForce().Notice(run.owner, kAlreadyExists, kError, kStyleError);
        if (!PickOutputName(run))
            return false;
        consented = true;
    }
    // A file that turned up under an unprobed name since is not replaced;
    // a name chosen in the picker is the user's to replace.
    run.output = plat::FilesInForce().CreateForWriting(
        run.outputName, consented ? plat::CreateMode::ReplaceExisting : plat::CreateMode::NewOnly,
        permissions);
    if (run.output == nullptr) {
        NoteReason(run.result);
        if (NamesTheInput(run))
            Copy(run.result.reason, kNamesTheInput);
        Abandon(run, JobOutcome::OutputUnopened);
        return false;
    }
    return true;
}

// A piece through the stream, in slices on the lanes where the policy
// cuts it so.
void CipherPiece(std::uint8_t *output, const std::uint8_t *input, std::uint32_t length,
                 bool encrypting, const PiecePolicy &policy, CfbState &state,
                 const SubkeyTable *table) {
    const std::uint32_t slices = policy.Slices(length);
    if (slices < 2) {
        state.keystreamLeft = CfbCrypt(output, input, length, state.feedbackRegister,
                                       state.keystreamLeft, table, encrypting ? 0 : 1);
        return;
    }
    CfbState after{};
    policy.lanes.RunAll(slices, [&](unsigned index) {
        const CfbState end = CfbDecryptSlice(output, input, length, state, slices, index, table);
        if (index == slices - 1)
            after = end;
    });
    state = after;
    SecureWipe(&after, sizeof after);
}

// Step 7: the body, piece by piece. A restore may have restored its first
// bytes already, to look at them: they go out first, and the stream goes on
// from the state they left.
Outcome Stream(Run &run, bool encrypting, const PiecePolicy &policy, const SubkeyTable *table,
               std::uint64_t total, Pieces &pieces, CfbState &state, const std::uint8_t *restored,
               std::uint32_t restoredSize) {
    plat::Files &files = plat::FilesInForce();
    plat::Ui &ui = plat::UiInForce();
    unsigned receiving = 0;
    std::uint64_t done = 0;
    std::uint64_t reported = 0;
    Outcome outcome = Outcome::Complete;
    if (restoredSize > 0) {
        std::uint32_t stored = 0;
        if (!files.Write(run.output, restored, restoredSize, &stored) || stored != restoredSize) {
            NoteReason(run.result);
            outcome = Outcome::WriteFailed;
        }
        done = restoredSize;
    }
    while (outcome == Outcome::Complete) {
        if (ui.CancelRequested()) {
            outcome = Outcome::Cancelled;
            break;
        }
        HeapBlock &into = pieces.blocks[receiving];
        HeapBlock &from = pieces.blocks[1 - receiving];
        std::uint32_t read = 0;
        const bool readOk = files.Read(run.input, into.Data(), pieces.size, &read);
        if (read > pieces.size)
            read = pieces.size; // a table that claims more has still filled no more
        into.Use(read);         // a failed read may have delivered some bytes too
        if (!readOk) {
            NoteReason(run.result);
            outcome = Outcome::ReadFailed;
            break;
        }
        if (read == 0)
            break;
        std::uint8_t *transformed = from.Data();
        from.Use(read);
        CipherPiece(transformed, into.Data(), read, encrypting, policy, state, table);
        std::uint32_t stored = 0;
        if (!files.Write(run.output, transformed, read, &stored) || stored != read) {
            NoteReason(run.result);
            outcome = Outcome::WriteFailed;
            break;
        }
        done += read;
        if (done - reported >= kProgressStep && done < total) {
            ui.Progress(run.owner, done, total);
            reported = done;
        }
        receiving = 1 - receiving;
    }
    ui.Progress(run.owner, done, done); // ends the display, whichever way the run went
    return outcome;
}

// Step 9's removal: the name may have changed hands while the run went on
// or the question waited. Only the file that was read, unchanged, goes.
void RemoveOriginal(Run &run, const char16_t *path) {
    // A crash must not take the container's name along with the original.
    if (!plat::FilesInForce().SettleNames()) {
        NoteReason(run.result);
        run.result.outcome = JobOutcome::RemoveFailed;
        Report(run.owner, run.result.outcome, run.result.reason);
        return;
    }
    plat::RemovalNote note;
    const plat::Removal removal =
        run.identified ? plat::FilesInForce().RemoveIfUnchanged(path, run.inputIdentity, &note)
                       : plat::Removal::Changed;
    switch (removal) {
    case plat::Removal::Removed:
    case plat::Removal::RemovedThroughLink:
        if (removal == plat::Removal::RemovedThroughLink)
            Show(run.owner, kRemovedThroughLink, kInfo, kStyleInfo);
        if (note.otherLinks == 0) {
            run.result.originalRemoved = true;
            return;
        }
        // A "Yes" asked for the plaintext to go, and it has not: that is no
        // success, whatever became of the name.
        run.result.outcome = JobOutcome::LinksRemain;
        run.result.otherLinks = note.otherLinks;
        Show(run.owner, LinksRemainMessage(note.otherLinks).c_str(), kError, kStyleError);
        return;
    case plat::Removal::Changed:
        run.result.outcome = JobOutcome::OriginalChanged;
        if (note.setAside[0] != 0) {
            const std::u16string text = u"The file found under the original's name was moved to " +
                                        std::u16string(note.setAside) +
                                        u": the name was taken again before it could be put back.";
            Show(run.owner, text.c_str(), kWarning, kStyleError);
        }
        break;
    case plat::Removal::Failed:
        NoteReason(run.result);
        run.result.outcome = JobOutcome::RemoveFailed;
        break;
    }
    Report(run.owner, run.result.outcome, run.result.reason);
}

// The key and the first bytes of a restore, which exist before the output
// does; all of it is overwritten however the run ends.
struct Restoring {
    SubkeyTable *table = nullptr;
    CfbState state{{0, 0, 0, 0, 0, 0, 0, 0}, 8};
    HeapBlock sample{kSampleSize}; // plaintext
    std::uint32_t sampleSize = 0;

    Restoring() = default;
    Restoring(const Restoring &) = delete;
    Restoring &operator=(const Restoring &) = delete;
    ~Restoring() {
        FreeSubkeyTable(&table);
        SecureWipe(&state, sizeof state);
    }
};

// Restoring, before anything is created or replaced: the key, then the first
// bytes of the body in memory, set against what the stored name says the
// file is. A wrong password is all but certain when they look wrong; the
// window asks whether to go on, a script is refused. False when the run has
// ended.
bool LookBeforeRestoring(Run &run, char *password, PasswordCheck check, Restoring &restoring) {
    std::uint8_t scratch[8] = {};
    (void)seam::keyStep(&restoring.table, scratch, password); // a weak key restores all the same
    SecureWipe(scratch, sizeof scratch);
    if (restoring.table == nullptr || restoring.sample.Data() == nullptr) {
        Abandon(run, JobOutcome::NoMemory);
        return false;
    }
    bool failed = false;
    restoring.sampleSize = RestoreSample(run.input, restoring.table, restoring.state,
                                         restoring.sample.Data(), &failed);
    restoring.sample.Use(restoring.sampleSize);
    if (failed) {
        AbandonFailed(run, JobOutcome::ReadFailed);
        return false;
    }
    if (check == PasswordCheck::Skip)
        return true;
    const Plausibility plausibility =
        JudgeRestored(restoring.sample.Data(), restoring.sampleSize, run.storedName);
    if (plausibility.verdict != Verdict::LooksWrong)
        return true;
    const std::u16string name(StoredFileName(run.storedName));
    if (check == PasswordCheck::Refuse) {
        const std::u16string text = u"The password looks wrong for " + name +
                                    u": it restores random bytes, not " + plausibility.expected +
                                    u".";
        (void)plat::FilesInForce().Close(run.input);
        run.input = nullptr;
        run.result.outcome = JobOutcome::WrongPassword;
        Show(run.owner, text.c_str(), kError, kStyleError);
        return false;
    }
    const std::u16string question = name + u" does not look like " + plausibility.expected +
                                    u" with this password. The password may be wrong. "
                                    u"Restore anyway?";
    if (plat::UiInForce().ShowBox(run.owner, question.c_str(), kWarning, kStyleWarning) !=
        plat::kAnswerYes) {
        Abandon(run, JobOutcome::Aborted);
        return false;
    }
    return true;
}

} // namespace

std::u16string ContainerName(const char16_t *path) {
    const std::uint32_t length = Length(path);
    if (length > kMaxSourcePathLength)
        return {};
    std::u16string name(path, length);
    name += kExtension;
    return name;
}

const char16_t *OutcomeMessage(JobOutcome outcome) {
    switch (outcome) {
    case JobOutcome::Done:
        break;
    case JobOutcome::Aborted:
        return u"Operation aborted";
    case JobOutcome::InputUnopened:
        return u"Unable to open input file";
    case JobOutcome::OutputUnopened:
        return u"Unable to open output file.";
    case JobOutcome::WeakKey:
        return u"Weak key used. Encryption rejected.";
    case JobOutcome::ViewerFailed:
        return u"An error occured while launching default viewer";
    // Ours: the device had no word for a run that could not finish.
    case JobOutcome::NameTooLong:
        return u"File name too long. Operation aborted.";
    case JobOutcome::NotAContainer:
        return u"Invalid encrypted file. Operation aborted.";
    case JobOutcome::ReadFailed:
        return u"Unable to read input file. Operation aborted.";
    case JobOutcome::WriteFailed:
        return u"Unable to write output file. Operation aborted.";
    case JobOutcome::NoMemory:
        return u"Not enough memory. Operation aborted.";
    case JobOutcome::WrongPassword:
        return u"The password looks wrong. Operation aborted.";
    case JobOutcome::OriginalChanged:
        return u"The original file has changed since it was read. It was not removed.";
    case JobOutcome::RemoveFailed:
        return u"Unable to remove original file.";
    case JobOutcome::LinksRemain:
        return u"The original file has other links. Its name was removed, but its contents are "
               u"still reachable through them.";
    case JobOutcome::NoFileName:
        return u"No file name in the stored path. Operation aborted.";
    case JobOutcome::FolderMissing:
        return u"The folder of the stored path does not exist. Operation aborted.";
    }
    return nullptr;
}

std::u16string_view OutcomeWords(JobOutcome outcome) {
    const char16_t *message = OutcomeMessage(outcome);
    if (message == nullptr)
        return {};
    const std::u16string_view text(message);
    return text.substr(0, text.find(u'.'));
}

JobOutcome HeaderOutcome(HeaderResult header) {
    switch (header) {
    case HeaderResult::Ok:
        return JobOutcome::Done;
    case HeaderResult::ReadFailed:
        return JobOutcome::ReadFailed;
    case HeaderResult::TooShort:
    case HeaderResult::PathTooLong:
    case HeaderResult::PathHasZero:
    case HeaderResult::PathEmpty:
    case HeaderResult::PathNotText:
        break;
    }
    return JobOutcome::NotAContainer;
}

JobOutcome CheckContainer(const char16_t *path, char16_t *reason) {
    reason[0] = 0;
    plat::Files &files = plat::FilesInForce();
    plat::File *input = files.OpenForReading(path);
    if (input == nullptr) {
        (void)files.Reason(reason, kReasonCapacity);
        return JobOutcome::InputUnopened;
    }
    std::uint32_t pathLength = 0;
    char16_t stored[kNameCapacity] = {};
    const JobOutcome outcome = HeaderOutcome(ReadContainerHeader(input, &pathLength, stored));
    if (outcome == JobOutcome::ReadFailed)
        (void)files.Reason(reason, kReasonCapacity);
    (void)files.Close(input);
    return outcome;
}

FileJobResult RunFileJob(plat::Window owner, std::int32_t direction, const char16_t *path,
                         char *password) {
    return RunFileJob(owner, direction, path, password, FileJobOptions{});
}

FileJobResult RunFileJob(plat::Window owner, std::int32_t direction, const char16_t *path,
                         char *password, const FileJobOptions &options) {
    const bool encrypting = direction == 0;
    plat::Files &files = plat::FilesInForce();
    FileJobResult result;
    Run run{owner, result, nullptr, nullptr, {}, 0, {}, false, {}, false};

    // 1. The input, and what it is: only that file may be removed later.
    TidyFolderOf(owner, path);
    run.input = files.OpenForReading(path);
    if (run.input == nullptr) {
        NoteReason(result);
        result.outcome = JobOutcome::InputUnopened;
        Report(owner, result.outcome, result.reason);
        return result;
    }
    run.identified = files.Identify(run.input, &run.inputIdentity);

    // 2-4. The output's name, its guard, the output itself, which may be
    // read by nobody the input could not be read by.
    if (!SettleOutputName(run, encrypting, path, options))
        return result;
    Restoring restoring;
    if (!encrypting && !LookBeforeRestoring(run, password, options.check, restoring))
        return result;
    TidyFolderOf(owner, run.outputName);
    if (!CreateOutput(run, run.identified ? run.inputIdentity.permissions : plat::kOwnerOnly))
        return result;

    // 5. The header, when encrypting.
    const char16_t *recorded = options.storedPath != nullptr ? options.storedPath : path;
    if (encrypting && !WriteContainerHeader(run.output, recorded, Length(recorded))) {
        AbandonFailed(run, JobOutcome::WriteFailed);
        return result;
    }

    // 6. The key, when encrypting; a restore has its key already. The
    // password is all zeros from here on.
    SubkeyTable *&table = restoring.table;
    std::int32_t verdict = 0;
    if (encrypting) {
        std::uint8_t scratch[8] = {};
        verdict = seam::keyStep(&table, scratch, password);
        SecureWipe(scratch, sizeof scratch);
    }
    if (encrypting && verdict != 0) {
        // Refused before any data: the container never gets its name, and a
        // file it was to replace stays.
        FreeSubkeyTable(&table);
        Abandon(run, JobOutcome::WeakKey);
        return result;
    }
    if (table == nullptr) {
        // Decrypting with no table: the stream cannot run at all.
        Abandon(run, JobOutcome::NoMemory);
        return result;
    }

    // 7. The body. Its expected size serves progress only; a decrypt on
    // several lanes reads pieces wide enough to give each a slice, or the
    // usual ones when the heap has no room for those.
    std::uint64_t total = 0;
    if (files.Size(run.input, &total))
        total = total > run.bodyOffset ? total - run.bodyOffset : 0;
    const PiecePolicy policy(encrypting, plat::LanesInForce());
    std::optional<Pieces> pieces;
    policy.Allocate(pieces, total);
    if (!pieces->Usable()) {
        FreeSubkeyTable(&table);
        Abandon(run, JobOutcome::NoMemory);
        return result;
    }
    plat::UiInForce().ProgressFile(owner, path);
    Outcome outcome = Stream(run, encrypting, policy, table, total, *pieces, restoring.state,
                             restoring.sample.Data(), restoring.sampleSize);

    // 8. Release, before the wait for the disk; a whole output, and only a
    // whole one, takes its name.
    FreeSubkeyTable(&table);
    pieces.reset();
    (void)files.Close(run.input);
    run.input = nullptr;
    if (outcome == Outcome::Complete &&
        (!files.Commit(run.output) || (options.settleNames && !files.SettleNames()))) {
        NoteReason(result);
        outcome = Outcome::WriteFailed;
    }
    (void)files.Close(run.output); // after Commit, all that is left is the handle
    run.output = nullptr;

    if (outcome != Outcome::Complete) {
        switch (outcome) {
        case Outcome::ReadFailed:
            result.outcome = JobOutcome::ReadFailed;
            break;
        case Outcome::WriteFailed:
            result.outcome = JobOutcome::WriteFailed;
            break;
        default:
            result.outcome = JobOutcome::Aborted;
            break;
        }
        Report(owner, result.outcome, result.reason);
        return result;
    }

    // 9. What next; both files are closed.
    Copy(result.output, run.outputName);
    result.outcome = JobOutcome::Done;
    if (!encrypting) {
        if (plat::UiInForce().ShowBox(owner, kLaunchViewer, kInfo, kStyleQuestion) ==
            plat::kAnswerYes) {
            const plat::ShellOpenRequest request{plat::Window::None, run.outputName,
                                                 plat::kShowNormal, AppInstance};
            if (!plat::UiInForce().OpenWithDefaultHandler(request)) {
                result.outcome = JobOutcome::ViewerFailed;
                Report(owner, result.outcome);
            }
        }
    } else if (plat::UiInForce().ShowBox(owner, kRemoveOriginal, kInfo, kStyleQuestion) ==
               plat::kAnswerYes) {
        RemoveOriginal(run, path);
    }
    return result;
}

} // namespace noc
