// SPDX-License-Identifier: MIT
// What every shell test stands on: the scripted Ui and Desktop sharing one
// script, the real file system in a fresh folder, and the program's module.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

#include "native_files.h"
#include "nocturo/fake_desktop.h"
#include "nocturo/fake_ui.h"
#include "nocturo/filejob.h"
#include "nocturo/services.h"
#include "nocturo/shell.h"

namespace shelltest {

using plat::fake::Box;
using plat::fake::Dialog;
using plat::fake::OpenPicker;

inline constexpr std::uint32_t kInfoOk = 0x10040;
inline constexpr std::uint32_t kErrorOk = 0x10010;
inline constexpr std::uint32_t kQuestion = 0x10064;
// The exclamation mark, OK alone: the job goes on, but the user should know.
inline constexpr std::uint32_t kWarningOk = 0x10030;

inline constexpr plat::Window kOwner = static_cast<plat::Window>(0x77);

// What the prompt's observer saw of its two local copies, once per call.
struct SeenCopies {
    std::array<char, 129> entry;
    std::array<char, 129> confirmation;
    std::array<char16_t, 128> typed; // a restore's wide text
};
inline std::vector<SeenCopies> seenCopies;
inline void RecordCopies(const char *entry, const char *confirmation, const char16_t *typed) {
    SeenCopies seen{};
    std::memcpy(seen.entry.data(), entry, seen.entry.size());
    std::memcpy(seen.confirmation.data(), confirmation, seen.confirmation.size());
    std::copy_n(typed, seen.typed.size(), seen.typed.data());
    seenCopies.push_back(seen);
}

template <typename T, std::size_t N> bool AllZero(const T (&buffer)[N]) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(buffer);
    for (std::size_t i = 0; i < sizeof buffer; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}
template <typename T, std::size_t N> bool AllZero(const std::array<T, N> &buffer) {
    for (const T c : buffer)
        if (c != 0)
            return false;
    return true;
}

// The scripted Ui, noting at every box whether DialogText holds anything but
// a prompt's caption: the typed wide text must be gone before any box shows.
class WatchingUi final : public plat::Ui {
  public:
    explicit WatchingUi(plat::Ui &inner) : inner_(inner) {}
    std::vector<std::u16string> dialogTextAtBoxes; // those that were not clean

    int ShowBox(plat::Window owner, const char16_t *text, const char16_t *title,
                std::uint32_t style) override {
        const std::u16string held(noc::DialogText);
        const bool clean = AllZero(noc::DialogText) || held == u"Checking password" ||
                           held == u"Verifying password";
        if (!clean)
            dialogTextAtBoxes.push_back(held);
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
    void Progress(plat::Window owner, std::uint64_t done, std::uint64_t total) override {
        inner_.Progress(owner, done, total);
    }
    bool CancelRequested() override { return inner_.CancelRequested(); }

  private:
    plat::Ui &inner_;
};

// Names the instances of a table of cases after their name field.
struct ByName {
    template <typename P> std::string operator()(const ::testing::TestParamInfo<P> &row) const {
        return row.param.name;
    }
};

// The machine's files, in a working folder of the test's choosing: what a
// start makes of a name it is given.
class WorkingFolderFiles final : public plat::ForwardingFiles {
  public:
    explicit WorkingFolderFiles(plat::Files &parent) : ForwardingFiles(parent) {}
    bool AbsolutePath(const char16_t *path, std::u16string *out) override {
        *out = path[0] == u'/' ? std::u16string(path) : workingFolder + u"/" + path;
        return true;
    }
    std::u16string workingFolder = u"/home/user";
};

class ShellTest : public ::testing::Test {
  protected:
    plat::fake::Script script;
    plat::fake::ScriptedUi ui{script};
    WatchingUi watching{ui};
    plat::fake::ScriptedDesktop desktop{script};
    WorkingFolderFiles files{nativefs::RealFiles()};
    plat::Installed installed{{&files, &watching, &desktop}};
    std::filesystem::path dir;

    void SetUp() override {
        noc::AppInstance = &noc::ProgramModule;
        noc::ObservePromptCopies = RecordCopies;
        seenCopies.clear();
        dir = nativefs::NewScratchFolder();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        noc::ObservePromptCopies = nullptr;
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::u16string PathOf(const std::string &name) const { return nativefs::Wide(dir / name); }

    void WriteFile(const std::string &name, const std::string &content) const {
        std::ofstream(dir / name, std::ios::binary) << content;
    }
    std::string ReadFile(const std::string &name) const {
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool Exists(const std::string &name) const { return std::filesystem::exists(dir / name); }

    void ExpectPrompt(std::u16string caption, std::u16string typed,
                      std::vector<int> presses = {noc::kControlValidate}) {
        script.Add(Dialog(std::move(caption), std::move(typed), std::move(presses)));
    }
    void ExpectBox(std::u16string text, std::u16string title, std::uint32_t style,
                   int answer = plat::kAnswerOk) {
        script.Add(Box(std::move(text), std::move(title), style, answer));
    }

    // Presses a button of the bar once the loop is idle; the bar's own
    // handle is the control a button's command comes from.
    void PressWhenIdle(int command) {
        desktop.WhenIdle([this, command] {
            ASSERT_EQ(desktop.bars.size(), 1u);
            (void)desktop.Post(desktop.MainWindow(), plat::kMsgCommand,
                               static_cast<std::uintptr_t>(command),
                               static_cast<std::intptr_t>(desktop.bars[0].window));
        });
    }

    // The two prompts and the job's closing question of an encryption whose
    // original is then removed, so that decrypting restores it afresh.
    void ExpectEncryption(const std::u16string &entry, const std::u16string &confirmation) {
        ExpectPrompt(u"Checking password", entry);
        ExpectPrompt(u"Verifying password", confirmation);
        ExpectBox(u"Encryption complete. Remove original file ?", u"Info", kQuestion,
                  plat::kAnswerYes);
    }
    void ExpectDecryption(const std::u16string &password) {
        ExpectPrompt(u"Checking password", password);
        ExpectBox(u"Launch default viewer ?", u"Info", kQuestion, plat::kAnswerNo);
    }

    // Every copy of the password is gone once a prompt sequence is over, and
    // the wide one was gone before any box showed.
    void ExpectPasswordGone() const {
        EXPECT_TRUE(AllZero(noc::PasswordBuffer));
        EXPECT_TRUE(AllZero(noc::DialogText));
        for (const std::u16string &held : watching.dialogTextAtBoxes)
            ADD_FAILURE() << "a box showed while DialogText held \"" << plat::fake::Printable(held)
                          << "\"";
        ASSERT_FALSE(seenCopies.empty());
        EXPECT_TRUE(AllZero(seenCopies.back().entry));
        EXPECT_TRUE(AllZero(seenCopies.back().confirmation));
        EXPECT_TRUE(AllZero(seenCopies.back().typed));
    }
};

} // namespace shelltest
