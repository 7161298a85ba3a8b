// SPDX-License-Identifier: MIT
// Containers made by the binary against an independent construction, the
// job run directly, and back again; and the password's way from UTF-8 text
// to the 8-bit form the job keys on.
#include "harness.h"
#include "nocturo/filejob.h"
#include "nocturo/posix.h"
#include "nocturo/reference_container.h"
#include "nocturo/services.h"
#include "nocturo/term.h"
#include "nocturo/ui.h"

namespace clitest {
namespace {

using reference::KeyOf;

// The independent construction for an ASCII stored path.
std::string Reference(const std::string &sourcePath, const std::vector<std::uint8_t> &key,
                      const std::string &data) {
    return reference::Container(std::u16string(sourcePath.begin(), sourcePath.end()), key, data);
}

// "password", as the vectors list it.
constexpr char kPassword[] = "password";
constexpr char kPasswordHex[] = "70617373776F7264";

class RoundTrip : public CliTest, public ::testing::WithParamInterface<std::size_t> {};

// Empty, under one piece, one piece, one piece and a byte, several
// megabytes with a short last block.
INSTANTIATE_TEST_SUITE_P(Sizes, RoundTrip, ::testing::Values(0, 5, 1024, 1025, (3u << 20) + 7));

TEST_P(RoundTrip, ContainerIsTheReferenceAndRestoresTheFile) {
    const std::string data = Bytes(GetParam());
    WriteAll(dir_ / "file.bin", data);
    const std::string pw = PasswordFile(kPassword);

    Result encrypted = Run({"encrypt", "--password-file", pw, "--keep-original", "file.bin"});
    ASSERT_EQ(encrypted.status, 0) << encrypted.err;
    EXPECT_EQ(encrypted.err, "");
    const std::string container = ReadAll(dir_ / "file.bin.noc");
    ASSERT_EQ(container.size(), 4 + 2 * Abs("file.bin").size() + data.size());
    EXPECT_TRUE(container == Reference(Abs("file.bin"), KeyOf(kPasswordHex), data))
        << "container differs from the independent construction";

    fs::remove(dir_ / "file.bin");
    // Moved and renamed, it still restores to the recorded path.
    fs::create_directory(dir_ / "moved");
    fs::rename(dir_ / "file.bin.noc", dir_ / "moved" / "other.noc");
    Result restored = Run({"decrypt", "--password-file", pw, "--no-open", "moved/other.noc"});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(restored.out, Abs("file.bin") + "\n");
    EXPECT_TRUE(ReadAll(dir_ / "file.bin") == data) << "restored contents differ";
}

using Names = CliTest;

TEST_F(Names, RecordedAsTypedMadeAbsoluteInUtf16) {
    // A link in the operand stays in the recorded path: nothing is resolved.
    fs::create_directory(dir_ / "real");
    fs::create_directory_symlink("real", dir_ / "link");
    const std::string name = "r\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC.txt"; // "résumé €.txt"
    WriteAll(dir_ / "real" / name, "cv");
    const std::string pw = PasswordFile("pw");
    Result encrypted =
        Run({"encrypt", "--password-file", pw, "--remove-original", "./link/" + name});
    ASSERT_EQ(encrypted.status, 0) << encrypted.err;

    const std::string recorded = Abs("./link/" + name);
    const std::string container = ReadAll(dir_ / "real" / (name + ".noc"));
    // é takes 2 bytes in UTF-8 and € 3, each 1 unit in UTF-16.
    const std::size_t units = recorded.size() - 4;
    ASSERT_EQ(container.size(), 4 + 2 * units + 2);
    EXPECT_EQ(container.substr(0, 4), std::string({static_cast<char>(units), 0, 0, 0}));
    EXPECT_EQ(container.substr(4 + 2 * units - 24, 24),
              std::string("r\0\xE9\0s\0u\0m\0\xE9\0 \0\xAC\x20.\0t\0x\0t\0", 24));
    Result info = Run({"info", "real/" + name + ".noc"});
    EXPECT_EQ(info.out, "real/" + name + ".noc: " + recorded + " -> " + recorded + " (2 bytes)\n");

    Result restored = Run({"decrypt", "--password-file", pw, "real/" + name + ".noc"});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(restored.out, recorded + "\n");
    EXPECT_EQ(ReadAll(dir_ / "real" / name), "cv");
}

// A Ui for running the job in this process: the closing question is
// answered No, and anything else the job says fails the test.
class QuietUi : public plat::Ui {
  public:
    int ShowBox(plat::Window, const char16_t *text, const char16_t *,
                std::uint32_t style) override {
        if ((style & plat::kBoxYesNo) == 0)
            ADD_FAILURE() << "the job said: " << plat::term::Printable(text);
        return plat::kAnswerNo;
    }
    bool PickFileToSave(plat::PickerRequest &) override { return false; }
    bool PickFileToOpen(plat::PickerRequest &) override { return false; }
    bool OpenWithDefaultHandler(const plat::ShellOpenRequest &) override { return false; }
    void Progress(plat::Window, std::uint64_t, std::uint64_t) override {}
};

// The job in this process, as the window runs it, with password bytes as
// the dialog would hand them over.
void EncryptDirectly(const std::string &path, std::string password) {
    QuietUi ui;
    const plat::Installed installed(plat::Services{&plat::posix::RealFiles(), &ui});
    std::u16string wide;
    ASSERT_TRUE(plat::FromUtf8(path, &wide));
    password.resize(129, '\0');
    noc::RunFileJob(plat::Window::None, 0, wide.c_str(), password.data());
}

using Password = CliTest;

TEST_F(Password, Utf8TextMatchesTheWindowsBytesTheJobWasGiven) {
    // "été secret": E9 74 E9 20 ... in Windows-1252, a row of the vectors.
    const std::string data = Text(2000, 7);
    WriteAll(dir_ / "doc.txt", data);
    EncryptDirectly(Abs("doc.txt"), "\xE9t\xE9 secret");
    const std::string byJob = ReadAll(dir_ / "doc.txt.noc");
    ASSERT_EQ(byJob, Reference(Abs("doc.txt"), KeyOf("E974E920736563726574"), data));

    // The same password typed as UTF-8 opens it, and makes it again.
    const std::string pw = PasswordFile("\xC3\xA9t\xC3\xA9 secret");
    fs::remove(dir_ / "doc.txt");
    Result restored = Run({"decrypt", "--password-file", pw, "doc.txt.noc"});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_TRUE(ReadAll(dir_ / "doc.txt") == data);

    Result again =
        Run({"encrypt", "--password-file", pw, "-o", "again.noc", "--keep-original", "doc.txt"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(ReadAll(dir_ / "again.noc") == byJob) << "not byte-identical to the job's";
}

TEST_F(Password, LineEndingsAndSourcesGiveTheSameKey) {
    const std::string data = Bytes(100, 3);
    WriteAll(dir_ / "f", data);
    const std::string expected = Reference(Abs("f"), KeyOf(kPasswordHex), data);
    struct Case {
        const char *name;
        Invocation invocation;
    };
    const std::vector<Case> cases = {
        {"file, CR LF", {{"encrypt", "--password-file", "crlf", "-o", "a.noc", "f"}, {}, {}, {}}},
        {"file, no line end", {{"encrypt", "--password-file", "bare", "-o", "b.noc", "f"}}},
        {"file, more lines", {{"encrypt", "--password-file", "lines", "-o", "c.noc", "f"}}},
        {"stdin", {{"encrypt", "--password-file", "-", "-o", "d.noc", "f"}, "password\r\n"}},
        {"descriptor 0", {{"encrypt", "--password-fd", "0", "-o", "e.noc", "f"}, "password\n"}},
        {"descriptor 5",
         {{"encrypt", "--password-fd", "5", "-o", "g.noc", "f"}, {}, {{5, "password\nnext\n"}}}},
    };
    WriteAll(dir_ / "crlf", "password\r\n");
    WriteAll(dir_ / "bare", "password");
    WriteAll(dir_ / "lines", "password\nsomething else\n");
    for (const Case &c : cases) {
        Result result = Run(c.invocation);
        ASSERT_EQ(result.status, 0) << c.name << ": " << result.err;
        const std::string &output = c.invocation.args[4];
        EXPECT_TRUE(ReadAll(dir_ / output) == expected) << c.name;
    }
}

TEST_F(Password, OnlyTheFirst127CharactersCount) {
    WriteAll(dir_ / "f", Bytes(64, 9));
    const std::string first127 = std::string(126, 'k') + "\xC3\xA9"; // 127 characters
    WriteAll(dir_ / "long", first127 + "tail that is never read\n");
    WriteAll(dir_ / "exact", first127 + "\n");
    WriteAll(dir_ / "short", first127.substr(0, 126) + "\n");
    for (const char *pw : {"long", "exact", "short"}) {
        Result result = Run({"encrypt", "--password-file", pw, "-o", std::string(pw) + ".noc",
                             "--keep-original", "f"});
        ASSERT_EQ(result.status, 0) << pw << ": " << result.err;
    }
    EXPECT_EQ(ReadAll(dir_ / "long.noc"), ReadAll(dir_ / "exact.noc"));
    EXPECT_NE(ReadAll(dir_ / "short.noc"), ReadAll(dir_ / "exact.noc"));
}

} // namespace
} // namespace clitest

namespace clitest {
namespace {

// A password typed on a Cyrillic, Greek or Japanese handheld: the bytes its
// code page made are what the job was given there. --codepage makes the
// same bytes of the same text typed here, both ways; without it, the text
// collapses into '?'s and opens nothing.
TEST_F(Password, TheHandheldsCodePageGivesItsBytes) {
    struct Case {
        const char *codePage;
        const char *utf8;
        const char *bytes;
    };
    const Case cases[] = {
        {"1251", "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C", "\xEF\xE0\xF0\xEE\xEB\xFC"},
        {"1253", "\xCE\xBA\xCF\x89\xCE\xB4\xCE\xB9\xCE\xBA\xCF\x8C\xCF\x82",
         "\xEA\xF9\xE4\xE9\xEA\xFC\xF2"},
        {"932", "\xE3\x83\x91\xE3\x82\xB9\xE3\x83\xAF\xE3\x83\xBC\xE3\x83\x89",
         "\x83\x70\x83\x58\x83\x8F\x81\x5B\x83\x68"},
    };
    const std::string data = Text(3000, 8);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codePage);
        WriteAll(dir_ / "notes.txt", data);
        EncryptDirectly(Abs("notes.txt"), c.bytes);
        const std::string byJob = ReadAll(dir_ / "notes.txt.noc");
        fs::remove(dir_ / "notes.txt");
        const std::string pw = PasswordFile(c.utf8);

        Result collapsed = Run({"decrypt", "--password-file", pw, "--no-open", "notes.txt.noc"});
        EXPECT_EQ(collapsed.status, 1);
        EXPECT_NE(collapsed.err.find("warning: the password has characters that code page 1252 "
                                     "cannot represent"),
                  std::string::npos)
            << collapsed.err;
        EXPECT_FALSE(fs::exists(dir_ / "notes.txt")) << "what it restores looks wrong";

        Result restored = Run({"decrypt", "--password-file", pw, "--codepage", c.codePage,
                               "--no-open", "notes.txt.noc"});
        ASSERT_EQ(restored.status, 0) << restored.err;
        EXPECT_EQ(restored.err, "");
        EXPECT_TRUE(ReadAll(dir_ / "notes.txt") == data);

        Result again = Run({"encrypt", "--password-file", pw, "--codepage", c.codePage, "-o",
                            "again.noc", "--keep-original", "notes.txt"});
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_TRUE(ReadAll(dir_ / "again.noc") == byJob) << "not byte-identical to the job's";
        fs::remove(dir_ / "again.noc");
        fs::remove(dir_ / "notes.txt.noc");
    }
}

} // namespace
} // namespace clitest
