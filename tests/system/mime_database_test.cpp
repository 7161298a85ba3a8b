// SPDX-License-Identifier: MIT
// The reader of the shared MIME-info database, on either system, against a
// small database of its layout: the lookups are held to rules the test
// states rather than to the machine's release.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>

#include "native_files.h"
#include "nocturo/filetypes.h"
#include "nocturo/mime_database.h"
#include "nocturo/system.h"

namespace {

namespace fs = std::filesystem;

void Put(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Random(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::mt19937 generator(seed);
    for (char &c : bytes)
        c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// In a folder whose name is beyond ASCII and beyond any one ANSI code page,
// as a user's profile may be.
class MimeDatabase : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch_ = nativefs::NewScratchFolder();
        ASSERT_FALSE(scratch_.empty());
        dir_ = scratch_ / fs::path(u8"типы ≠ 種類");
        fs::create_directories(dir_ / "image");
        Put(dir_ / "globs2", "# generated\n"
                             "50:image/jpeg:*.jpg\n"
                             "50:image/jpeg:*.jpeg\n"
                             "50:application/gzip:*.gz\n"
                             "50:application/x-compressed-tar:*.tar.gz\n"
                             "50:text/x-readme:readme*\n"
                             "10:application/x-troff-man:*.[1-9]\n"
                             "50:text/x-log:log.?\n"
                             "60:application/x-sharedlib:*.so.[0-9]*\n"
                             "50:video/mpeg:[0-9][0-9][0-9].vdr\n"
                             "50:video/x-anim:*.anim[1-9j]\n"
                             "50:application/x-vnot:*.v[!0-9]\n"
                             "50:application/x-trash:*~\n"
                             "50:text/x-csrc:*.c\n"
                             "50:text/x-c++src:*.C:cs\n"
                             "50:application/x-one:*.same\n"
                             "50:application/x-two:*.same\n");
        Put(dir_ / "aliases", "image/pjpeg image/jpeg\napplication/x-gzip application/gzip\n");
        Put(dir_ / "subclasses", "application/x-compressed-tar application/gzip\n"
                                 "text/x-csrc text/plain\n"
                                 "application/x-troff-man text/troff\n"
                                 "application/x-tarred-one application/x-one\n");
        // jpeg: one rule; gzip: a mask; x-one: a value holding a newline
        // and brackets, searched over a range, with a nested rule that must
        // match too; x-word: a 16-bit word, stored big-endian; x-tarred-one,
        // of a lower priority, is a kind of x-one and says the same;
        // x-either begins in one of two ways, the first given twice.
        static constexpr char kMagic[] = "MIME-Magic\0\n[50:image/jpeg]\n>0=\0\3\xFF\xD8\xFF\n"
                                         "[50:application/gzip]\n>0=\0\2\x1F\x8B&\xFF\xF0\n"
                                         "[40:application/x-one]\n>4=\0\3\n[]+8\n"
                                         "1>0=\0\2ON\n"
                                         "[40:application/x-tarred-one]\n>4=\0\3\n[]+8\n"
                                         "[40:application/x-word]\n>0=\0\2\x12\x34~2\n"
                                         "[30:application/x-either]\n>0=\0\2@#\n>2=\0\1%\n"
                                         "[30:application/x-either]\n>0=\0\2@#\n";
        Put(dir_ / "magic", std::string(kMagic, sizeof kMagic - 1));
        Put(dir_ / "image" / "jpeg.xml",
            "<?xml version=\"1.0\"?>\n<mime-type type=\"image/jpeg\">\n"
            "  <comment>JPEG image</comment>\n"
            "  <comment xml:lang=\"de\">JPEG-Bild</comment>\n"
            "</mime-type>\n");
        types_ = plat::FileTypesFrom({scratch_ / "none", dir_});
    }
    void TearDown() override { fs::remove_all(scratch_); }

    fs::path scratch_;
    fs::path dir_;
    std::unique_ptr<plat::FileTypes> types_;
};

TEST_F(MimeDatabase, NamesByWeightThenLongestPatternThenCase) {
    struct Case {
        const char16_t *name;
        std::vector<std::string> types;
    };
    const Case cases[] = {
        {u"photo.jpg", {"image/jpeg"}},
        {u"PHOTO.JPEG", {"image/jpeg"}},
        {u"a.b.jpg", {"image/jpeg"}},
        {u"Привет €.jpg", {"image/jpeg"}},
        {u"backup.tar.gz", {"application/x-compressed-tar"}},
        {u"notes.gz", {"application/gzip"}},
        {u"README.md", {"text/x-readme"}},
        {u"ls.1", {"application/x-troff-man"}},
        {u"ls.0", {}},
        {u"log.1", {"text/x-log"}},
        {u"libz.so.1.2", {"application/x-sharedlib"}},
        {u"libz.so.x", {}},
        {u"001.vdr", {"video/mpeg"}},
        {u"01a.vdr", {}},
        {u"film.anim7", {"video/x-anim"}},
        {u"film.ANIMJ", {"video/x-anim"}},
        {u"film.anim0", {}},
        {u"a.vx", {"application/x-vnot"}},
        {u"a.v1", {}},
        {u"notes.txt~", {"application/x-trash"}},
        {u"main.c", {"text/x-csrc"}},
        {u"main.C", {"text/x-c++src"}},
        {u"both.same", {"application/x-one", "application/x-two"}},
        {u"noextension", {}},
        {u"photo.jpg.bak", {}},
        {u"", {}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> found = types_->TypesOfName(c.name);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.types) << plat::Utf8(c.name);
    }
}

TEST_F(MimeDatabase, RelationsFollowAliasesAndSubclassesTransitively) {
    EXPECT_TRUE(types_->IsA("image/pjpeg", "image/jpeg"));
    EXPECT_TRUE(types_->IsA("image/jpeg", "image/pjpeg"));
    EXPECT_TRUE(types_->IsA("application/x-compressed-tar", "application/x-gzip"));
    EXPECT_FALSE(types_->IsA("application/gzip", "application/x-compressed-tar"));
    EXPECT_TRUE(types_->IsA("application/x-troff-man", "text/plain")) << "through text/troff";
    EXPECT_TRUE(types_->IsA("text/html", "text/plain")) << "every text/* is text";
    EXPECT_FALSE(types_->IsA("image/jpeg", "text/plain"));

    EXPECT_TRUE(types_->HasSignature("image/jpeg"));
    EXPECT_TRUE(types_->HasSignature("application/x-one")) << "its rule skipped whole";
    EXPECT_TRUE(types_->HasSignature("application/x-compressed-tar")) << "its parent's";
    EXPECT_FALSE(types_->HasSignature("application/x-two"));
    EXPECT_FALSE(types_->HasSignature("text/x-csrc"));

    EXPECT_EQ(types_->Describe("image/pjpeg"), u"JPEG image") << "the untranslated comment";
    EXPECT_EQ(types_->Describe("application/x-two"), u"application/x-two");
}

TEST_F(MimeDatabase, SignaturesMatchAsTheirRulesSay) {
    struct Case {
        const char *type;
        std::string bytes;
        bool carries;
    };
    const Case cases[] = {
        {"image/jpeg", "\xFF\xD8\xFF\xE0rest", true},
        {"image/pjpeg", "\xFF\xD8\xFF\xE0rest", true},
        {"image/jpeg", "\xFF\xD8\xFE\xE0rest", false},
        {"image/jpeg", "\xFF\xD8", false},
        {"application/gzip", "\x1F\x85...", true},
        {"application/gzip", "\x1F\x7B...", false},
        {"application/x-compressed-tar", "\x1F\x8B...", true},
        {"application/x-one", "ONxxxxxxx\n[]", true},
        {"application/x-one", "OFxxxxxxx\n[]", false},
        {"application/x-one", "ONxxxxxxxxxxxx\n[]", false},
        {"application/x-word", "\x34\x12", true},
        {"application/x-word", "\x12\x34", false},
        {"application/x-two", "anything at all", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(types_->CarriesSignature(c.type, c.bytes.data(), c.bytes.size()), c.carries)
            << c.type << " " << c.bytes;
}

// What a key search takes for sure of a file's first block: each way the
// signatures let it begin, and nothing where one way leaves it open.
TEST_F(MimeDatabase, SignatureStartsAreWhatEveryWayOfBeginningFixes) {
    using Pattern = plat::FileTypes::StartPattern;
    struct Case {
        const char *type;
        std::vector<Pattern> patterns;
    };
    const Pattern jpeg{{0xFF, 0xD8, 0xFF}, {0xFF, 0xFF, 0xFF}};
    const Pattern gzip{{0x1F, 0x80}, {0xFF, 0xF0}};
    const Case cases[] = {
        {"image/jpeg", {jpeg}},
        {"image/pjpeg", {jpeg}},
        {"application/gzip", {gzip}},
        {"application/x-compressed-tar", {gzip}},
        {"application/x-word", {{{0x34, 0x12}, {0xFF, 0xFF}}}},
        {"application/x-either", {{{'@', '#'}, {0xFF, 0xFF}}, {{0, 0, '%'}, {0, 0, 0xFF}}}},
        {"application/x-one", {}},
        {"application/x-tarred-one", {}},
        {"application/x-two", {}},
        {"text/x-csrc", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        const std::vector<Pattern> found = types_->SignatureStarts(c.type);
        ASSERT_EQ(found.size(), c.patterns.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_TRUE(found[i] == c.patterns[i]) << "pattern " << i;
            // Bytes that show the pattern and are random elsewhere carry the
            // signature: the pattern is the signature's, not a guess.
            std::string bytes = Random(64, static_cast<unsigned>(i));
            for (std::size_t b = 0; b < 8; ++b)
                bytes[b] = static_cast<char>(
                    (static_cast<std::uint8_t>(bytes[b]) & ~found[i].mask[b]) | found[i].value[b]);
            EXPECT_TRUE(types_->CarriesSignature(c.type, bytes.data(), bytes.size()));
        }
    }
}

// The reader's own judge of content, which the Windows table answers with:
// the database alone, names in ASCII.
class DatabaseAlone final : public plat::MimeDatabaseTypes {
  public:
    explicit DatabaseAlone(fs::path dir) : MimeDatabaseTypes({std::move(dir)}) {}

  protected:
    bool NameInUtf8(const char16_t *name, std::string *utf8) override {
        for (; *name != 0; ++name)
            utf8->push_back(static_cast<char>(*name));
        return true;
    }
    bool TextFromUtf8(std::string_view utf8, std::u16string *text) override {
        text->assign(utf8.begin(), utf8.end());
        return true;
    }
};

TEST_F(MimeDatabase, ContentByTheHighestPriorityThenTheMostSpecific) {
    DatabaseAlone types(dir_);
    const std::string random = Random(600, 3);
    struct Case {
        const char *what;
        std::string bytes;
        const char *type;
        bool text;
    };
    const Case cases[] = {
        {"jpeg", "\xFF\xD8\xFF\xE0" + random, "image/jpeg", false},
        // Priority 50 over 40: both rules hold.
        {"gzip over x-tarred-one", "\x1F\x8Bxx\n[]" + random, "application/gzip", false},
        {"x-word", "\x34\x12" + random, "application/x-word", false},
        // x-tarred-one and x-one both match at 40: the kind of the other.
        {"the more specific", "ONxx\n[]" + random, "application/x-tarred-one", false},
        {"x-tarred-one only", "OFxx\n[]" + random, "application/x-tarred-one", false},
        {"text", std::string(300, 'a') + "\nend of text\n", "text/plain", true},
        {"a signature in text", "ONxx\n[] and text after\n", "application/x-tarred-one", true},
        {"random", random, "application/octet-stream", false},
    };
    for (const Case &c : cases) {
        plat::FileTypes::Content content;
        ASSERT_TRUE(types.TypeOfContent(c.bytes.data(), c.bytes.size(), &content)) << c.what;
        EXPECT_EQ(content.type, c.type) << c.what;
        EXPECT_EQ(content.text, c.text) << c.what;
        EXPECT_EQ(types.IsText(c.bytes.data(), c.bytes.size()), c.text) << c.what;
    }
}

TEST(TextTest, TellsTextAsFileDoes) {
    struct Case {
        const char *what;
        std::string bytes;
        bool text;
    };
    const Case cases[] = {
        {"ASCII", "Minutes of the meeting.\r\n\tThe budget was agreed.\n", true},
        {"UTF-8", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xE2\x82\xAC 5\n", true},
        {"Latin-1", "Caf\xE9 cr\xE8me br\xFBl\xE9\xE9\n", true},
        {"Windows-1252 quotes", "\x93quoted\x94 \x80 5\n", true},
        {"Shift JIS", "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8f\xcd\n", true},
        {"terminal and troff controls", "\x1B[1mbold\x1B[0m\b_\f\v\a\n", true},
        {"a NUL", std::string("text\0text", 9), false},
        {"DEL", "text\x7Ftext", false},
        {"a C0 control", "text\x01text", false},
        {"UTF-16LE", std::string("\xFF\xFEh\0i\0 \0\xAC\x20\n\0", 12), true},
        {"UTF-16BE", std::string("\xFE\xFF\0h\0i\0\n", 8), true},
        {"UTF-16 with a control", std::string("\xFF\xFEh\0\1\0", 6), false},
        {"UTF-16 without its mark", std::string("h\0i\0\n\0", 6), false},
        {"UTF-32LE", std::string("\xFF\xFE\0\0h\0\0\0i\0\0\0", 12), true},
        {"UTF-32BE", std::string("\0\0\xFE\xFF\0\0\0h", 8), true},
        {"nothing", "", false},
        {"random", Random(64, 5), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(plat::LooksLikeText(c.bytes.data(), c.bytes.size()), c.text) << c.what;
}

} // namespace
