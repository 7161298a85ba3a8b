// SPDX-License-Identifier: MIT
// The whole program on a real file: start, encrypt through the bar's button,
// decrypt through the other, close.

#include "shell_fixture.h"

namespace shelltest {
namespace {

using namespace std::string_literals;

using EndToEndTest = ShellTest;

// Scripts a user's whole session before WinMain is called, since the test gets control back only
// when that call returns. The last idle step posts the close message that ends the run; the files,
// dialogs and boxes are examined afterwards.
TEST_F(EndToEndTest, EncryptThenDecryptARealFile) {
    std::string original;
    // The i / 13 term keeps the bytes from repeating every 256: i = 0 gives 0, i = 256 gives 19.
    for (int i = 0; i < 3000; ++i)
        original.push_back(static_cast<char>(i * 7 + i / 13));
    WriteFile("report.bin", original);
    const std::u16string plain = PathOf("report.bin");
    const std::u16string container = PathOf("report.bin.noc");

    PressWhenIdle(noc::CMD_ENCRYPT);
    script.Add(OpenPicker(plain, u"All Documents (*.*)\0*.*\0"s));
    ExpectEncryption(u"Correct Horse", u"Correct Horse");
    PressWhenIdle(noc::CMD_DECRYPT);
    script.Add(OpenPicker(container, u"Nocturo Files (*.noc)\0*.noc\0"s));
    ExpectDecryption(u"Correct Horse");
    desktop.WhenIdle([this] { (void)desktop.Post(desktop.MainWindow(), plat::kMsgClose, 0, 0); });

    EXPECT_EQ(noc::WinMain(&noc::ProgramModule, nullptr, u"", plat::kShowNormal), 0);

    EXPECT_EQ(ReadFile("report.bin"), original);
    const std::string stored = ReadFile("report.bin.noc");
    // Four length bytes, two per path unit, then a body exactly as long as the file.
    ASSERT_EQ(stored.size(), 4 + 2 * plain.size() + original.size());
    EXPECT_NE(stored.substr(stored.size() - original.size()), original);
    EXPECT_EQ(desktop.sipShows, (std::vector<std::uint32_t>{9, 0, 9, 0}));
    // Two prompts to encrypt, one to decrypt.
    EXPECT_EQ(desktop.dialogs.size(), 3u);
    for (const auto &box : ui.boxes)
        EXPECT_EQ(box.owner, desktop.MainWindow());
    ExpectPasswordGone();
}

} // namespace
} // namespace shelltest
