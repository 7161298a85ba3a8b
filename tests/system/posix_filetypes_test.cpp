// SPDX-License-Identifier: MIT
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unistd.h>

#include "nocturo/posix.h"

namespace {

namespace fs = std::filesystem;

void Put(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A small database of the shared-mime-info layout, so the lookups are tested
// against rules the test states rather than the machine's release.
class MimeDatabase : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("nocturo-mime-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "image");
        Put(dir_ / "globs2", "# generated\n"
                             "50:image/jpeg:*.jpg\n"
                             "50:image/jpeg:*.jpeg\n"
                             "50:application/gzip:*.gz\n"
                             "50:application/x-compressed-tar:*.tar.gz\n"
                             "50:text/x-readme:readme*\n"
                             "10:application/x-troff-man:*.[1-9]\n"
                             "50:text/x-csrc:*.c\n"
                             "50:text/x-c++src:*.C:cs\n"
                             "50:application/x-one:*.same\n"
                             "50:application/x-two:*.same\n");
        Put(dir_ / "aliases", "image/pjpeg image/jpeg\napplication/x-gzip application/gzip\n");
        Put(dir_ / "subclasses", "application/x-compressed-tar application/gzip\n"
                                 "text/x-csrc text/plain\n"
                                 "application/x-troff-man text/troff\n");
        // A section whose value holds a newline and a bracket, as binary
        // values may.
        // jpeg: one rule; gzip: a mask; x-one: a value holding a newline
        // and brackets, searched over a range, with a nested rule that must
        // match too; x-word: a 16-bit word, stored big-endian.
        static constexpr char kMagic[] = "MIME-Magic\0\n[50:image/jpeg]\n>0=\0\3\xFF\xD8\xFF\n"
                                         "[50:application/gzip]\n>0=\0\2\x1F\x8B&\xFF\xF0\n"
                                         "[40:application/x-one]\n>4=\0\3\n[]+8\n"
                                         "1>0=\0\2ON\n"
                                         "[40:application/x-word]\n>0=\0\2\x12\x34~2\n";
        Put(dir_ / "magic", std::string(kMagic, sizeof kMagic - 1));
        Put(dir_ / "image" / "jpeg.xml",
            "<?xml version=\"1.0\"?>\n<mime-type type=\"image/jpeg\">\n"
            "  <comment>JPEG image</comment>\n"
            "  <comment xml:lang=\"de\">JPEG-Bild</comment>\n"
            "</mime-type>\n");
        types_ = plat::posix::FileTypesFrom({(dir_ / "none").string(), dir_.string()});
    }
    void TearDown() override { fs::remove_all(dir_); }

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
        {u"backup.tar.gz", {"application/x-compressed-tar"}},
        {u"notes.gz", {"application/gzip"}},
        {u"README.md", {"text/x-readme"}},
        {u"ls.1", {"application/x-troff-man"}},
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
        std::string name;
        EXPECT_TRUE(plat::posix::ToUtf8(c.name, &name));
        EXPECT_EQ(found, c.types) << name;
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

// libmagic itself, on bytes whose type nobody disputes.
TEST(SystemFileTypes, ContentByLibmagic) {
    plat::FileTypes &types = plat::posix::SystemFileTypes();
    std::string random(4096, '\0');
    std::mt19937 generator(15);
    for (char &c : random)
        c = static_cast<char>(generator() & 0xFF);
    struct Case {
        const char *what;
        std::string bytes;
        std::string type;
        bool text;
    };
    const Case cases[] = {
        {"PNG",
         std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 29) +
             random.substr(0, 200),
         "image/png", false},
        {"gzip", std::string("\x1F\x8B\x08\0\0\0\0\0\0\x03", 10) + random.substr(0, 200),
         "application/gzip", false},
        {"text", std::string(300, 'a') + "\nend of text\n", "text/plain", true},
        {"random", random, "application/octet-stream", false},
    };
    for (const Case &c : cases) {
        plat::FileTypes::Content content;
        ASSERT_TRUE(types.TypeOfContent(c.bytes.data(), c.bytes.size(), &content)) << c.what;
        EXPECT_EQ(content.type, c.type) << c.what;
        EXPECT_EQ(content.text, c.text) << c.what;
        EXPECT_EQ(types.IsText(c.bytes.data(), c.bytes.size()), c.text) << c.what;
    }
    // The machine's own database knows the usual names.
    EXPECT_EQ(types.TypesOfName(u"holiday.JPG"), std::vector<std::string>{"image/jpeg"});
    EXPECT_EQ(types.Describe("image/jpeg"), u"JPEG image");
}

} // namespace
