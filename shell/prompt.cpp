// SPDX-License-Identifier: MIT
// The password prompt: dialog 107 once to decrypt, twice to encrypt, then the
// file job, then every copy of the password overwritten.

#include <algorithm>
#include <cstring>
#include <string>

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

// The code page the user's handheld typed passwords in, asked of the
// platform for each prompt sequence, and whether the last entry converted
// whole: a character the page lacks becomes '?' like every other such one.
unsigned promptCodePage = plat::kDefaultCodePage;
bool entryComplete = true;
// Whether Validate keeps the typed text in secrets.typed.
bool keepTyped = false;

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

// Puts the prompt's caption into the group box, and the caret into the
// edit box so that typing can start at once.
std::intptr_t OnInitDialog(Window dialog) {
    (void)DesktopInForce().SetText(DesktopInForce().DialogItem(dialog, kControlPromptGroup),
                                   DialogText);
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

// The last component of a path, by the separators of this system.
std::u16string NameOf(const char16_t *path) {
    const std::u16string whole(path);
    const std::size_t cut = whole.find_last_of(plat::FilesInForce().NativeSeparators());
    return cut == std::u16string::npos ? whole : whole.substr(cut + 1);
}

// The window's line names the file while the job runs, and says afterwards
// what became of it.
void SayJobStarts(Window owner, bool encrypting, const char16_t *path) {
    const std::u16string line =
        (encrypting ? u"Encrypting " : u"Restoring ") + NameOf(path) + u"\u2026";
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

// A restore whose password looks wrong and is not restored anyway goes on
// to the offer of a search near what was typed.
void RunJob(Window owner, std::int32_t direction, const char16_t *path, char *password) {
    const bool encrypting = direction == 0;
    SayJobStarts(owner, encrypting, path);
    FileJobOptions options;
    options.quietWhenDeclined = !encrypting;
    FileJobResult result = RunFileJob(owner, direction, path, password, options);
    if (!encrypting && result.outcome == JobOutcome::WrongPassword)
        result = OfferNearSearch(owner, path, secrets.typed, promptCodePage);
    SayJobEnded(owner, encrypting, path, result);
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

void AskPasswordAndRun(Window owner, std::int32_t direction, const char16_t *path) {
    const bool encrypting = direction == 0;
    KeepPagesSecret(&secrets, sizeof secrets);
    char(&entry)[kPasswordCopy] = secrets.entry;
    char(&confirmation)[kPasswordCopy] = secrets.confirmation;
    SecureWipe(entry, sizeof entry);
    SecureWipe(confirmation, sizeof confirmation);
    SecureWipe(secrets.typed, sizeof secrets.typed);
    keepTyped = !encrypting;

    // A name the format cannot hold fails whatever the password: it is
    // refused before one is typed.
    if (const JobOutcome named = CheckOutputName(encrypting, path); named != JobOutcome::Done) {
        (void)plat::UiInForce().ShowBox(owner, OutcomeMessage(named), u"Error", kErrorBox);
        return;
    }

    // A setting that names no code page this machine converts would turn
    // every password into some other key: nothing is asked.
    promptCodePage = PasswordCodePage;
    char probe[1];
    if (!plat::WideToCodePage(promptCodePage, u"", probe, sizeof probe).supported) {
        (void)plat::UiInForce().ShowBox(owner,
                                        u"The code page in the settings is not one Nocturo knows. "
                                        u"Operation aborted.",
                                        u"Error", kErrorBox);
        return;
    }

    (void)DesktopInForce().SipShow(kPanelForPassword);
    entryComplete = true;
    RunPrompt(owner, kStringFirstPrompt);
    CopyPassword(entry);

    if (entry[0] == 0) {
        (void)plat::UiInForce().ShowBox(owner, kPromptAborted, u"Info", kInfoBox);
    } else if (encrypting && !entryComplete) {
        // Its '?'s would be every such password's: no container is made
        // under it. A restore takes it, as the handheld may have made it.
        const std::u16string text = u"The password has characters that code page " +
                                    plat::DecimalText(promptCodePage) +
                                    u" cannot represent. Operation aborted.";
        (void)plat::UiInForce().ShowBox(owner, text.c_str(), u"Error", kErrorBox);
    } else if (!encrypting) {
        RunJob(owner, direction, path, entry);
    } else {
        RunPrompt(owner, kStringSecondPrompt);
        CopyPassword(confirmation);
        if (std::strcmp(entry, confirmation) != 0)
            (void)plat::UiInForce().ShowBox(owner, kPasswordsDiffer, u"Error", kErrorBox);
        else
            RunJob(owner, 0, path, entry);
    }

    SecureWipe(PasswordBuffer, sizeof PasswordBuffer);
    SecureWipe(entry, sizeof entry);
    SecureWipe(confirmation, sizeof confirmation);
    SecureWipe(secrets.typed, sizeof secrets.typed);
    // Normally already clear; not so when a dialog could not be shown.
    SecureWipe(DialogText, sizeof DialogText);
    if (ObservePromptCopies != nullptr)
        ObservePromptCopies(entry, confirmation, secrets.typed);
    (void)DesktopInForce().SipShow(kPanelDown);
}

} // namespace noc
