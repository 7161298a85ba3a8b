// SPDX-License-Identifier: MIT
// The password prompt: how many prompts, what ends them, what the job gets,
// and that no copy of the password outlives the sequence.

#include <algorithm>

#include "nocturo/secret_pages.h"
#include "shell_fixture.h"

namespace shelltest {
namespace {

using noc::kControlCancel;
using noc::kControlValidate;

// Runs AskPasswordAndRun against scripted dialogs and checks what surrounds the typed password:
// the prompts shown, the answers that end them and the text the job works with. Direction 0
// encrypts and needs two equal entries; direction 1 decrypts after one. Dialogs and boxes are
// queued in the order they will appear, before the call that consumes them. The parameterised
// suites add only a table row to this fixture, and real files in the test folder show whether a
// job ran.
class PromptTest : public ShellTest {};

TEST_F(PromptTest, DecryptingAsksOnceAndHandsTheJobThePath) {
    // The file is never created, so the box about opening the input shows that the prompt was
    // passed and the job started.
    const std::u16string missing = PathOf("missing.noc");
    ExpectPrompt(u"Checking password", u"secret");
    ExpectBox(u"Unable to open input file", u"Error", kErrorOk);

    noc::AskPasswordAndRun(kOwner, 1, missing.c_str());

    ASSERT_EQ(desktop.dialogs.size(), 1u);
    const auto &run = desktop.dialogs[0];
    EXPECT_EQ(run.templateId, 107u);
    EXPECT_EQ(run.caption, u"Enter password");
    EXPECT_EQ(run.owner, kOwner);
    EXPECT_EQ(run.parameter, 0);
    // On Windows, a dialog procedure that sets the focus in its initialisation message returns 0,
    // or the system would move the focus again.
    EXPECT_EQ(run.initResult, 0) << "the procedure places the focus itself";
    EXPECT_TRUE(run.editHadFocus);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].owner, kOwner);
    ExpectPasswordGone();
}

TEST_F(PromptTest, TheInputPanelComesUpBeforeThePromptAndGoesDownAfterTheLastBox) {
    ExpectPrompt(u"Checking password", u"one");
    ExpectPrompt(u"Verifying password", u"two");
    ExpectBox(u"Passwords do not match. Operation aborted.", u"Error", kErrorOk);

    noc::AskPasswordAndRun(kOwner, 0, PathOf("plain.txt").c_str());

    EXPECT_EQ(desktop.sipShows, (std::vector<std::uint32_t>{9, 0}));
    const std::vector<std::string> &log = script.Log();
    // Guards the accesses below: on a shorter log, front, back or size() - 2 could fall out of
    // range.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log.front(), "SipShow 9");
    EXPECT_EQ(log.back(), "SipShow 0");
    // The entry just before the last is the box, so the panel is still up while the user reads it.
    EXPECT_NE(log[log.size() - 2].find("Passwords do not match"), std::string::npos);
}

// Every way a sequence can end without a job: the box, and nothing written.
struct Refusal {
    friend void PrintTo(const Refusal &row, std::ostream *out) { *out << row.name; }
    const char *name;
    // 0 encrypts, 1 decrypts.
    std::int32_t direction;
    // In order of appearance, counting one that fails to show.
    std::vector<Dialog> prompts;
    std::u16string text;
    std::u16string title;
    std::uint32_t style;
};

class PromptRefusalTest : public PromptTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PromptRefusalTest, ShowsItsBoxAndRunsNoJob) {
    const Refusal &refusal = GetParam();
    WriteFile("plain.txt", "contents");
    for (const Dialog &prompt : refusal.prompts)
        script.Add(prompt);
    ExpectBox(refusal.text, refusal.title, refusal.style);

    noc::AskPasswordAndRun(kOwner, refusal.direction, PathOf("plain.txt").c_str());

    // Counted from the call log, where an attempt that fails to show counts too:
    // FirstPromptCannotShow expects one run, ConfirmationCannotShow two.
    const auto runs =
        std::count_if(desktop.calls.begin(), desktop.calls.end(),
                      [](const std::string &call) { return call == "RunDialog 107"; });
    EXPECT_EQ(static_cast<std::size_t>(runs), refusal.prompts.size());
    EXPECT_FALSE(Exists("plain.txt.noc"));
    EXPECT_EQ(ReadFile("plain.txt"), "contents");
    // The panel goes down again on each of these refusals, even when no prompt could be shown.
    EXPECT_EQ(desktop.sipShows, (std::vector<std::uint32_t>{9, 0}));
    ExpectPasswordGone();
}

// Each gives the expected caption, the text typed and the buttons pressed. kCancelFirst types a
// password before cancelling, so that a text left in the field must not count as an entry.
const Dialog kFirst(u"Checking password", u"Secret", {kControlValidate});
const Dialog kCancelFirst(u"Checking password", u"Secret", {kControlCancel});
const Dialog kEmptyFirst(u"Checking password", u"", {kControlValidate});

// The position of the failure decides the box. Cancelling, leaving empty or failing to show the
// first prompt aborts with an Info box; the same at the confirmation counts as a mismatch and
// gives the Error box.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, PromptRefusalTest,
    ::testing::Values(
        Refusal{"DecryptCancelled", 1, {kCancelFirst}, u"Operation aborted.", u"Info", kInfoOk},
        Refusal{"DecryptEmpty", 1, {kEmptyFirst}, u"Operation aborted.", u"Info", kInfoOk},
        Refusal{"EncryptCancelled", 0, {kCancelFirst}, u"Operation aborted.", u"Info", kInfoOk},
        Refusal{"EncryptEmpty", 0, {kEmptyFirst}, u"Operation aborted.", u"Info", kInfoOk},
        Refusal{"FirstPromptCannotShow",
                1,
                {plat::fake::FailingDialog()},
                u"Operation aborted.",
                u"Info",
                kInfoOk},
        Refusal{"ConfirmationDiffers",
                0,
                {kFirst, Dialog(u"Verifying password", u"Secrets", {kControlValidate})},
                u"Passwords do not match. Operation aborted.",
                u"Error",
                kErrorOk},
        Refusal{"ConfirmationDiffersInCase",
                0,
                {kFirst, Dialog(u"Verifying password", u"secret", {kControlValidate})},
                u"Passwords do not match. Operation aborted.",
                u"Error",
                kErrorOk},
        Refusal{"ConfirmationCancelled",
                0,
                {kFirst, Dialog(u"Verifying password", u"Secret", {kControlCancel})},
                u"Passwords do not match. Operation aborted.",
                u"Error",
                kErrorOk},
        Refusal{"ConfirmationEmpty",
                0,
                {kFirst, Dialog(u"Verifying password", u"", {kControlValidate})},
                u"Passwords do not match. Operation aborted.",
                u"Error",
                kErrorOk},
        // The first entry, still in the shared buffer, must not confirm itself.
        Refusal{"ConfirmationCannotShow",
                0,
                {kFirst, plat::fake::FailingDialog()},
                u"Passwords do not match. Operation aborted.",
                u"Error",
                kErrorOk}),
    ByName());

// A name the format cannot hold is refused before the password is typed,
// in the job's own words: no prompt, no panel, nothing written.
TEST_F(PromptTest, ANameTheFormatCannotHoldIsRefusedBeforeAnyPrompt) {
    const std::string folder = dir.string() + "/";
    const std::string tooLong(252 - folder.size(), 'n');
    WriteFile(tooLong, "contents");
    ASSERT_EQ(PathOf(tooLong).size(), 252u);
    // A container whose stored path ends in no file name.
    const std::u16string stored = u"\\My Documents\\";
    std::string header(4, '\0');
    header[0] = static_cast<char>(stored.size());
    for (const char16_t c : stored)
        header += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    WriteFile("nameless.noc", header + "body");
    ExpectBox(u"File name too long. Operation aborted.", u"Error", kErrorOk);
    ExpectBox(u"No file name in the stored path. Operation aborted.", u"Error", kErrorOk);

    noc::AskPasswordAndRun(kOwner, 0, PathOf(tooLong).c_str());
    noc::AskPasswordAndRun(kOwner, 1, PathOf("nameless.noc").c_str());

    EXPECT_TRUE(desktop.dialogs.empty());
    EXPECT_TRUE(desktop.sipShows.empty());
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[0].owner, kOwner);
    EXPECT_EQ(ReadFile(tooLong), "contents");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              2);
}

// 1 is what Enter sends, 2 what Escape and the close box send: each ends the
// dialog the way its button does, and a stray command still ends nothing.
TEST_F(PromptTest, EnterValidatesAndEscapeOrTheCloseBoxCancel) {
    const std::u16string missing = PathOf("missing.noc");
    // The stray 1005 comes first and must leave the dialog open, so that the OK after it still
    // validates.
    ExpectPrompt(u"Checking password", u"secret", {1005, plat::kCommandOk});
    ExpectBox(u"Unable to open input file", u"Error", kErrorOk);
    ExpectPrompt(u"Checking password", u"secret", {plat::kCommandCancel});
    ExpectBox(u"Operation aborted.", u"Info", kInfoOk);
    // Both entries are equal, so only the cancel can cause the mismatch box.
    ExpectPrompt(u"Checking password", u"one", {plat::kCommandOk});
    ExpectPrompt(u"Verifying password", u"one", {plat::kCommandCancel});
    ExpectBox(u"Passwords do not match. Operation aborted.", u"Error", kErrorOk);

    noc::AskPasswordAndRun(kOwner, 1, missing.c_str());
    noc::AskPasswordAndRun(kOwner, 1, missing.c_str());
    noc::AskPasswordAndRun(kOwner, 0, PathOf("plain.txt").c_str());

    ASSERT_EQ(desktop.dialogs.size(), 4u);
    // One result for each press: 0 for the stray command, 1 for the one that ended the dialog.
    EXPECT_EQ(desktop.dialogs[0].pressResults, (std::vector<std::intptr_t>{0, 1}));
    EXPECT_EQ(desktop.dialogs[1].pressResults, (std::vector<std::intptr_t>{1}));
    EXPECT_FALSE(Exists("plain.txt.noc"));
    ExpectPasswordGone();
}

TEST_F(PromptTest, WipesTheConfirmationCopyAfterAJob) {
    WriteFile("plain.txt", "contents");
    ExpectEncryption(u"Secret", u"Secret");

    noc::AskPasswordAndRun(kOwner, 0, PathOf("plain.txt").c_str());

    EXPECT_TRUE(Exists("plain.txt.noc"));
    // One sequence, one record; the round trips below make two runs and expect two.
    ASSERT_EQ(seenCopies.size(), 1u);
    ExpectPasswordGone();
}

// Every buffer the typed password passes through is handed to the
// system's protection of secret pages before the first prompt shows.
struct Handed {
    const char *begin;
    std::size_t size;
    // The number of dialogs already run when the range was handed over; 0 means before the first
    // prompt.
    std::size_t promptsBefore;
};
std::vector<Handed> handed;
const plat::fake::ScriptedDesktop *watchedDesktop = nullptr;
const char *seenEntry = nullptr;
const char *seenConfirmation = nullptr;
const char16_t *seenTyped = nullptr;

TEST_F(PromptTest, KeepsEveryPasswordBufferOnSecretPages) {
    handed.clear();
    watchedDesktop = &desktop;
    const noc::SecretPagesMethod previous = noc::SetSecretPagesMethod([](void *begin,
                                                                         std::size_t size) {
        handed.push_back({static_cast<const char *>(begin), size, watchedDesktop->dialogs.size()});
    });
    noc::ObservePromptCopies = [](const char *entry, const char *confirmation,
                                  const char16_t *typed) {
        seenEntry = entry;
        seenConfirmation = confirmation;
        seenTyped = typed;
    };
    WriteFile("plain.txt", "contents");
    ExpectEncryption(u"Secret", u"Secret");
    noc::AskPasswordAndRun(kOwner, 0, PathOf("plain.txt").c_str());
    (void)noc::SetSecretPagesMethod(previous);

    const auto covered = [](const void *buffer, std::size_t size) {
        const auto *at = static_cast<const char *>(buffer);
        return std::any_of(handed.begin(), handed.end(), [&](const Handed &h) {
            return h.promptsBefore == 0 && h.begin <= at && at + size <= h.begin + h.size;
        });
    };
    EXPECT_TRUE(covered(noc::PasswordBuffer, sizeof noc::PasswordBuffer));
    EXPECT_TRUE(covered(noc::DialogText, sizeof noc::DialogText));
    ASSERT_NE(seenEntry, nullptr);
    EXPECT_TRUE(covered(seenEntry, 129));
    EXPECT_TRUE(covered(seenConfirmation, 129));
    EXPECT_TRUE(covered(seenTyped, 128 * sizeof(char16_t)));
    EXPECT_TRUE(Exists("plain.txt.noc"));
}

// Round trips through the real job: what decrypts tells what the job got.
struct RoundTrip {
    friend void PrintTo(const RoundTrip &row, std::ostream *out) { *out << row.name; }
    const char *name;
    std::u16string entry;        // when encrypting
    std::u16string confirmation; // when encrypting
    std::u16string decryptWith;
    bool restores;       // the decrypted file is the original
    bool warned = false; // the restore's password has what code page 1252 lacks
};

class PromptRoundTripTest : public PromptTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(PromptRoundTripTest, TheJobGetsWhatThePromptsTook) {
    const RoundTrip &trip = GetParam();
    const std::string original = "The quick brown fox jumps over the lazy dog, twice over.";
    WriteFile("plain.txt", original);
    const std::u16string plain = PathOf("plain.txt");
    const std::u16string container = PathOf("plain.txt.noc");
    ExpectEncryption(trip.entry, trip.confirmation);
    ExpectPrompt(u"Checking password", trip.decryptWith);
    if (trip.warned)
        ExpectBox(u"The password has characters that code page 1252 cannot represent; they are "
                  u"taken as '?', as the handheld took them.",
                  u"Warning", kWarningOk);
    ExpectBox(u"Launch default viewer ?", u"Info", kQuestion, plat::kAnswerNo);

    noc::AskPasswordAndRun(kOwner, 0, plain.c_str());
    ASSERT_FALSE(Exists("plain.txt"));
    noc::AskPasswordAndRun(kOwner, 1, container.c_str());

    const std::string restored = ReadFile("plain.txt");
    EXPECT_EQ(restored.size(), original.size());
    EXPECT_EQ(restored == original, trip.restores);
    EXPECT_EQ(seenCopies.size(), 2u);
    ExpectPasswordGone();
}

// The characters run from '!' to 'z' and start over after 90, so index 89 is 'z', index 90 is '!'
// and the last, index 126, is 'E'. All are plain ASCII, which the 8-bit form keeps as it is.
const std::u16string kLong127 = [] {
    std::u16string text;
    for (int i = 0; i < 127; ++i)
        text.push_back(static_cast<char16_t>(u'!' + i % 90));
    return text;
}();

INSTANTIATE_TEST_SUITE_P(
    Passwords, PromptRoundTripTest,
    ::testing::Values(
        RoundTrip{"Same", u"Secret", u"Secret", u"Secret", true},
        RoundTrip{"CaseMatters", u"Secret", u"Secret", u"secret", false},
        // Only 127 characters count at each prompt: long entries that differ
        // past them match, and the job receives those 127.
        RoundTrip{"CutAt127", kLong127 + u"tail one", kLong127 + u"another tail", kLong127, true},
        RoundTrip{"CutAt127NotBefore", kLong127 + u"x", kLong127 + u"x", kLong127.substr(0, 126),
                  false},
        RoundTrip{"CutWhenDecryptingToo", kLong127, kLong127, kLong127 + u"more", true},
        // The 8-bit form is Windows-1252: what it cannot hold becomes '?'.
        // No container is made under such a password, but one the handheld
        // made that way opens.
        RoundTrip{"CodePage", u"caf\u00e9 ?", u"caf\u00e9 ?", u"caf\u00e9 \u4e2d", true, true},
        RoundTrip{"CodePageKeepsAccents", u"caf\u00e9", u"caf\u00e9", u"cafe", false}),
    ByName());

} // namespace
} // namespace shelltest
