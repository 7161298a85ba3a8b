// SPDX-License-Identifier: MIT
// The search the window offers once a restore's password looks wrong and
// is not restored anyway, through the scripted Ui and Desktop, the real job
// and the real search: what it finds is shown and restored with only when
// the user says so; a Cancel, a refusal or no find writes nothing; the
// typed password is wiped whichever way it ends.
#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <thread>

#include "nocturo/codepage.h"
#include "nocturo/lanes.h"
#include "nocturo/near.h"
#include "nocturo/services.h"
#include "nocturo/system.h"
#include "shell_fixture.h"

namespace shelltest {
namespace {

// Yes/No, the exclamation mark, No the default.
constexpr std::uint32_t kWarning = 0x10134;
const std::u16string kLooksWrong = u"photo.jpg does not look like a JPEG image with this "
                                   u"password. The password may be wrong. Restore anyway?";
const std::u16string kFoundRight = u"This password restores what photo.jpg.noc should hold:\n\n"
                                   u"Password1\n\nRestore with it?";

// A JPEG's beginning as a camera writes it: markers, tables of small
// numbers, then the compressed scan, which looks random.
std::string Jpeg() {
    std::string bytes("\xFF\xD8\xFF\xE0\0\x10JFIF\0\1\1\0\0\1\0\1\0\0", 20);
    for (int i = 0; i < 1200; ++i)
        bytes.push_back(static_cast<char>(1 + i % 40));
    std::mt19937 generator(11);
    while (bytes.size() < 6000)
        bytes.push_back(static_cast<char>(generator() & 0xFF));
    return bytes;
}

class NearSearchOffer : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        typesInForce_.emplace(plat::Services{.fileTypes = plat::MachineServices().fileTypes});
        WriteFile("photo.jpg", Jpeg());
        ExpectEncryption(u"Password1", u"Password1");
        noc::AskPasswordAndRun(kOwner, 0, PathOf("photo.jpg").c_str());
        ASSERT_TRUE(Exists("photo.jpg.noc"));
        ASSERT_FALSE(Exists("photo.jpg"));
    }
    void TearDown() override {
        typesInForce_.reset();
        ShellTest::TearDown();
    }

    // The restore with typed, the question answered No and the offer taken.
    void ExpectSearchOf(const std::u16string &typed) {
        ExpectPrompt(u"Checking password", typed);
        ExpectBox(kLooksWrong, u"Warning", kWarning, plat::kAnswerNo);
        ExpectBox(u"Search similar passwords?", u"Info", kQuestion, plat::kAnswerYes);
    }
    void Restore() {
        ui.progress.clear(); // the encryption's
        noc::AskPasswordAndRun(kOwner, 1, PathOf("photo.jpg.noc").c_str());
    }

    // The panel came up and was taken down again.
    void ExpectPanelEnded() const {
        ASSERT_FALSE(ui.progress.empty());
        EXPECT_EQ(ui.progress.front().done, 0u);
        EXPECT_EQ(ui.progress.back().done, ui.progress.back().total);
    }

    std::optional<plat::Installed> typesInForce_;
};

// "Pasword1" for "Password1": a key not struck.
TEST_F(NearSearchOffer, AOneTypoVariantIsShownAndRestoredWithOnYes) {
    ExpectSearchOf(u"Pasword1");
    ExpectBox(kFoundRight, u"Info", kQuestion, plat::kAnswerYes);
    ExpectBox(u"Launch default viewer ?", u"Info", kQuestion, plat::kAnswerNo);
    Restore();
    EXPECT_EQ(ReadFile("photo.jpg"), Jpeg());
    ExpectPanelEnded();
    const std::vector<std::u16string> &lines = desktop.clientLines[kOwner];
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], u"Searching similar passwords for photo.jpg.noc\u2026");
    EXPECT_EQ(lines.back(), u"Restored " + PathOf("photo.jpg"));
    ExpectPasswordGone();
}

// Each way of not restoring ends as the question's No does: nothing written.
struct NotRestored {
    friend void PrintTo(const NotRestored &row, std::ostream *out) { *out << row.name; }
    const char *name;
    std::u16string typed;
    int offerAnswer;
    std::optional<int> foundAnswer; // the box naming the password, when there is one
};

class NearSearchDeclined : public NearSearchOffer,
                           public ::testing::WithParamInterface<NotRestored> {};

TEST_P(NearSearchDeclined, WritesNothingAndWipesThePassword) {
    const NotRestored &row = GetParam();
    ExpectPrompt(u"Checking password", row.typed);
    ExpectBox(kLooksWrong, u"Warning", kWarning, plat::kAnswerNo);
    ExpectBox(u"Search similar passwords?", u"Info", kQuestion, row.offerAnswer);
    if (row.foundAnswer)
        ExpectBox(kFoundRight, u"Info", kQuestion, *row.foundAnswer);
    ExpectBox(u"Operation aborted", u"Info", kInfoOk);
    Restore();
    EXPECT_FALSE(Exists("photo.jpg"));
    EXPECT_EQ(ui.progress.empty(), row.offerAnswer == plat::kAnswerNo);
    ExpectPasswordGone();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, NearSearchDeclined,
    ::testing::Values(NotRestored{"OfferRefused", u"Pasword1", plat::kAnswerNo, std::nullopt},
                      NotRestored{"FoundButNo", u"Pasword1", plat::kAnswerYes, plat::kAnswerNo}),
    ByName());

TEST_F(NearSearchOffer, NoFindSaysHowManyWereTried) {
    const std::u16string typed = u"nothing like it";
    noc::recovery::NearSource variants(typed, plat::kDefaultCodePage);
    const std::uint64_t count = variants.Count().value_or(0);
    ASSERT_GT(count, 1000u);
    ExpectSearchOf(typed);
    ExpectBox(u"No similar password restores photo.jpg.noc: " +
                  plat::DecimalText(static_cast<std::uint32_t>(count)) + u" were tried.",
              u"Info", kInfoOk);
    ExpectBox(u"Operation aborted", u"Info", kInfoOk);
    Restore();
    EXPECT_FALSE(Exists("photo.jpg"));
    ExpectPanelEnded();
    ExpectPasswordGone();
}

// Lanes that take up the search's tasks only once Cancel has been passed
// on: the search is under way, and stopped before it tries anything.
class CancelFirst final : public plat::Ui, public plat::Lanes {
  public:
    explicit CancelFirst(plat::Ui &inner) : inner_(inner) {}

    int ShowBox(plat::Window owner, const char16_t *text, const char16_t *title,
                std::uint32_t style) override {
        return inner_.ShowBox(owner, text, title, style);
    }
    bool PickFileToSave(plat::PickerRequest &request) override {
        return inner_.PickFileToSave(request);
    }
    bool PickFileToOpen(plat::PickerRequest &request) override {
        return inner_.PickFileToOpen(request);
    }
    bool OpenWithDefaultHandler(const plat::ShellOpenRequest &request) override {
        return inner_.OpenWithDefaultHandler(request);
    }
    // The window asks for Cancel, passes it on, then draws the panel.
    void Progress(plat::Window owner, std::uint64_t done, std::uint64_t total) override {
        if (asked_)
            passedOn_ = true;
        inner_.Progress(owner, done, total);
    }
    bool CancelRequested() override {
        asked_ = asked_ || inner_.CancelRequested();
        return asked_;
    }

    unsigned Count() override { return 1; }
    void RunAll(unsigned count, const std::function<void(unsigned)> &task) override {
        for (int i = 0; i < 2000 && !passedOn_; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (unsigned i = 0; i < count; ++i)
            task(i);
    }

  private:
    plat::Ui &inner_;
    bool asked_ = false;
    std::atomic<bool> passedOn_{false};
};

TEST_F(NearSearchOffer, CancelDuringTheSearchWritesNothing) {
    CancelFirst cancelling(watching);
    const plat::Installed inForce(plat::Services{.ui = &cancelling, .lanes = &cancelling});
    ui.cancelAfterProgress = 2; // the first the panel's, the second while the lanes wait
    ExpectSearchOf(u"Pasword1");
    ExpectBox(u"Operation aborted", u"Info", kInfoOk);
    Restore();
    EXPECT_FALSE(Exists("photo.jpg"));
    ExpectPanelEnded();
    ExpectPasswordGone();
}

} // namespace
} // namespace shelltest
