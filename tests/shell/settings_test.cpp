// SPDX-License-Identifier: MIT
// The window's code page setting and its question before a restore that
// looks wrong, through the scripted Desktop and Ui.
#include <cstdlib>
#include <optional>
#include <string>

#include "nocturo/codepage.h"
#include "nocturo/filejob_testing.h"
#include "nocturo/filetypes.h"
#include "nocturo/keying.h"
#include "nocturo/services.h"
#include "nocturo/system.h"
#include "shell_fixture.h"

#include <gmock/gmock.h>

namespace shelltest {
namespace {

// Windows-1251's small Cyrillic letters and ASCII: enough of the page for
// these passwords, on every build.
class Cyrillic final : public plat::CodePages {
  public:
    // Returns the number of bytes written, 0 for a character this table does not hold, and -1 for
    // a code page it does not serve. The letters lie in one run in both encodings, so an offset
    // converts them: U+043F is 0x0F past U+0430 and becomes 0xE0 + 0x0F = 0xEF.
    int Encode(unsigned codePage, char32_t c, char *bytes) override {
        if (codePage != 1251)
            return -1;
        if (c < 0x80) {
            bytes[0] = static_cast<char>(c);
            return 1;
        }
        if (c >= 0x430 && c <= 0x44F) {
            bytes[0] = static_cast<char>(0xE0 + (c - 0x430));
            return 1;
        }
        return 0;
    }
};

// What the job was given, seen at its key step.
std::string given;
// Stands in for the job's key step: it keeps a copy of the password bytes, then calls the real
// step with the same arguments, so the job still produces a usable container. It is a plain
// function, so what it saw has to go into a global.
std::int32_t Observe(noc::SubkeyTable **handle, std::uint8_t key[8], char *password) {
    given = password;
    return noc::PrepareSessionKey(handle, key, password);
}

// "пароль"
const std::u16string kParol = u"\u043F\u0430\u0440\u043E\u043B\u044C";

class CodePageSetting : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        pagesInForce_.emplace(plat::Services{.codePages = &pages_});
        previousStep_ = noc::seam::SetKeyStep(Observe);
        given.clear();
        WriteFile("plain.txt", "contents");
    }
    void TearDown() override {
        (void)noc::seam::SetKeyStep(previousStep_);
        noc::PasswordCodePage = plat::kDefaultCodePage;
        pagesInForce_.reset();
        ShellTest::TearDown();
    }

    Cyrillic pages_;
    std::optional<plat::Installed> pagesInForce_;
    noc::seam::KeyStep previousStep_ = nullptr;
};

TEST_F(CodePageSetting, TheSettingsCodePageMakesTheHandheldsBytes) {
    noc::PasswordCodePage = 1251;
    ExpectPrompt(u"Checking password", kParol);
    ExpectPrompt(u"Verifying password", kParol);
    ExpectBox(u"Encryption complete. Remove original file ?", u"Info", kQuestion, plat::kAnswerNo);
    noc::AskPasswordAndRun(kOwner, 0, PathOf("plain.txt").c_str());
    EXPECT_EQ(given, "\xEF\xE0\xF0\xEE\xEB\xFC");
    EXPECT_TRUE(Exists("plain.txt.noc"));
    ExpectPasswordGone();
}

// Under 1252 the same text is six '?'s, which every such password is: no
// container is made under it, while a restore takes it.
TEST_F(CodePageSetting, WhatThePageLacksIsRefusedForANewContainerOnly) {
    ExpectPrompt(u"Checking password", kParol);
    ExpectBox(u"The password has characters that code page 1252 cannot represent. Operation "
              u"aborted.",
              u"Error", kErrorOk);
    noc::AskPasswordAndRun(kOwner, 0, PathOf("plain.txt").c_str());
    EXPECT_FALSE(Exists("plain.txt.noc"));
    EXPECT_TRUE(given.empty()) << "no job ran";
    ExpectPasswordGone();

    ExpectPrompt(u"Checking password", u"??????");
    ExpectPrompt(u"Verifying password", u"??????");
    ExpectBox(u"Encryption complete. Remove original file ?", u"Info", kQuestion, plat::kAnswerYes);
    noc::AskPasswordAndRun(kOwner, 0, PathOf("plain.txt").c_str());
    // The restore says what it took, as the terminal does.
    ExpectPrompt(u"Checking password", kParol);
    ExpectBox(u"The password has characters that code page 1252 cannot represent; they are "
              u"taken as '?', as the handheld took them.",
              u"Warning", kWarningOk);
    ExpectBox(u"Launch default viewer ?", u"Info", kQuestion, plat::kAnswerNo);
    noc::AskPasswordAndRun(kOwner, 1, PathOf("plain.txt.noc").c_str());
    EXPECT_EQ(given, "??????");
    EXPECT_EQ(ReadFile("plain.txt"), "contents");
}

TEST_F(CodePageSetting, ASettingThatNamesNoCodePageAsksNothing) {
    for (const unsigned setting : {0u, 1200u, 936u}) { // 936: no converter installed here
        SCOPED_TRACE(setting);
        noc::PasswordCodePage = setting;
        ExpectBox(u"The code page in the settings is not one Nocturo knows. Operation aborted.",
                  u"Error", kErrorOk);
        noc::AskPasswordAndRun(kOwner, 1, PathOf("plain.txt").c_str());
        EXPECT_TRUE(desktop.dialogs.empty());
        EXPECT_TRUE(desktop.sipShows.empty());
    }
}

// Points the machine's settings file into folder while it lives.
class SettingsIn {
  public:
    explicit SettingsIn(const std::filesystem::path &folder) {
        const char *was = std::getenv(kVariable);
        if (was != nullptr)
            saved_ = was;
        Set(folder.string());
    }
    ~SettingsIn() { Set(saved_); }
    SettingsIn(const SettingsIn &) = delete;
    SettingsIn &operator=(const SettingsIn &) = delete;

  private:
#ifdef _WIN32
    static constexpr char kVariable[] = "APPDATA";
    static void Set(const std::string &value) {
        (void)_putenv_s(kVariable, value.c_str());
    }
#else
    static constexpr char kVariable[] = "XDG_CONFIG_HOME";
    static void Set(const std::string &value) {
        (void)::setenv(kVariable, value.c_str(), 1);
    }
#endif
    std::string saved_;
};

class SettingsDialog : public CodePageSetting {
  protected:
    void SetUp() override {
        CodePageSetting::SetUp();
        settings_.emplace(dir / "config");
    }
    void TearDown() override {
        settings_.reset();
        CodePageSetting::TearDown();
    }
    // The bar's third button.
    void Press() { (void)noc::MainWndProc(kOwner, plat::kMsgCommand, noc::kCommandSettings, 0x5A); }
    std::optional<SettingsIn> settings_;
};

// Only what this machine converts is offered, the page in force chosen.
TEST_F(SettingsDialog, AChoiceHoldsAtOnceAndIsKeptForTheNextStart) {
    script.Add(Dialog(u"", u"1251", {noc::kControlSettingsOk}));
    Press();
    ASSERT_EQ(desktop.dialogs.size(), 1u);
    EXPECT_EQ(desktop.dialogs[0].templateId, noc::kDialogSettings);
    EXPECT_EQ(desktop.dialogs[0].caption, u"Settings");
    EXPECT_THAT(desktop.dialogs[0].choices,
                ::testing::ElementsAre(u"1251  Cyrillic", u"1252  Western European"));
    EXPECT_EQ(desktop.dialogs[0].chosenAtStart, 1);
    EXPECT_EQ(noc::PasswordCodePage, 1251u);
    const plat::CodePageSettingResult kept = plat::PasswordCodePageSetting();
    EXPECT_EQ(kept.codePage, 1251u);
    EXPECT_EQ(std::filesystem::path(kept.file), dir / "config" / "nocturo" / "settings");

    ExpectPrompt(u"Checking password", kParol);
    ExpectPrompt(u"Verifying password", kParol);
    ExpectBox(u"Encryption complete. Remove original file ?", u"Info", kQuestion, plat::kAnswerNo);
    noc::AskPasswordAndRun(kOwner, 0, PathOf("plain.txt").c_str());
    EXPECT_EQ(given, "\xEF\xE0\xF0\xEE\xEB\xFC");
}

TEST_F(SettingsDialog, CancelOrEscapeKeepsWhatWasThere) {
    for (const int press : {noc::kControlSettingsCancel, plat::kCommandCancel}) {
        SCOPED_TRACE(press);
        script.Add(Dialog(u"", u"1251", {press}));
        Press();
        EXPECT_EQ(noc::PasswordCodePage, 1252u);
        EXPECT_FALSE(std::filesystem::exists(dir / "config" / "nocturo")) << "nothing written";
    }
}

// The choice holds for this run even when the file cannot keep it.
TEST_F(SettingsDialog, AFileThatCannotBeWrittenIsSaid) {
    WriteFile("config", "a file where the folder would be");
    const std::u16string file = nativefs::Wide(dir / "config" / "nocturo" / "settings");
    script.Add(Dialog(u"", u"1251", {noc::kControlSettingsOk}));
    ExpectBox(u"Unable to save the settings in " + file +
                  u". The code page holds until Nocturo ends.",
              u"Error", kErrorOk);
    Press();
    EXPECT_EQ(noc::PasswordCodePage, 1251u);
}

class StartSetting : public ShellTest {
  protected:
    void TearDown() override {
        noc::TakeCodePageSetting(plat::CodePageSettingResult{});
        ShellTest::TearDown();
    }
};

struct BadSetting {
    friend void PrintTo(const BadSetting &row, std::ostream *out) { *out << row.name; }
    const char *name;
    plat::CodePageSettingResult setting;
    std::u16string box;
};

class BadStartSetting : public StartSetting, public ::testing::WithParamInterface<BadSetting> {};

// A value the window cannot take is named, with where it is written, once
// the window is up; passwords are then taken in 1252.
TEST_P(BadStartSetting, IsSaidAtStart) {
    noc::TakeCodePageSetting(GetParam().setting);
    EXPECT_EQ(noc::PasswordCodePage, 1252u);
    ExpectBox(GetParam().box, u"Warning", kWarningOk);
    desktop.WhenIdle([this] { (void)desktop.Post(desktop.MainWindow(), plat::kMsgClose, 0, 0); });
    EXPECT_EQ(noc::WinMain(&noc::ProgramModule, nullptr, u"", 5), 0);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].owner, desktop.MainWindow()) << "over the window";
}

INSTANTIATE_TEST_SUITE_P(
    Values, BadStartSetting,
    ::testing::Values(
        BadSetting{"InTheFile",
                   {0, "cyrillic", false, u"/home/u/.config/nocturo/settings"},
                   u"The code page \"cyrillic\" in /home/u/.config/nocturo/settings is not one "
                   u"Nocturo knows. Passwords are taken in code page 1252."},
        BadSetting{"InTheVariable",
                   {0, "65001", true, u"/home/u/.config/nocturo/settings"},
                   u"The code page \"65001\" in NOCTURO_CODEPAGE is not one Nocturo knows. "
                   u"Passwords are taken in code page 1252."}),
    ByName());

TEST_F(StartSetting, AGoodValueIsTakenWithoutAWord) {
    noc::TakeCodePageSetting({1251, "", false, u"/home/u/.config/nocturo/settings"});
    EXPECT_EQ(noc::PasswordCodePage, 1251u);
    desktop.WhenIdle([this] { (void)desktop.Post(desktop.MainWindow(), plat::kMsgClose, 0, 0); });
    EXPECT_EQ(noc::WinMain(&noc::ProgramModule, nullptr, u"", 5), 0);
    EXPECT_TRUE(ui.boxes.empty());
}

// A database that knows one type: JPEG, by its three first bytes.
class JpegOnly final : public plat::FileTypes {
  public:
    bool TypeOfContent(const void *data, std::size_t size, Content *content) override {
        content->type =
            CarriesSignature("image/jpeg", data, size) ? "image/jpeg" : "application/octet-stream";
        content->text = false;
        return true;
    }
    std::vector<std::string> TypesOfName(const char16_t *name) override {
        const std::u16string text(name);
        if (text.size() > 4 && text.compare(text.size() - 4, 4, u".jpg") == 0)
            return {"image/jpeg"};
        return {};
    }
    bool IsA(const std::string &type, const std::string &parent) override { return type == parent; }
    bool HasSignature(const std::string &type) override { return type == "image/jpeg"; }
    bool CarriesSignature(const std::string &type, const void *data, std::size_t size) override {
        const auto *bytes = static_cast<const unsigned char *>(data);
        return type == "image/jpeg" && size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 &&
               bytes[2] == 0xFF;
    }
    std::vector<StartPattern> SignatureStarts(const std::string &) override { return {}; }
    bool IsText(const void *, std::size_t) override { return false; }
    std::u16string Describe(const std::string &) override { return u"JPEG image"; }
};

// Yes/No, the exclamation mark, No the default.
constexpr std::uint32_t kWarning = 0x10134;
// "JPEG image" is the text Describe returns, and the name is the restored file's, without ".noc".
const std::u16string kLooksWrong = u"photo.jpg does not look like a JPEG image with this "
                                   u"password. The password may be wrong. Restore anyway?";

class WrongPasswordQuestion : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        typesInForce_.emplace(plat::Services{.fileTypes = &types_});
        std::string jpeg = "\xFF\xD8\xFF\xE0";
        for (int i = 0; i < 3000; ++i)
            jpeg.push_back(static_cast<char>((i * 7919) >> 3));
        jpeg_ = jpeg;
        WriteFile("photo.jpg", jpeg_);
        ExpectEncryption(u"right", u"right");
        noc::AskPasswordAndRun(kOwner, 0, PathOf("photo.jpg").c_str());
        ASSERT_TRUE(Exists("photo.jpg.noc"));
        ASSERT_FALSE(Exists("photo.jpg"));
    }
    void TearDown() override {
        typesInForce_.reset();
        ShellTest::TearDown();
    }

    JpegOnly types_;
    std::optional<plat::Installed> typesInForce_;
    // The original bytes, kept because the file itself is gone after SetUp.
    std::string jpeg_;
};

TEST_F(WrongPasswordQuestion, AskedBeforeAnythingIsWrittenAndNoIsTheSafeAnswer) {
    // A file already stands where the restore would write. Its text is unchanged afterwards, which
    // shows that No leaves the target alone.
    WriteFile("photo.jpg", "the good copy");
    ExpectPrompt(u"Checking password", u"wrong");
    ExpectBox(kLooksWrong, u"Warning", kWarning, plat::kAnswerNo);
    ExpectBox(u"Operation aborted", u"Info", kInfoOk);
    noc::AskPasswordAndRun(kOwner, 1, PathOf("photo.jpg.noc").c_str());
    EXPECT_EQ(ReadFile("photo.jpg"), "the good copy")
        << "the question comes before \"already exists\"";
    ExpectPasswordGone();
}

TEST_F(WrongPasswordQuestion, YesGoesOnAsToday) {
    ExpectPrompt(u"Checking password", u"wrong");
    ExpectBox(kLooksWrong, u"Warning", kWarning, plat::kAnswerYes);
    ExpectBox(u"Launch default viewer ?", u"Info", kQuestion, plat::kAnswerNo);
    noc::AskPasswordAndRun(kOwner, 1, PathOf("photo.jpg.noc").c_str());
    // A wrong password still yields a file of the original length but not its contents, so just
    // the size is compared.
    EXPECT_EQ(ReadFile("photo.jpg").size(), jpeg_.size());
}

// The right password: exactly the sequence the window always had.
TEST_F(WrongPasswordQuestion, TheRightPasswordIsNotAsked) {
    // The decrypted data starts with the JPEG signature, so the script goes from the prompt
    // straight to the closing question, with no warning in between.
    ExpectDecryption(u"right");
    noc::AskPasswordAndRun(kOwner, 1, PathOf("photo.jpg.noc").c_str());
    EXPECT_EQ(ReadFile("photo.jpg"), jpeg_);
}

} // namespace
} // namespace shelltest
