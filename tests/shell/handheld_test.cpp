// SPDX-License-Identifier: MIT
// Containers from the handheld, built without the program, restored through
// the window: the save-as picker shows where each file goes before anything
// is written.
#include "nocturo/reference_container.h"
#include "shell_fixture.h"

namespace shelltest {
namespace {

using namespace std::string_literals;
using HandheldTest = ShellTest;

TEST_F(HandheldTest, ContainersRestoreWhereThePickerSays) {
    std::string original;
    for (int i = 0; i < 3000; ++i)
        original.push_back(static_cast<char>(i * 11 + i / 7));
    const std::vector<std::uint8_t> key = reference::KeyOf("70617373776F7264"); // "password"
    WriteFile("notes.txt.noc", reference::Container(u"\\My Documents\\notes.txt", key, original));
    WriteFile("memo.noc", reference::Container(u"\\My Documents\\memo.txt", key, original));
    // Another machine's absolute path, whose folder is not here.
    WriteFile("letter.noc", reference::Container(PathOf("alice") + u"/letter.txt", key, original));
    const std::u16string nocFilter = u"Nocturo Files (*.noc)\0*.noc\0"s;
    const auto decrypt = [&](const std::string &container, const std::u16string &proposed,
                             std::optional<std::u16string> chosen) {
        PressWhenIdle(noc::CMD_DECRYPT);
        script.Add(OpenPicker(PathOf(container), nocFilter));
        ExpectPrompt(u"Checking password", u"password");
        script.Add(plat::fake::SavePicker(proposed, std::move(chosen)));
    };

    // Cancelled: nothing is written.
    decrypt("memo.noc", PathOf("memo.txt"), std::nullopt);
    ExpectBox(u"Operation aborted", u"Info", kInfoOk);
    // Another name, then the proposed one.
    decrypt("notes.txt.noc", PathOf("notes.txt"), PathOf("renamed.txt"));
    ExpectBox(u"Launch default viewer ?", u"Info", kQuestion, plat::kAnswerNo);
    decrypt("notes.txt.noc", PathOf("notes.txt"), PathOf("notes.txt"));
    ExpectBox(u"Launch default viewer ?", u"Info", kQuestion, plat::kAnswerNo);
    // Proposed again once it exists: from there on, the guard as always.
    decrypt("notes.txt.noc", PathOf("notes.txt"), PathOf("notes.txt"));
    ExpectBox(u"A file with this name already exists. Chose another name or confirm its "
              u"destruction.",
              u"Error", kErrorOk);
    script.Add(plat::fake::SavePicker(PathOf("notes.txt"), std::nullopt));
    ExpectBox(u"Operation aborted", u"Info", kInfoOk);
    // The folder a native path names is gone: beside the container instead.
    decrypt("letter.noc", PathOf("letter.txt"), PathOf("letter.txt"));
    ExpectBox(u"Launch default viewer ?", u"Info", kQuestion, plat::kAnswerNo);
    desktop.WhenIdle([this] { (void)desktop.Post(desktop.MainWindow(), plat::kMsgClose, 0, 0); });

    EXPECT_EQ(noc::WinMain(&noc::ProgramModule, nullptr, u"", plat::kShowNormal), 0);

    EXPECT_TRUE(ReadFile("renamed.txt") == original);
    EXPECT_TRUE(ReadFile("notes.txt") == original);
    EXPECT_TRUE(ReadFile("letter.txt") == original);
    EXPECT_FALSE(Exists("memo.txt"));
    EXPECT_FALSE(Exists("alice"));
    ExpectPasswordGone();
}

} // namespace
} // namespace shelltest
