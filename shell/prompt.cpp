// SPDX-License-Identifier: MIT
// The password prompt: dialog 107 once to decrypt, twice to encrypt, then the
// file job, then every copy of the password overwritten.

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "names.h"
#include "near_search.h"
#include "nocturo/codepage.h"
#include "nocturo/filejob.h"
#include "nocturo/keying.h"
#include "nocturo/prompt_texts.h"
#include "nocturo/secret_pages.h"
#include "nocturo/services.h"
#include "nocturo/shell.h"
#include "nocturo/wipe.h"

namespace noc {

namespace {

using plat::DesktopInForce;
using plat::Window;

// The edit box is read through kPasswordUnits wide characters and the
// terminator, so only the first kPasswordUnits typed characters ever count;
// the 8-bit form takes at most kPasswordBytes bytes of PasswordBuffer, whose
// upper half therefore stays zero.
constexpr int kReadLimit = static_cast<int>(kPasswordUnits) + 1;
// What a read of kReadLimit characters can leave in DialogText, and one
// character more, in bytes.
constexpr std::size_t kDialogTextUsed = (std::size_t{kReadLimit} + 1) * sizeof(char16_t);

// Every buffer a typed password passes through here, on pages of their own
// that the platform can keep out of core dumps and swap.
struct alignas(4096) PromptSecrets {
    char16_t dialogText[kTextCapacity];
    char password[kTextCapacity];
    char entry[kPasswordCopy];
    char confirmation[kPasswordCopy];
    // A restore's typed text, kept wide until the sequence ends: a search
    // of the passwords near it starts from what was typed, not from its
    // 8-bit form, which has lost what the code page lacks.
    char16_t typed[kReadLimit];
};
PromptSecrets secrets;

// Panel up, with word completion off: suggestions would remember the password.
constexpr std::uint32_t kPanelForPassword = plat::kSipShown | plat::kSipNoCompletion;
constexpr std::uint32_t kPanelDown = 0;

constexpr std::uint32_t kInfoBox = plat::kBoxOk | plat::kBoxIconInformation | plat::kBoxForeground;
constexpr std::uint32_t kErrorBox = plat::kBoxOk | plat::kBoxIconError | plat::kBoxForeground;
// The exclamation mark: the job goes on, but the user should know.
constexpr std::uint32_t kWarningBox =
    plat::kBoxOk | plat::kBoxIconError | plat::kBoxIconQuestion | plat::kBoxForeground;

// The code page the user's handheld typed passwords in, asked of the
// platform for each prompt sequence, and whether the last entry converted
// whole: a character the page lacks becomes '?' like every other such one.
unsigned promptCodePage = plat::kDefaultCodePage;
bool entryComplete = true;
// Whether Validate keeps the typed text in secrets.typed.
bool keepTyped = false;
// What the next prompt's title names: the file, or how many there are.
std::u16string promptSubject;

int CommandId(std::uintptr_t wparam) {
    return static_cast<int>(wparam & 0xFFFF);
}

// Shows dialog 107 under the caption of string captionId and leaves its
// outcome in PasswordBuffer.
void RunPrompt(Window owner, unsigned captionId) {
    (void)DesktopInForce().LoadText(AppInstance, captionId, DialogText, kTextCapacity);
    // Were the dialog not to run at all, the previous entry still in
    // PasswordBuffer would pass as this one, and confirm itself.
    SecureWipe(PasswordBuffer, 1);
    (void)DesktopInForce().RunDialog(AppInstance, kDialogPassword, owner, PasswordDlgProc, 0);
}

} // namespace

char16_t (&DialogText)[kTextCapacity] = secrets.dialogText;
unsigned PasswordCodePage = plat::kDefaultCodePage;
char (&PasswordBuffer)[kTextCapacity] = secrets.password;
PromptCopiesObserver ObservePromptCopies = nullptr;

namespace {

void CopyPassword(char (&copy)[kPasswordCopy]) {
    std::size_t i = 0;
    for (; i + 1 < kPasswordCopy && PasswordBuffer[i] != 0; ++i)
        copy[i] = PasswordBuffer[i];
    copy[i] = 0;
}

// The title says which file the password is for, or how many, after the
// dialog's own caption: the group box keeps the device's words.
void NameSubject(Window dialog) {
    if (promptSubject.empty())
        return;
    char16_t caption[kTextCapacity] = {};
    (void)DesktopInForce().GetText(dialog, caption, kTextCapacity);
    const std::u16string title = std::u16string(caption) + u" \u2013 " + promptSubject;
    (void)DesktopInForce().SetText(dialog, title.c_str());
}

// Puts the prompt's caption into the group box, and the caret into the
// edit box so that typing can start at once.
std::intptr_t OnInitDialog(Window dialog) {
    (void)DesktopInForce().SetText(DesktopInForce().DialogItem(dialog, kControlPromptGroup),
                                   DialogText);
    NameSubject(dialog);
    (void)DesktopInForce().SetFocus(DesktopInForce().DialogItem(dialog, kControlPasswordEdit));
    return 0; // the focus is placed already
}

// Takes the typed text in its 8-bit form; the wide form is gone before the
// dialog closes.
std::intptr_t OnValidate(Window dialog) {
    (void)DesktopInForce().GetText(DesktopInForce().DialogItem(dialog, kControlPasswordEdit),
                                   DialogText, kReadLimit);
    if (keepTyped)
        std::copy_n(DialogText, kReadLimit, secrets.typed);
    entryComplete =
        plat::WideToCodePage(promptCodePage, DialogText, PasswordBuffer, kPasswordBytes).complete;
    SecureWipe(DialogText, kDialogTextUsed);
    (void)DesktopInForce().EndDialog(dialog, 1);
    return 1;
}

// An empty PasswordBuffer is how the prompt sequence learns of a cancel.
std::intptr_t OnCancel(Window dialog) {
    (void)DesktopInForce().EndDialog(dialog, 1);
    SecureWipe(PasswordBuffer, 1);
    SecureWipe(DialogText, kDialogTextUsed);
    return 1;
}

// Enter is Validate and Escape or the close box is Cancel, as a desktop
// user expects of any dialog; each goes the way its button goes.
std::intptr_t OnCommand(Window dialog, int id) {
    switch (id) {
    case kControlValidate:
    case plat::kCommandOk:
        return OnValidate(dialog);
    case kControlCancel:
    case plat::kCommandCancel:
        return OnCancel(dialog);
    default:
        return 0;
    }
}

// The files one password is asked for, and what became of each.
struct Batch {
    explicit Batch(std::span<const std::u16string> files)
        : paths(files), results(files.size()), runnable(files.size(), true) {}
    [[nodiscard]] bool Together() const { return paths.size() > 1; }
    [[nodiscard]] std::size_t Runnable() const {
        return static_cast<std::size_t>(std::count(runnable.begin(), runnable.end(), true));
    }

    std::span<const std::u16string> paths;
    std::vector<FileJobResult> results;
    // False for a file refused before the prompt.
    std::vector<bool> runnable;
};

// Where a file stands in its batch, for the window's line: empty alone.
std::u16string Position(std::size_t index, std::size_t count) {
    if (count < 2)
        return {};
    return u" (" + plat::DecimalText(static_cast<std::uint32_t>(index + 1)) + u" of " +
           plat::DecimalText(static_cast<std::uint32_t>(count)) + u")";
}

// The window's line names the file while the job runs, and says afterwards
// what became of it.
void SayJobStarts(Window owner, bool encrypting, const char16_t *path, const std::u16string &at) {
    const std::u16string line =
        (encrypting ? u"Encrypting " : u"Restoring ") + NameOf(path) + at + u"\u2026";
    (void)DesktopInForce().SetClientText(owner, line.c_str());
}

void SayJobEnded(Window owner, bool encrypting, const char16_t *path, const FileJobResult &result) {
    std::u16string line;
    switch (result.outcome) {
    case JobOutcome::Done:
    case JobOutcome::ViewerFailed:
        if (!encrypting)
            line = u"Restored " + std::u16string(result.output);
        else
            line = u"Encrypted " + NameOf(path) + u" into " + NameOf(result.output) +
                   (result.originalRemoved ? u", original removed" : u"");
        break;
    case JobOutcome::OriginalChanged:
    case JobOutcome::RemoveFailed:
        line = u"Encrypted " + NameOf(path) + u" into " + NameOf(result.output) +
               u"; the original stays";
        break;
    case JobOutcome::LinksRemain:
        line = u"Encrypted " + NameOf(path) + u" into " + NameOf(result.output) +
               u"; the original's other links remain";
        break;
    default:
        line = NameOf(path) + u": " + std::u16string(OutcomeWords(result.outcome));
        break;
    }
    (void)DesktopInForce().SetClientText(owner, line.c_str());
}

// A batch's line once it is over: how many files have their output.
void SayBatchEnded(Window owner, bool encrypting, const Batch &batch) {
    const auto made = static_cast<std::uint32_t>(
        std::count_if(batch.results.begin(), batch.results.end(),
                      [](const FileJobResult &result) { return result.output[0] != 0; }));
    const auto count = static_cast<std::uint32_t>(batch.paths.size());
    std::u16string line = encrypting ? u"Encrypted " : u"Restored ";
    if (made < count)
        line += plat::DecimalText(made) + u" of ";
    line += plat::DecimalText(count) + u" files";
    (void)DesktopInForce().SetClientText(owner, line.c_str());
}

// A name the format cannot hold fails whatever the password: it is refused
// before one is typed. Alone, in the job's own box, which ends the run; in
// a batch, in its summary, while the others go on. False when nothing is
// left to run.
bool CheckNames(Window owner, bool encrypting, Batch &batch) {
    for (std::size_t i = 0; i < batch.paths.size(); ++i) {
        const JobOutcome named = CheckOutputName(encrypting, batch.paths[i].c_str());
        if (named == JobOutcome::Done)
            continue;
        if (!batch.Together()) {
            (void)plat::UiInForce().ShowBox(owner, OutcomeMessage(named), u"Error", kErrorBox);
            return false;
        }
        batch.runnable[i] = false;
        batch.results[i].outcome = named;
    }
    return batch.Runnable() > 0;
}

// A setting that names no code page this machine converts would turn every
// password into some other key: nothing is asked.
bool CodePageKnown(Window owner) {
    promptCodePage = PasswordCodePage;
    char probe[1];
    if (plat::WideToCodePage(promptCodePage, u"", probe, sizeof probe).supported)
        return true;
    (void)plat::UiInForce().ShowBox(owner,
                                    u"The code page in the settings is not one Nocturo knows. "
                                    u"Operation aborted.",
                                    u"Error", kErrorBox);
    return false;
}

// The prompts, once to restore and twice to encrypt; true with the password
// in the entry copy, else the reason shown.
bool TakePassword(Window owner, bool encrypting) {
    char(&entry)[kPasswordCopy] = secrets.entry;
    char(&confirmation)[kPasswordCopy] = secrets.confirmation;
    entryComplete = true;
    RunPrompt(owner, kStringFirstPrompt);
    CopyPassword(entry);
    if (entry[0] == 0) {
        (void)plat::UiInForce().ShowBox(owner, kPromptAborted, u"Info", kInfoBox);
        return false;
    }
    if (!entryComplete && !TakesIncompletePassword(encrypting)) {
        // Its '?'s would be every such password's: no container is made
        // under it. A restore takes it, as the handheld may have made it.
        const std::u16string text = u"The password has characters that code page " +
                                    plat::DecimalText(promptCodePage) +
                                    u" cannot represent. Operation aborted.";
        (void)plat::UiInForce().ShowBox(owner, text.c_str(), u"Error", kErrorBox);
        return false;
    }
    if (!encrypting) {
        if (!entryComplete) {
            const std::u16string warning = IncompletePasswordWarning(promptCodePage) + u".";
            (void)plat::UiInForce().ShowBox(owner, warning.c_str(), u"Warning", kWarningBox);
        }
        return true;
    }
    RunPrompt(owner, kStringSecondPrompt);
    CopyPassword(confirmation);
    if (std::strcmp(entry, confirmation) == 0)
        return true;
    (void)plat::UiInForce().ShowBox(owner, kPasswordsDiffer, u"Error", kErrorBox);
    return false;
}

// Each file's job under the entry. A job wipes the password it is given
// once its key is made, so each gets its own copy, in the confirmation's
// place: once compared, the confirmation is the entry's twin anyway.
void RunAll(Window owner, std::int32_t direction, Batch &batch) {
    const bool encrypting = direction == 0;
    FileJobOptions options;
    options.askClosing = !batch.Together();
    options.reportFailure = !batch.Together();
    // A restore whose password looks wrong and is not restored anyway goes
    // on to the offer of a search near what was typed.
    options.quietWhenDeclined = !encrypting;
    const std::size_t count = batch.Runnable();
    std::size_t position = 0;
    for (std::size_t i = 0; i < batch.paths.size(); ++i) {
        if (!batch.runnable[i])
            continue;
        const char16_t *path = batch.paths[i].c_str();
        std::memcpy(secrets.confirmation, secrets.entry, kPasswordCopy);
        SayJobStarts(owner, encrypting, path, Position(position++, count));
        batch.results[i] = RunFileJob(owner, direction, path, secrets.confirmation, options);
        if (!encrypting && batch.results[i].outcome == JobOutcome::WrongPassword)
            batch.results[i] = OfferNearSearch(owner, path, secrets.typed, promptCodePage);
        SayJobEnded(owner, encrypting, path, batch.results[i]);
    }
}

// A batch asks its closing question once, for every file whose output is
// whole, when the passwords are gone already.
void CloseAll(Window owner, bool encrypting, Batch &batch) {
    FileJobOptions options;
    options.reportFailure = false;
    const auto done = [](const FileJobResult &result) {
        return result.outcome == JobOutcome::Done;
    };
    if (std::none_of(batch.results.begin(), batch.results.end(), done) ||
        !AskClosingQuestion(owner, encrypting))
        return;
    for (std::size_t i = 0; i < batch.paths.size(); ++i)
        if (batch.runnable[i] && done(batch.results[i]))
            CloseRun(owner, encrypting, batch.paths[i].c_str(), batch.results[i], options);
}

// A batch's one box about what failed, a line a file; a long list is cut,
// since a box taller than the screen shows none of its end.
constexpr std::size_t kSummaryLines = 12;

void SaySummary(Window owner, const Batch &batch) {
    std::u16string lines;
    std::uint32_t failed = 0;
    for (std::size_t i = 0; i < batch.paths.size(); ++i) {
        const JobOutcome outcome = batch.results[i].outcome;
        if (outcome == JobOutcome::Done)
            continue;
        if (++failed > kSummaryLines)
            continue;
        lines += u'\n';
        lines += NameOf(batch.paths[i].c_str());
        lines += u": ";
        lines += OutcomeWords(outcome);
    }
    if (failed == 0)
        return;
    if (failed > kSummaryLines) {
        lines += u"\nand ";
        lines += plat::DecimalText(failed - static_cast<std::uint32_t>(kSummaryLines));
        lines += u" more";
    }
    const std::u16string text = plat::DecimalText(failed) + u" of " +
                                plat::DecimalText(static_cast<std::uint32_t>(batch.paths.size())) +
                                u" files failed:" + lines;
    (void)plat::UiInForce().ShowBox(owner, text.c_str(), u"Error", kErrorBox);
}

// The file a prompt is for, or how many.
std::u16string Subject(const Batch &batch) {
    const std::size_t count = batch.Runnable();
    if (count != 1)
        return plat::DecimalText(static_cast<std::uint32_t>(count)) + u" files";
    for (std::size_t i = 0; i < batch.paths.size(); ++i)
        if (batch.runnable[i])
            return NameOf(batch.paths[i].c_str());
    return {};
}

// Every copy of the password, overwritten.
void WipePasswords() {
    SecureWipe(PasswordBuffer, sizeof PasswordBuffer);
    SecureWipe(secrets.entry, sizeof secrets.entry);
    SecureWipe(secrets.confirmation, sizeof secrets.confirmation);
    SecureWipe(secrets.typed, sizeof secrets.typed);
    // Normally already clear; not so when a dialog could not be shown.
    SecureWipe(DialogText, sizeof DialogText);
    if (ObservePromptCopies != nullptr)
        ObservePromptCopies(secrets.entry, secrets.confirmation, secrets.typed);
}

} // namespace

std::intptr_t PasswordDlgProc(Window dialog, std::uint32_t message, std::uintptr_t wparam,
                              std::intptr_t) {
    switch (message) {
    case plat::kMsgInitDialog:
        return OnInitDialog(dialog);
    case plat::kMsgCommand:
        return OnCommand(dialog, CommandId(wparam));
    default:
        return 0;
    }
}

void AskPasswordAndRunAll(Window owner, std::int32_t direction,
                          std::span<const std::u16string> paths) {
    if (paths.empty())
        return;
    const bool encrypting = direction == 0;
    Batch batch(paths);
    KeepPagesSecret(&secrets, sizeof secrets);
    SecureWipe(secrets.entry, sizeof secrets.entry);
    SecureWipe(secrets.confirmation, sizeof secrets.confirmation);
    SecureWipe(secrets.typed, sizeof secrets.typed);
    keepTyped = !encrypting;
    if (!CheckNames(owner, encrypting, batch)) {
        if (batch.Together())
            SaySummary(owner, batch);
        return;
    }
    if (!CodePageKnown(owner))
        return;

    (void)DesktopInForce().SipShow(kPanelForPassword);
    promptSubject = Subject(batch);
    const bool given = TakePassword(owner, encrypting);
    if (given)
        RunAll(owner, direction, batch);
    promptSubject.clear();
    WipePasswords();
    (void)DesktopInForce().SipShow(kPanelDown);
    if (!given || !batch.Together())
        return;
    CloseAll(owner, encrypting, batch);
    SayBatchEnded(owner, encrypting, batch);
    SaySummary(owner, batch);
}

void AskPasswordAndRun(Window owner, std::int32_t direction, const char16_t *path) {
    const std::u16string one[] = {path};
    AskPasswordAndRunAll(owner, direction, one);
}

} // namespace noc
