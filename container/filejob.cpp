// SPDX-License-Identifier: MIT
#include "nocturo/filejob.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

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

enum class StreamResult { Complete, ReadFailed, WriteFailed, Cancelled };

// Closes file, when open, and forgets it.
void CloseFile(plat::File *&file) {
    if (file != nullptr)
        (void)plat::FilesInForce().Close(file);
    file = nullptr;
}

// Everything one run holds: its files, the key, the stream's state, the
// first bytes a restore looks at and the pieces. What it holds goes back in
// one place, Release, however the run ends; the output never got its name
// unless it was committed, so closing it leaves nothing.
struct Run {
    Run(plat::Window window, bool encrypt, const char16_t *file, const FileJobOptions &asked)
        : owner(window), encrypting(encrypt), path(file), options(asked),
          policy(encrypt, plat::LanesInForce()) {}
    ~Run() { Release(); }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    // All but the output: the key, the state, the buffers, the input.
    void ReleaseInput() {
        FreeSubkeyTable(&table);
        SecureWipe(&state, sizeof state);
        pieces.reset();
        sample.reset();
        CloseFile(input);
    }
    void Release() {
        ReleaseInput();
        CloseFile(output);
    }

    const plat::Window owner;
    const bool encrypting;
    const char16_t *const path; // the input
    const FileJobOptions &options;
    FileJobResult result;
    plat::File *input = nullptr;
    plat::File *output = nullptr; // nameless until committed
    char16_t outputName[kNameCapacity] = {};
    std::uint64_t bodyOffset = 0; // where the data starts in the input
    std::uint64_t total = 0;      // the body's expected size, for progress only
    // The input as it was read, so that only that file is ever removed.
    plat::FileIdentity inputIdentity;
    bool identified = false;
    char16_t storedName[kNameCapacity] = {}; // restoring: the header's SourcePath
    // Restoring to where the stored path leads, outside the container's
    // folder: a place the user did not name.
    bool storedPlace = false;
    SubkeyTable *table = nullptr;
    CfbState state{{0, 0, 0, 0, 0, 0, 0, 0}, 8};
    // Restoring: the first bytes of the body, restored before the output
    // exists, so that they can be looked at. Plaintext.
    std::optional<HeapBlock> sample{std::in_place, kSampleSize};
    std::uint32_t sampleSize = 0;
    const PiecePolicy policy;
    std::optional<Pieces> pieces;
};

// Ends a run that cannot produce a whole output. A file the user let it
// replace is as it was.
void Abandon(Run &run, JobOutcome outcome) {
    run.Release();
    run.result.outcome = outcome;
    if (run.options.reportFailure)
        Report(run.owner, outcome, run.result.reason);
}

// Abandon, for a run whose last call to Files just failed.
void AbandonFailed(Run &run, JobOutcome outcome) {
    NoteReason(run.result);
    Abandon(run, outcome);
}

// Encrypting: the file itself.
JobOutcome OpenPlainInput(Run &run) {
    run.input = plat::FilesInForce().OpenForReading(run.path);
    if (run.input != nullptr)
        return JobOutcome::Done;
    NoteReason(run.result);
    return JobOutcome::InputUnopened;
}

// Restoring: the container, and its header, which gives the stored path.
JobOutcome OpenContainerInput(Run &run) {
    const OpenedContainer opened =
        OpenContainer(run.path, KeepOpen::Yes, run.storedName, run.result.reason);
    run.input = opened.file;
    run.bodyOffset = HeaderSize(opened.pathLength);
    return opened.outcome;
}

// The input, and what it is: only that file may be removed later. False
// when the run has ended.
bool OpenInput(Run &run) {
    TidyFolderOf(run.owner, run.path);
    const JobOutcome opened = run.encrypting ? OpenPlainInput(run) : OpenContainerInput(run);
    if (opened != JobOutcome::Done) {
        Abandon(run, opened);
        return false;
    }
    run.identified = plat::FilesInForce().Identify(run.input, &run.inputIdentity);
    run.result.identified = run.identified;
    run.result.inputIdentity = run.inputIdentity;
    return true;
}

// The title of the save-as picker that opens on a name the user never
// gave, because the container's stored path is no place here: it names that
// path. The path is anybody's choice: a control character in it is shown as
// one it cannot be mistaken for.
std::u16string StoredPlaceTitle(const char16_t *stored) {
    std::u16string title = u"Restore ";
    for (const char16_t *c = stored; *c != 0; ++c)
        title.push_back(*c < 0x20 || *c == 0x7F ? u'\uFFFD' : *c);
    title += u" as (its folder is not on this machine)";
    return title;
}

// The save-as picker, proposing the name in run.outputName and leaving
// there the one chosen, under title unless it is null. False when the run
// has ended.
bool PickOutputName(Run &run, const char16_t *title = nullptr) {
    plat::PickerRequest request{plat::Window::None, kAllFiles, run.outputName, kNameCapacity, 0,
                                run.storedPlace,    title};
    const bool chosen = plat::UiInForce().PickFileToSave(request);
    run.outputName[kNameCapacity - 1] = 0;
    if (!chosen || run.outputName[0] == 0) {
        Abandon(run, JobOutcome::Aborted);
        return false;
    }
    return true;
}

// The job's word for a restore's name that could not be settled.
JobOutcome NameOutcome(RestoreNameResult result) {
    switch (result) {
    case RestoreNameResult::Ok:
        return JobOutcome::Done;
    case RestoreNameResult::NoFileName:
        return JobOutcome::NoFileName;
    case RestoreNameResult::TooLong:
        break;
    }
    return JobOutcome::NameTooLong;
}

// What the names alone make of a run's output, before any question.
struct OutputPlan {
    JobOutcome outcome = JobOutcome::Done;
    // Restoring to where the stored path leads, as it stands.
    bool asStored = false;
    // Restoring: the picker is to show the user where the file goes.
    bool confirm = false;
};

// Restoring: where the stored path leads on this machine, into name.
OutputPlan PlanRestorePlace(const char16_t *stored, const char16_t *container,
                            const FileJobOptions &options, char16_t *name) {
    const char16_t *folder = options.restoreFolder;
    const RestorePlace place = folder != nullptr ? RestorePlace::IntoFolder : RestorePlace::ByKind;
    StoredPathKind kind = StoredPathKind::Native;
    RestoreNameResult result = SettleRestoreName(stored, container, place, folder, name, &kind);
    OutputPlan plan;
    plan.asStored = place == RestorePlace::ByKind && kind == StoredPathKind::Native;
    // A container from another machine or account: its folder is not here.
    if (result == RestoreNameResult::Ok && plan.asStored && !FolderOfExists(name)) {
        if (!options.confirmPlace) {
            plan.outcome = JobOutcome::FolderMissing;
            return plan;
        }
        result = SettleRestoreName(stored, container, RestorePlace::Beside, nullptr, name, &kind);
        plan.asStored = false;
    }
    plan.outcome = NameOutcome(result);
    plan.confirm = place == RestorePlace::ByKind && !plan.asStored && options.confirmPlace;
    return plan;
}

// The output's name as the names alone settle it, into name: the
// container's beside the input, where the stored header path leads, or the
// caller's, which overrides either. Nothing is asked or touched.
OutputPlan PlanOutputName(bool encrypting, const char16_t *path, const char16_t *stored,
                          const FileJobOptions &options, char16_t *name) {
    OutputPlan plan;
    if (encrypting) {
        const std::u16string container = ContainerName(path);
        if (container.empty() ||
            (options.storedPath != nullptr && Length(options.storedPath) > kMaxSourcePathLength)) {
            plan.outcome = JobOutcome::NameTooLong;
            return plan;
        }
        Copy(name, container.c_str());
    } else if (options.outputName == nullptr) {
        return PlanRestorePlace(stored, path, options, name);
    }
    if (options.outputName == nullptr)
        return plan;
    if (Length(options.outputName) > kMaxPathLength) {
        plan.outcome = JobOutcome::NameTooLong;
        return plan;
    }
    Copy(name, options.outputName);
    return plan;
}

// The output's name: what the names settle, and in the picker the place of
// a restore the user is to see. False when the run has ended.
bool SettleOutputName(Run &run) {
    const OutputPlan plan =
        PlanOutputName(run.encrypting, run.path, run.storedName, run.options, run.outputName);
    if (plan.outcome != JobOutcome::Done) {
        Abandon(run, plan.outcome);
        return false;
    }
    run.storedPlace = plan.asStored && !InSameFolder(run.outputName, run.path);
    return !plan.confirm || PickOutputName(run, StoredPlaceTitle(run.storedName).c_str());
}

// The key step, into run.table; its verdict, as PrepareSessionKey gives it.
// The password is all zeros from here on.
std::int32_t DeriveKey(Run &run, char *password) {
    if (!run.encrypting && run.options.key != nullptr) {
        SecureWipe(password, std::strlen(password));
        MakeSubkeyTable(&run.table, run.options.key);
        return IsWeakKey(run.options.key);
    }
    std::uint8_t scratch[8] = {};
    const std::int32_t verdict = seam::keyStep(&run.table, scratch, password);
    SecureWipe(scratch, sizeof scratch);
    return verdict;
}

// Restoring, before anything is created or replaced: the key, then the
// first bytes of the body in memory. False when the run has ended.
bool RestoreFirstBytes(Run &run, char *password) {
    (void)DeriveKey(run, password); // a weak key restores all the same
    if (run.table == nullptr || run.sample->Data() == nullptr) {
        Abandon(run, JobOutcome::NoMemory);
        return false;
    }
    bool failed = false;
    run.sampleSize = RestoreSample(run.input, run.table, run.state, run.sample->Data(), &failed);
    run.sample->Use(run.sampleSize);
    if (failed) {
        AbandonFailed(run, JobOutcome::ReadFailed);
        return false;
    }
    return true;
}

// Refuses a restore whose password looks wrong for the file name, which is
// expected to be what the stored name says.
void RefuseWrongPassword(Run &run, const std::u16string &name, const std::u16string &expected) {
    const std::u16string text = u"The password looks wrong for " + name +
                                u": it restores random bytes, not " + expected + u".";
    run.Release();
    run.result.outcome = JobOutcome::WrongPassword;
    Show(run.owner, text.c_str(), kError, kStyleError);
}

// The first bytes a restore made, set against what the stored name says the
// file is. A wrong password is all but certain when they look wrong; the
// window asks whether to go on, a script is refused. False when the run has
// ended.
bool FirstBytesPass(Run &run) {
    const PasswordCheck check = run.options.check;
    if (check == PasswordCheck::Skip)
        return true;
    const Plausibility plausibility =
        JudgeRestored(run.sample->Data(), run.sampleSize, run.storedName);
    if (plausibility.verdict != Verdict::LooksWrong)
        return true;
    const std::u16string name(StoredFileName(run.storedName));
    if (check == PasswordCheck::Refuse) {
        RefuseWrongPassword(run, name, plausibility.expected);
        return false;
    }
    const std::u16string question = name + u" does not look like " + plausibility.expected +
                                    u" with this password. The password may be wrong. "
                                    u"Restore anyway?";
    if (plat::UiInForce().ShowBox(run.owner, question.c_str(), kWarning, kStyleWarning) ==
        plat::kAnswerYes)
        return true;
    if (run.options.quietWhenDeclined) {
        run.Release();
        run.result.outcome = JobOutcome::WrongPassword;
        return false;
    }
    Abandon(run, JobOutcome::Aborted);
    return false;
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

// Never write over a file unless the user has chosen its name in the
// picker. The output may be read by nobody the input could not be read by.
// False when the run has ended.
bool CreateOutput(Run &run) {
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
    Copy(run.result.outputName, run.outputName);
    run.output = plat::FilesInForce().CreateForWriting(
        run.outputName, consented ? plat::CreateMode::ReplaceExisting : plat::CreateMode::NewOnly,
        run.identified ? run.inputIdentity.permissions : plat::kOwnerOnly);
    if (run.output != nullptr)
        return true;
    NoteReason(run.result);
    if (NamesTheInput(run))
        Copy(run.result.reason, kNamesTheInput);
    Abandon(run, JobOutcome::OutputUnopened);
    return false;
}

// Encrypting: the header, recording the input's path or the one asked for.
// False when the run has ended.
bool WriteHeader(Run &run) {
    const char16_t *recorded =
        run.options.storedPath != nullptr ? run.options.storedPath : run.path;
    if (WriteContainerHeader(run.output, recorded, Length(recorded)))
        return true;
    AbandonFailed(run, JobOutcome::WriteFailed);
    return false;
}

// The output's name, its guard, the output itself; a restore looks at its
// first bytes before anything is created or replaced. False when the run has
// ended.
bool SettleOutput(Run &run, char *password) {
    if (!SettleOutputName(run))
        return false;
    if (!run.encrypting && !(RestoreFirstBytes(run, password) && FirstBytesPass(run)))
        return false;
    TidyFolderOf(run.owner, run.outputName);
    return CreateOutput(run) && (!run.encrypting || WriteHeader(run));
}

// The key, when encrypting; a restore has its key already. False when the
// run has ended.
bool Key(Run &run, char *password) {
    if (run.encrypting && DeriveKey(run, password) != 0) {
        // Refused before any data: the container never gets its name, and a
        // file it was to replace stays.
        Abandon(run, JobOutcome::WeakKey);
        return false;
    }
    if (run.table == nullptr) {
        // Decrypting with no table: the stream cannot run at all.
        Abandon(run, JobOutcome::NoMemory);
        return false;
    }
    return true;
}

// The body's expected size, which serves progress only, and the pieces for
// it. False when the run has ended.
bool PrepareBody(Run &run) {
    // A pipe's size is known only at its end: its pieces are those of a
    // large file.
    if (plat::FilesInForce().Size(run.input, &run.total))
        run.total = run.total > run.bodyOffset ? run.total - run.bodyOffset : 0;
    else
        run.total = plat::kUnknownTotal;
    run.policy.Allocate(run.pieces, run.total);
    if (!run.pieces->Usable()) {
        Abandon(run, JobOutcome::NoMemory);
        return false;
    }
    plat::UiInForce().ProgressFile(run.owner, run.path);
    return true;
}

// A piece through the stream, in slices on the lanes where the policy cuts
// it so.
void CipherPiece(Run &run, std::uint8_t *output, const std::uint8_t *input, std::uint32_t length) {
    const std::uint32_t slices = run.policy.Slices(length);
    CfbState &state = run.state;
    if (slices < 2) {
        state.keystreamLeft = CfbCrypt(output, input, length, state.feedbackRegister,
                                       state.keystreamLeft, run.table, run.encrypting ? 0 : 1);
        return;
    }
    CfbState after{};
    run.policy.lanes.RunAll(slices, [&](unsigned index) {
        const CfbState end =
            CfbDecryptSlice(output, input, length, state, slices, index, run.table);
        if (index == slices - 1)
            after = end;
    });
    state = after;
    SecureWipe(&after, sizeof after);
}

// Writes size bytes to the output; false, with the system's reason, when it
// took fewer.
bool WriteOutput(Run &run, const std::uint8_t *bytes, std::uint32_t size) {
    std::uint32_t stored = 0;
    if (plat::FilesInForce().Write(run.output, bytes, size, &stored) && stored == size)
        return true;
    NoteReason(run.result);
    return false;
}

// One piece read into `into` and written out of `from` through the stream;
// *read is how much came, 0 at the end of the input.
StreamResult OnePiece(Run &run, HeapBlock &into, HeapBlock &from, std::uint32_t *read) {
    const std::uint32_t size = run.pieces->size;
    *read = 0;
    const bool readOk = plat::FilesInForce().Read(run.input, into.Data(), size, read);
    if (*read > size)
        *read = size; // a table that claims more has still filled no more
    into.Use(*read);  // a failed read may have delivered some bytes too
    if (!readOk) {
        NoteReason(run.result);
        return StreamResult::ReadFailed;
    }
    if (*read == 0)
        return StreamResult::Complete;
    from.Use(*read);
    CipherPiece(run, from.Data(), into.Data(), *read);
    return WriteOutput(run, from.Data(), *read) ? StreamResult::Complete
                                                : StreamResult::WriteFailed;
}

// The body, piece by piece. A restore's first bytes, restored already to
// look at them, go out first, and the stream goes on from the state they
// left.
StreamResult Stream(Run &run) {
    plat::Ui &ui = plat::UiInForce();
    std::uint64_t done = run.sampleSize;
    std::uint64_t reported = 0;
    StreamResult outcome =
        run.sampleSize == 0 || WriteOutput(run, run.sample->Data(), run.sampleSize)
            ? StreamResult::Complete
            : StreamResult::WriteFailed;
    for (unsigned receiving = 0; outcome == StreamResult::Complete; receiving = 1 - receiving) {
        if (ui.CancelRequested()) {
            outcome = StreamResult::Cancelled;
            break;
        }
        std::uint32_t read = 0;
        outcome =
            OnePiece(run, run.pieces->blocks[receiving], run.pieces->blocks[1 - receiving], &read);
        if (outcome != StreamResult::Complete || read == 0)
            break;
        done += read;
        if (done - reported >= kProgressStep && done < run.total) {
            ui.Progress(run.owner, done, run.total);
            reported = done;
        }
    }
    ui.Progress(run.owner, done, done); // ends the display, whichever way the run went
    return outcome;
}

// What the closing steps need of a run: they also serve a caller that
// asked the closing question once for many runs.
struct Ending {
    plat::Window owner;
    const char16_t *path; // the input
    const FileJobOptions &options;
    FileJobResult &result;
};

// The message of the failure a run ended with, unless its caller reports it.
void ReportEnd(const Ending &ending, const char16_t *text = nullptr) {
    if (!ending.options.reportFailure)
        return;
    if (text != nullptr)
        Show(ending.owner, text, kError, kStyleError);
    else
        Report(ending.owner, ending.result.outcome, ending.result.reason);
}

// What became of the other link to the plaintext, once the original's name
// is gone.
void SayRemoved(const Ending &ending, plat::RemovalResult removal, const plat::RemovalNote &note) {
    if (removal == plat::RemovalResult::RemovedThroughLink)
        Show(ending.owner, kRemovedThroughLink, kInfo, kStyleInfo);
    if (note.otherLinks == 0) {
        ending.result.originalRemoved = true;
        return;
    }
    // A "Yes" asked for the plaintext to go, and it has not: that is no
    // success, whatever became of the name.
    ending.result.outcome = JobOutcome::LinksRemain;
    ending.result.otherLinks = note.otherLinks;
    ReportEnd(ending, LinksRemainMessage(note.otherLinks).c_str());
}

// The name no longer holds the file that was read. The removal may have
// found another file there and been unable to put it back: where it went is
// said however the run's failure is reported.
void SayChanged(const Ending &ending, const plat::RemovalNote &note) {
    ending.result.outcome = JobOutcome::OriginalChanged;
    if (note.setAside[0] == 0)
        return;
    const std::u16string text = u"The file found under the original's name was moved to " +
                                std::u16string(note.setAside) +
                                u": the name was taken again before it could be put back.";
    Show(ending.owner, text.c_str(), kWarning, kStyleError);
}

// The name may have changed hands while the run went on or the question
// waited. Only the file that was read, unchanged, goes.
void RemoveOriginal(const Ending &ending) {
    plat::Files &files = plat::FilesInForce();
    FileJobResult &result = ending.result;
    plat::RemovalNote note;
    plat::RemovalResult removal = plat::RemovalResult::Failed;
    // A crash must not take the container's name along with the original.
    if (files.SettleNames())
        removal = result.identified
                      ? files.RemoveIfUnchanged(ending.path, result.inputIdentity, &note)
                      : plat::RemovalResult::Changed;
    switch (removal) {
    case plat::RemovalResult::Removed:
    case plat::RemovalResult::RemovedThroughLink:
        SayRemoved(ending, removal, note);
        return;
    case plat::RemovalResult::Changed:
        SayChanged(ending, note);
        break;
    case plat::RemovalResult::Failed:
        NoteReason(result);
        result.outcome = JobOutcome::RemoveFailed;
        break;
    }
    ReportEnd(ending);
}

// Restored: the file opened with its viewer.
void OpenViewer(const Ending &ending) {
    const plat::ShellOpenRequest request{plat::Window::None, ending.result.output,
                                         plat::kShowNormal, AppInstance};
    if (!plat::UiInForce().OpenWithDefaultHandler(request)) {
        ending.result.outcome = JobOutcome::ViewerFailed;
        ReportEnd(ending);
    }
}

// Release, before the wait for the disk; a whole output, and only a whole
// one, takes its name.
StreamResult Commit(Run &run, StreamResult outcome) {
    plat::Files &files = plat::FilesInForce();
    run.ReleaseInput();
    if (outcome == StreamResult::Complete &&
        (!files.Commit(run.output) || (run.options.settleNames && !files.SettleNames()))) {
        NoteReason(run.result);
        outcome = StreamResult::WriteFailed;
    }
    run.Release(); // after Commit, all that is left of the output is the handle
    return outcome;
}

// The job's word for a stream that did not complete.
JobOutcome StreamOutcome(StreamResult outcome) {
    switch (outcome) {
    case StreamResult::ReadFailed:
        return JobOutcome::ReadFailed;
    case StreamResult::WriteFailed:
        return JobOutcome::WriteFailed;
    case StreamResult::Complete:
    case StreamResult::Cancelled:
        break;
    }
    return JobOutcome::Aborted;
}

// The end of a run that streamed: the output's name, then the closing
// question, asked with both files closed.
void Finish(Run &run, StreamResult outcome) {
    outcome = Commit(run, outcome);
    if (outcome != StreamResult::Complete) {
        run.result.outcome = StreamOutcome(outcome);
        if (run.options.reportFailure)
            Report(run.owner, run.result.outcome, run.result.reason);
        return;
    }
    Copy(run.result.output, run.outputName);
    run.result.outcome = JobOutcome::Done;
    if (run.options.askClosing && AskClosingQuestion(run.owner, run.encrypting))
        CloseRun(run.owner, run.encrypting, run.path, run.result, run.options);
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

OpenedContainer OpenContainer(const char16_t *path, KeepOpen keep, char16_t *storedName,
                              char16_t *reason) {
    storedName[0] = 0;
    reason[0] = 0;
    plat::Files &files = plat::FilesInForce();
    OpenedContainer opened;
    opened.file = files.OpenForReading(path);
    if (opened.file == nullptr) {
        (void)files.Reason(reason, kReasonCapacity);
        return opened;
    }
    opened.outcome =
        HeaderOutcome(ReadContainerHeader(opened.file, &opened.pathLength, storedName));
    if (opened.outcome == JobOutcome::ReadFailed)
        (void)files.Reason(reason, kReasonCapacity);
    if (keep == KeepOpen::No) {
        (void)files.Close(opened.file);
        opened.file = nullptr;
    }
    return opened;
}

JobOutcome CheckContainer(const char16_t *path, char16_t *reason) {
    char16_t stored[kNameCapacity] = {};
    return OpenContainer(path, KeepOpen::No, stored, reason).outcome;
}

JobOutcome CheckOutputName(bool encrypting, const char16_t *path, const FileJobOptions &options) {
    char16_t stored[kNameCapacity] = {};
    if (!encrypting) {
        char16_t reason[kReasonCapacity] = {};
        if (OpenContainer(path, KeepOpen::No, stored, reason).outcome != JobOutcome::Done)
            return JobOutcome::Done; // the job reports it
    }
    char16_t name[kNameCapacity] = {};
    return PlanOutputName(encrypting, path, stored, options, name).outcome;
}

bool AskClosingQuestion(plat::Window owner, bool encrypting) {
    return plat::UiInForce().ShowBox(owner, encrypting ? kRemoveOriginal : kLaunchViewer, kInfo,
                                     kStyleQuestion) == plat::kAnswerYes;
}

void CloseRun(plat::Window owner, bool encrypting, const char16_t *path, FileJobResult &result,
              const FileJobOptions &options) {
    const Ending ending{owner, path, options, result};
    if (encrypting)
        RemoveOriginal(ending);
    else
        OpenViewer(ending);
}

FileJobResult RunFileJob(plat::Window owner, std::int32_t direction, const char16_t *path,
                         char *password) {
    return RunFileJob(owner, direction, path, password, FileJobOptions{});
}

FileJobResult RunFileJob(plat::Window owner, std::int32_t direction, const char16_t *path,
                         char *password, const FileJobOptions &options) {
    Run run(owner, direction == 0, path, options);
    if (OpenInput(run) && SettleOutput(run, password) && Key(run, password) && PrepareBody(run))
        Finish(run, Stream(run));
    return run.result;
}

} // namespace noc
