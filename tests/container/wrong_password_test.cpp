// SPDX-License-Identifier: MIT
// A restore that looks wrong, through the scripted Ui: the window's question
// and its default, a script's refusal, and nothing created or replaced
// before the user has said to go on.
#include <optional>

#include "job_fixture.h"
#include "nocturo/filetypes.h"
#include "nocturo/keying.h"
#include "nocturo/services.h"
#include "nocturo/system.h"

namespace jobtest {
namespace {

// Yes/No, the exclamation mark, No the default, in the foreground.
constexpr std::uint32_t kWarning = 0x10134;

const std::u16string kAlreadyExists =
    u"A file with this name already exists. Chose another name or confirm its destruction.";
const std::string kZeros(5, '\0');
const std::u16string kLooksWrong =
    u"holiday.jpg does not look like a JPEG image with this password. The password may be "
    u"wrong. Restore anyway?";

std::string Jpeg() {
    return std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0\1\1\0\0\1\0\1\0\0", 20) + Pattern(6000, 5);
}

class WrongPassword : public JobTest {
  protected:
    void SetUp() override {
        JobTest::SetUp();
        types_.emplace(plat::Services{.fileTypes = plat::MachineServices().fileTypes});
        Put(At("holiday.jpg"), Jpeg());
        Encrypt(At("holiday.jpg"), "right");
        fs::remove(At("holiday.jpg"));
    }
    void TearDown() override {
        types_.reset();
        JobTest::TearDown();
    }

    std::optional<plat::Installed> types_;
};

TEST_F(WrongPassword, TheWindowAsksFirstAndNoCreatesNothing) {
    script.Add(Box(kLooksWrong, u"Warning", kWarning, plat::kAnswerNo));
    script.Add(Box(u"Operation aborted", u"Info", kInfo));
    EXPECT_EQ(Run(1, At("holiday.jpg.noc"), "wrong"), kZeros);
    EXPECT_EQ(result.outcome, noc::JobOutcome::Aborted);
    EXPECT_EQ(Listing(), std::vector<std::string>{"holiday.jpg.noc"});
}

// The window offers a search after No: the job then says nothing more, and
// its outcome tells that caller the question was declined.
TEST_F(WrongPassword, NoEndsQuietlyForACallerThatOffersMore) {
    noc::FileJobOptions quiet;
    quiet.quietWhenDeclined = true;
    Put(At("holiday.jpg"), "the good copy");
    script.Add(Box(kLooksWrong, u"Warning", kWarning, plat::kAnswerNo));
    EXPECT_EQ(Run(1, At("holiday.jpg.noc"), "wrong", quiet), kZeros);
    EXPECT_EQ(result.outcome, noc::JobOutcome::WrongPassword);
    EXPECT_EQ(result.output[0], u'\0');
    EXPECT_EQ(Contents(At("holiday.jpg")), "the good copy");
    EXPECT_EQ(Listing(), (std::vector<std::string>{"holiday.jpg", "holiday.jpg.noc"}));
}

TEST_F(WrongPassword, YesRestoresWhatThePasswordGives) {
    script.Add(Box(kLooksWrong, u"Warning", kWarning, plat::kAnswerYes));
    script.Add(Box(kLaunchViewer, u"Info", kQuestion, plat::kAnswerNo));
    (void)Run(1, At("holiday.jpg.noc"), "wrong");
    EXPECT_EQ(result.outcome, noc::JobOutcome::Done);
    const std::string restored = Contents(At("holiday.jpg"));
    EXPECT_EQ(restored.size(), Jpeg().size()) << "the sample and the rest, once each";
    EXPECT_NE(restored.substr(0, 3), "\xFF\xD8\xFF");

    // The bytes looked at went out first and the stream went on from them:
    // the whole body deciphered in one go under the same key.
    const std::string container = Contents(At("holiday.jpg.noc"));
    const std::string body = container.substr(HeaderBytes(Wide(At("holiday.jpg"))).size());
    noc::SubkeyTable *table = nullptr;
    std::uint8_t key[8] = {};
    char password[] = "wrong";
    ASSERT_EQ(noc::PrepareSessionKey(&table, key, password), 0);
    std::string expected(body.size(), '\0');
    std::uint8_t reg[8] = {};
    (void)noc::CfbCrypt(reinterpret_cast<std::uint8_t *>(expected.data()),
                        reinterpret_cast<const std::uint8_t *>(body.data()),
                        static_cast<std::uint32_t>(body.size()), reg, 8, table, 1);
    noc::FreeSubkeyTable(&table);
    EXPECT_EQ(restored, expected);
}

// The question comes before the "already exists" notice: the file there is
// never offered up for what a wrong password gives.
TEST_F(WrongPassword, AnExistingFileIsNotOfferedUpBeforeTheQuestion) {
    Put(At("holiday.jpg"), "the good copy");
    script.Add(Box(kLooksWrong, u"Warning", kWarning, plat::kAnswerNo));
    script.Add(Box(u"Operation aborted", u"Info", kInfo));
    (void)Run(1, At("holiday.jpg.noc"), "wrong");
    EXPECT_EQ(Contents(At("holiday.jpg")), "the good copy");
}

TEST_F(WrongPassword, AScriptIsRefusedAndCanSkipTheCheck) {
    noc::FileJobOptions refuse;
    refuse.check = noc::PasswordCheck::Refuse;
    script.Add(Box(u"The password looks wrong for holiday.jpg: it restores random bytes, not a "
                   u"JPEG image.",
                   u"Error", kError));
    (void)Run(1, At("holiday.jpg.noc"), "wrong", refuse);
    EXPECT_EQ(result.outcome, noc::JobOutcome::WrongPassword);
    EXPECT_EQ(Listing(), std::vector<std::string>{"holiday.jpg.noc"});

    noc::FileJobOptions skip;
    skip.check = noc::PasswordCheck::Skip;
    script.Add(Box(kLaunchViewer, u"Info", kQuestion, plat::kAnswerNo));
    (void)Run(1, At("holiday.jpg.noc"), "wrong", skip);
    EXPECT_EQ(result.outcome, noc::JobOutcome::Done);
}

// The right password: exactly the sequence of a restore without the check,
// and exactly the file.
TEST_F(WrongPassword, TheRightPasswordChangesNothing) {
    for (const noc::PasswordCheck check : {noc::PasswordCheck::Ask, noc::PasswordCheck::Refuse}) {
        noc::FileJobOptions options;
        options.check = check;
        script.Add(Box(kLaunchViewer, u"Info", kQuestion, plat::kAnswerNo));
        EXPECT_EQ(Run(1, At("holiday.jpg.noc"), "right", options), kZeros);
        EXPECT_EQ(Contents(At("holiday.jpg")), Jpeg());
        fs::remove(At("holiday.jpg"));
    }
}

} // namespace
} // namespace jobtest
