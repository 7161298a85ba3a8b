// SPDX-License-Identifier: MIT
#include "near_search.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "names.h"
#include "nocturo/codepage.h"
#include "nocturo/desktop.h"
#include "nocturo/near.h"
#include "nocturo/search.h"
#include "nocturo/secret_pages.h"
#include "nocturo/services.h"
#include "nocturo/wipe.h"

namespace noc {

namespace {

using recovery::NearSource;
using recovery::Search;
using recovery::SearchEnd;

constexpr std::uint32_t kInfoBox = plat::kBoxOk | plat::kBoxIconInformation | plat::kBoxForeground;
constexpr std::uint32_t kErrorBox = plat::kBoxOk | plat::kBoxIconError | plat::kBoxForeground;
// The job's questions' style, Yes the default: answering writes nothing.
constexpr std::uint32_t kAskBox =
    plat::kBoxYesNo | plat::kBoxIconQuestion | plat::kBoxIconInformation | plat::kBoxForeground;

// How often the panel is drawn and Cancel looked at while the lanes search:
// often enough to seem immediate.
constexpr std::chrono::milliseconds kProgressEvery{40};

// The found password, its 8-bit form and the box that shows it: as secret
// as the typed one.
struct alignas(4096) FoundSecrets {
    char password[kPasswordCopy];
    char16_t shown[kPasswordCopy * 2];
    char16_t box[1024];
};
FoundSecrets found;

// The character whose form in codePage is the bytes at text, and how many
// bytes that form takes; U+FFFD for none.
char16_t CharacterAt(const char *text, unsigned codePage, std::size_t *taken) {
    const auto first = static_cast<unsigned char>(text[0]);
    *taken = 1;
    if (first < 0x80)
        return first;
    if (codePage == plat::kDefaultCodePage)
        return plat::Windows1252ToWide(first);
    for (char32_t c = 0x80; c < 0x10000; ++c) {
        char bytes[2];
        const int length = plat::CodePagesInForce().Encode(codePage, c, bytes);
        if (length == 1 && bytes[0] == text[0])
            return static_cast<char16_t>(c);
        if (length == 2 && bytes[0] == text[0] && text[1] != 0 && bytes[1] == text[1]) {
            *taken = 2;
            return static_cast<char16_t>(c);
        }
    }
    return u'\uFFFD';
}

// The 8-bit password as the handheld's box showed it, into found.shown.
void ShowPassword(const char *password, unsigned codePage) {
    std::size_t out = 0;
    for (std::size_t at = 0; password[at] != 0 && out + 1 < std::size(found.shown);) {
        std::size_t taken = 1;
        found.shown[out++] = CharacterAt(password + at, codePage, &taken);
        at += taken;
    }
    found.shown[out] = 0;
}

// Appends piece to found.box, cut at its end.
void AppendToBox(std::size_t &at, std::u16string_view piece) {
    const std::size_t room = std::size(found.box) - 1 - at;
    const std::size_t count = std::min(room, piece.size());
    std::copy_n(piece.data(), count, found.box + at);
    at += count;
    found.box[at] = 0;
}

void SayAborted(plat::Window owner) {
    (void)plat::UiInForce().ShowBox(owner, OutcomeMessage(JobOutcome::Aborted), u"Info", kInfoBox);
}

FileJobResult Aborted(plat::Window owner) {
    SayAborted(owner);
    FileJobResult result;
    result.outcome = JobOutcome::Aborted;
    return result;
}

// Runs the search on the lanes while this thread keeps the window's
// progress panel drawn and passes on its Cancel.
SearchEnd RunUnderProgress(plat::Window owner, const char16_t *path, Search &search) {
    plat::Ui &ui = plat::UiInForce();
    const std::uint64_t total = std::max<std::uint64_t>(search.Count().value_or(1), 1);
    ui.ProgressFile(owner, path);
    ui.Progress(owner, 0, total);
    if (ui.CancelRequested())
        search.Cancel();
    std::future<SearchEnd> ended =
        std::async(std::launch::async, [&search] { return search.Run(); });
    while (ended.wait_for(kProgressEvery) != std::future_status::ready) {
        if (ui.CancelRequested())
            search.Cancel();
        ui.Progress(owner, std::min(search.Progress().tried, total - 1), total);
    }
    ui.Progress(owner, total, total);
    return ended.get();
}

// The box that names the password found; Yes restores with it.
bool RestoreWithFound(plat::Window owner, const char16_t *path, const recovery::Opened &opened,
                      unsigned codePage) {
    const char *password = opened.Password();
    std::size_t length = 0;
    for (; length + 1 < sizeof found.password && password[length] != 0; ++length)
        found.password[length] = password[length];
    found.password[length] = 0;
    ShowPassword(found.password, codePage);
    std::size_t at = 0;
    AppendToBox(at, u"This password restores what " + NameOf(path) + u" should hold:\n\n");
    AppendToBox(at, found.shown);
    AppendToBox(at, u"\n\nRestore with it?");
    SecureWipe(found.shown, sizeof found.shown);
    const int answer = plat::UiInForce().ShowBox(owner, found.box, u"Info", kAskBox);
    SecureWipe(found.box, sizeof found.box);
    return answer == plat::kAnswerYes;
}

FileJobResult SearchAndRestore(plat::Window owner, const char16_t *path,
                               recovery::SearchContainer container, std::u16string_view typed,
                               unsigned codePage) {
    const std::u16string line = u"Searching similar passwords for " + NameOf(path) + u"\u2026";
    (void)plat::DesktopInForce().SetClientText(owner, line.c_str());
    std::vector<recovery::SearchContainer> containers;
    containers.push_back(std::move(container));
    // Each lane builds its own list from the typed text where it lies.
    Search search(
        std::move(containers),
        [typed, codePage] { return std::make_unique<NearSource>(typed, codePage); }, false);
    const SearchEnd end = RunUnderProgress(owner, path, search);
    const std::vector<recovery::Opened> opened = search.Found();
    if (end == SearchEnd::AllOpened && !opened.empty()) {
        if (!RestoreWithFound(owner, path, opened.front(), codePage)) {
            SecureWipe(found.password, sizeof found.password);
            return Aborted(owner);
        }
        FileJobResult result = RunFileJob(owner, 1, path, found.password);
        SecureWipe(found.password, sizeof found.password);
        return result;
    }
    if (end == SearchEnd::Exhausted) {
        // A list of variants holds far fewer than 2^32.
        const std::u16string text =
            u"No similar password restores " + NameOf(path) + u": " +
            plat::DecimalText(static_cast<std::uint32_t>(search.Progress().tried)) +
            u" were tried.";
        (void)plat::UiInForce().ShowBox(owner, text.c_str(), u"Info", kInfoBox);
    } else if (end == SearchEnd::Failed) {
        const std::u16string text = u"The search stopped: " + search.Failure() + u".";
        (void)plat::UiInForce().ShowBox(owner, text.c_str(), u"Error", kErrorBox);
    }
    return Aborted(owner);
}

} // namespace

FileJobResult OfferNearSearch(plat::Window owner, const char16_t *path, std::u16string_view typed,
                              unsigned codePage) {
    KeepPagesSecret(&found, sizeof found);
    // A container whose type fixes too little of its first bytes cannot be
    // searched: nothing is offered that could only fail.
    recovery::TargetResult target = recovery::PrepareContainer(path, nullptr);
    if (target.error != recovery::TargetError::None || typed.empty())
        return Aborted(owner);
    if (plat::UiInForce().ShowBox(owner, u"Search similar passwords?", u"Info", kAskBox) !=
        plat::kAnswerYes)
        return Aborted(owner);
    return SearchAndRestore(owner, path, std::move(target.container), typed, codePage);
}

} // namespace noc
