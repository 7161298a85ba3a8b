// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <map>
#include <string>

#include "job_fixture.h"
#include "nocturo/container.h"
#include "nocturo/filetypes.h"
#include "nocturo/plausibility.h"
#include "nocturo/services.h"
#include "nocturo/system.h"

namespace {

using jobtest::fs::path;

class Plausibility : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = nativefs::NewScratchFolder();
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { jobtest::fs::remove_all(dir_); }

    // The verdict on the container of plain, stored as storedPath under
    // "right password", when opened with password.
    noc::Plausibility Verify(const std::string &plain, const std::u16string &storedPath,
                             const std::string &password) {
        const path container = dir_ / "sealed.noc";
        jobtest::Put(container, jobtest::Seal(plain, storedPath, "right password"));
        // VerifyContainer wipes the password it is given, so it gets a copy and the caller's
        // string stays usable.
        std::string copy = password;
        // The terminator becomes part of the string's size and so of the wipe check below: for
        // "right password" that is 14 characters and 1 zero, 15 bytes in all.
        copy.push_back('\0');
        char16_t stored[noc::kNameCapacity];
        char16_t reason[noc::kReasonCapacity];
        noc::Plausibility plausibility;
        EXPECT_EQ(noc::VerifyContainer(jobtest::Wide(container).c_str(), copy.data(), stored,
                                       &plausibility, reason),
                  noc::VerifyResult::Judged);
        EXPECT_EQ(reason[0], 0);
        // The stored path lies in the clear header, so it reads back correctly under a wrong
        // password too.
        EXPECT_EQ(std::u16string(stored), storedPath);
        EXPECT_EQ(copy.find_first_not_of('\0'), std::string::npos) << "the password is wiped";
        return plausibility;
    }

    path dir_;

  private:
    // The machine's own tables, as the programs install them.
    const plat::Installed files_{plat::Services{.files = &nativefs::RealFiles()}};
    const plat::Installed types_{plat::Services{.fileTypes = plat::MachineServices().fileTypes}};
};

// Forty lines of 45 or 46 bytes, 1830 in all, which covers the 1024 bytes the randomness test
// reads from it.
std::string Prose() {
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "Minutes of meeting " + std::to_string(i) + ": the budget was agreed.\n";
    return text;
}

// What the first bytes of such files are; the rest stands in for their
// compressed data, which is random to look at.
// A JPEG's beginning: its markers, its tables of small numbers, then the
// compressed scan.
std::string Jpeg() {
    std::string tables;
    for (int i = 0; i < 1200; ++i)
        tables.push_back(static_cast<char>(1 + i % 40));
    return std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0\1\1\0\0\1\0\1\0\0", 20) + tables +
           jobtest::Pattern(3000, 2);
}
std::string Pdf() {
    return "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
           "4 0 obj\n<< /Length 2000 /Filter /FlateDecode >>\nstream\n" +
           jobtest::Pattern(2000, 3) + "\nendstream\nendobj\n";
}
std::string Zip() {
    return std::string("PK\3\4\x14\0\0\0\x08\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x08\0\0\0", 30) +
           "data.bin" + jobtest::Pattern(2500, 4);
}

TEST_F(Plausibility, RightAndWrongPasswordsOnCommonFiles) {
    struct Case {
        const char *what;
        std::string plain;
        std::u16string stored;
        noc::Verdict right;
        noc::Verdict wrong;
        std::u16string expected;
    };
    // What is expected follows from the stored path's extension, in capitals as well, and the
    // verdict from the decrypted bytes. So hello.txt is expected to be plain text although its
    // seven bytes are too few for a verdict.
    const Case cases[] = {
        {"text", Prose(), u"\\My Documents\\minutes.txt", noc::Verdict::LooksRight,
         noc::Verdict::LooksWrong, u"a plain text document"},
        {"JPEG", Jpeg(), u"/home/ana/holiday.jpg", noc::Verdict::LooksRight,
         noc::Verdict::LooksWrong, u"a JPEG image"},
        {"PDF", Pdf(), u"\\My Documents\\Report.PDF", noc::Verdict::LooksRight,
         noc::Verdict::LooksWrong, u"a PDF document"},
        {"ZIP", Zip(), u"/srv/backup.zip", noc::Verdict::LooksRight, noc::Verdict::LooksWrong,
         u"a Zip archive"},
        // A container inside a container is random whatever the password.
        {"inner container", jobtest::Seal(Prose(), u"/a/minutes.txt", "inner"),
         u"/a/minutes.txt.noc", noc::Verdict::CannotTell, noc::Verdict::CannotTell, u""},
        {"unknown extension", Prose(), u"/a/minutes.zz9", noc::Verdict::CannotTell,
         noc::Verdict::CannotTell, u""},
        // Seven random bytes are as likely as not to pass for text.
        {"too short to tell", "Hello.\n", u"/a/hello.txt", noc::Verdict::CannotTell,
         noc::Verdict::CannotTell, u"a plain text document"},
    };
    // Both runs seal the same plain text and differ in the opening password alone, so a change of
    // verdict can come from nothing else.
    for (const Case &c : cases) {
        const noc::Plausibility right = Verify(c.plain, c.stored, "right password");
        EXPECT_EQ(right.verdict, c.right) << c.what;
        EXPECT_EQ(right.expected, c.expected) << c.what;
        const noc::Plausibility wrong = Verify(c.plain, c.stored, "wrong password");
        EXPECT_EQ(wrong.verdict, c.wrong) << c.what;
    }
}

// Short files of a text type, in the code pages and forms the handhelds
// wrote: the right password is never called wrong, and only plain ASCII long
// enough for chance to be ruled out is called right.
TEST_F(Plausibility, ShortTextsAreToldOnlyWhereChanceCannotDecide) {
    using enum noc::Verdict;
    const auto utf16 = [](const std::string &ascii, bool mark) {
        std::string wide = mark ? "\xFF\xFE" : "";
        for (const char c : ascii)
            wide += std::string{c, '\0'};
        return wide;
    };
    struct Case {
        const char *what;
        std::string plain;
        const char16_t *stored;
        noc::Verdict right;
    };
    const Case cases[] = {
        {"a line of 13 bytes", "Call Ana at 9", u"/a/todo.txt", LooksRight},
        {"12 bytes: random ones pass too often", "Call Ana at ", u"/a/todo.txt", CannotTell},
        {"tabs, form feeds, CRLF", "Total:\t12\f\r\nEnd\r\n", u"/a/sum.txt", LooksRight},
        {"an HTML type", "<p>Hello</p>\n", u"/a/index.html", LooksRight},
        {"Windows-1252", "caf\xE9 au lait\n", u"\\My Documents\\menu.txt", CannotTell},
        {"Windows-1251", "\xEF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!\r\n", u"/a/ru.txt", CannotTell},
        {"UTF-8",
         "Gr\xC3\xBC\xC3\x9F"
         "e, J\xC3\xBCrgen\n",
         u"/a/de.txt", CannotTell},
        {"Shift JIS", "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\r\n",
         u"/a/ja.txt", CannotTell},
        {"UTF-16 with its mark", utf16("Call Ana", true), u"/a/note.txt", CannotTell},
        {"UTF-16 without", utf16("Call Ana at 9", false), u"/a/note.txt", CannotTell},
        {"DOS's end-of-file mark", "Shopping list\r\n\x1A", u"/a/list.txt", CannotTell},
        {"a type of no text", std::string("GIF89a\1\0\1\0\0\0\0;", 14), u"/a/dot.gif", CannotTell},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Verify(c.plain, c.stored, "right password").verdict, c.right) << c.what;

    // A wrong password restores 13 random bytes: never right, and wrong
    // whenever one of them is of no text, 1 - (232/256)^13 = 72 % of the time.
    std::map<noc::Verdict, int> wrong;
    constexpr int kTries = 400;
    for (int i = 0; i < kTries; ++i)
        ++wrong[Verify("Call Ana at 9", u"/a/todo.txt", "wrong " + std::to_string(i)).verdict];
    EXPECT_EQ(wrong[LooksRight], 0);
    EXPECT_GT(wrong[LooksWrong], kTries * 6 / 10);
    EXPECT_EQ(wrong[LooksWrong] + wrong[CannotTell], kTries);
}

// What the owner claims, where the name tells nothing: the claim's bytes
// alone do not make a random sample right. libmagic knows a zip by its
// header's fields; Windows's types read signatures only, and to them a
// compressed body behind one is as random as a wrong key's bytes.
#ifdef _WIN32
constexpr noc::Verdict kCompressedBehindItsSignature = noc::Verdict::LooksWrong;
#else
constexpr noc::Verdict kCompressedBehindItsSignature = noc::Verdict::LooksRight;
#endif
TEST_F(Plausibility, AgainstTheOwnersClaim) {
    const std::string random = jobtest::Pattern(4096, 9);
    const std::vector<std::uint8_t> pk = {'P', 'K', 3, 4};
    const std::vector<std::uint8_t> jfif = {0xFF, 0xD8, 0xFF, 0xE0};
    struct Case {
        const char *what;
        std::string sample;
        noc::ContentClaim claim;
        noc::Verdict verdict;
    };
    const Case cases[] = {
        {"text as text", Prose(), {true, {}}, noc::Verdict::LooksRight},
        {"random as text", random, {true, {}}, noc::Verdict::LooksWrong},
        {"a zip behind its signature", Zip(), {false, pk}, kCompressedBehindItsSignature},
        {"a JPEG behind its signature", Jpeg(), {false, jfif}, noc::Verdict::LooksRight},
        {"prose behind the signature", "PK\3\4" + Prose(), {false, pk}, noc::Verdict::LooksRight},
        {"random behind the signature", "PK\3\4" + random, {false, pk}, noc::Verdict::LooksWrong},
        {"another signature", Zip(), {false, jfif}, noc::Verdict::LooksWrong},
        {"too short to tell", "PK\3\4 short", {false, pk}, noc::Verdict::CannotTell},
    };
    for (const Case &c : cases) {
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(c.sample.data());
        EXPECT_EQ(noc::JudgeClaimed(bytes, c.sample.size(), c.claim).verdict, c.verdict) << c.what;
    }
}

TEST_F(Plausibility, WhatCannotBeVerified) {
    char16_t stored[noc::kNameCapacity];
    char16_t reason[noc::kReasonCapacity];
    noc::Plausibility plausibility;
    char password[] = "pw";
    EXPECT_EQ(noc::VerifyContainer(jobtest::Wide(dir_ / "missing.noc").c_str(), password, stored,
                                   &plausibility, reason),
              noc::VerifyResult::InputUnopened);
    EXPECT_NE(reason[0], 0) << "the system says why";
    // Six bytes, zeros included, open without trouble but are too short for the header, so the
    // refusal differs from that of the missing file.
    jobtest::Put(dir_ / "cut.noc", std::string("\x10\0\0\0a\0", 6));
    EXPECT_EQ(noc::VerifyContainer(jobtest::Wide(dir_ / "cut.noc").c_str(), password, stored,
                                   &plausibility, reason),
              noc::VerifyResult::NotAContainer);
    EXPECT_EQ(reason[0], 0) << "no system call failed";
    EXPECT_EQ(plausibility.verdict, noc::Verdict::CannotTell);
}

TEST(Randomness, FlatHistogramsOnly) {
    const std::string random = jobtest::Pattern(4096, 9);
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(random.data());
    EXPECT_TRUE(noc::LooksRandom(bytes, random.size()));
    // 64 bytes can show at most 64 of the 256 values, so flatness has to be judged by the size of
    // the sample.
    EXPECT_TRUE(noc::LooksRandom(bytes, 64));
    const std::string text = Prose();
    EXPECT_FALSE(noc::LooksRandom(reinterpret_cast<const std::uint8_t *>(text.data()), 1024));
    std::string utf16;
    for (char c : text)
        utf16 += std::string{c, '\0'};
    // Every second byte is zero, so 128 bytes hold 64 characters and half of them fall on a single
    // value.
    EXPECT_FALSE(noc::LooksRandom(reinterpret_cast<const std::uint8_t *>(utf16.data()), 128));
    const std::string zeros(4096, '\0');
    EXPECT_FALSE(noc::LooksRandom(reinterpret_cast<const std::uint8_t *>(zeros.data()), 4096));
}

TEST(Articles, ByHowTheFirstWordIsSaid) {
    // Abbreviations go by the sound of their first letter: H, S and X begin with a vowel sound and
    // take "an", P does not. Zip is said as a word and takes "a".
    const std::pair<const char16_t *, const char16_t *> cases[] = {
        {u"JPEG image", u"a JPEG image"},
        {u"HTML document", u"an HTML document"},
        {u"SVG image", u"an SVG image"},
        {u"PDF document", u"a PDF document"},
        {u"OpenDocument Text", u"an OpenDocument Text"},
        {u"Zip archive", u"a Zip archive"},
        {u"XZ archive", u"an XZ archive"},
        {u"plain text document", u"a plain text document"},
    };
    for (const auto &[description, phrase] : cases)
        EXPECT_EQ(noc::WithArticle(description), phrase);
}

} // namespace
