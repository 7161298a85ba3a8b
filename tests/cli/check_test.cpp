// SPDX-License-Identifier: MIT
// What a password restores, judged before anything is written: decrypt's
// refusal and --no-check, verify, and the refusal to encrypt under a
// password the code page collapses. All through the binary.
#include "harness.h"

namespace clitest {
namespace {

// Runs the decrypt, verify and encrypt commands and checks their exit status, their messages and
// what they leave in the folder. The fixture encrypts a JPEG and a text file under one password
// and removes the originals, so a test can tell from the folder whether a command restored
// anything. A second password file holds a different password for the runs that should be refused.
constexpr char kRefusal[] = "photo.jpg.noc: The password looks wrong for photo.jpg: it restores "
                            "random bytes, not a JPEG image.\n";

class Check : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        // The length 20 is given because the header contains zero bytes: without it the string
        // would end after the first four. The 9000 bytes that follow make 9020 in all.
        jpeg_ = std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0\1\1\0\0\1\0\1\0\0", 20) + Bytes(9000, 3);
        WriteAll(dir_ / "photo.jpg", jpeg_);
        WriteAll(dir_ / "notes.txt", Text(2000, 4));
        right_ = PasswordFile("right");
        WriteAll(dir_ / "wrong", "wrong\n");
        // Removing the originals leaves their names free for decrypt to restore to. A failed
        // assertion here keeps the test body from running.
        for (const char *file : {"photo.jpg", "notes.txt"})
            ASSERT_EQ(Run({"encrypt", "--password-file", right_, "--remove-original", file}).status,
                      0);
    }
    std::string jpeg_;
    std::string right_;
};

TEST_F(Check, DecryptRefusesWhatLooksWrongUnlessTold) {
    Result refused =
        Run({"decrypt", "--password-file", "wrong", "--no-open", "photo.jpg.noc", "notes.txt.noc"});
    EXPECT_EQ(refused.status, 1);
    // sizeof counts the closing zero, hence the - 1. Only the start is compared, because the
    // message for the second operand follows in the same stream.
    EXPECT_EQ(refused.err.substr(0, sizeof kRefusal - 1), kRefusal);
    EXPECT_NE(refused.err.find("notes.txt.noc: The password looks wrong for notes.txt: it "
                               "restores random bytes, not a plain text document."),
              std::string::npos)
        << "every operand is judged: " << refused.err;
    EXPECT_EQ(refused.out, "");
    // Neither original name is listed, so the refusal came without leaving a file behind.
    EXPECT_EQ(Listing(dir_),
              (std::vector<std::string>{"notes.txt.noc", "photo.jpg.noc", "pw", "wrong"}));

    Result forced =
        Run({"decrypt", "--password-file", "wrong", "--no-check", "--no-open", "photo.jpg.noc"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    // The password is still the wrong one, so the contents cannot be expected to match; only the
    // length is, at 9020 bytes.
    EXPECT_EQ(ReadAll(dir_ / "photo.jpg").size(), jpeg_.size());
    // The forced file has to go, because decrypt without -f does not write over an existing name.
    fs::remove(dir_ / "photo.jpg");

    Result right = Run({"decrypt", "--password-file", right_, "--no-open", "photo.jpg.noc"});
    EXPECT_EQ(right.status, 0) << right.err;
    EXPECT_EQ(right.err, "");
    EXPECT_TRUE(ReadAll(dir_ / "photo.jpg") == jpeg_);
}

TEST_F(Check, VerifyTellsEachAndWritesNothing) {
    WriteAll(dir_ / "other.zz9", Text(500, 5));
    ASSERT_EQ(Run({"encrypt", "--password-file", right_, "--remove-original", "other.zz9"}).status,
              0);
    const std::vector<std::string> before = Listing(dir_);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {{"verify", "--password-file", right_, "photo.jpg.noc", "notes.txt.noc"},
         0,
         "photo.jpg.noc: looks right (a JPEG image)\n"
         "notes.txt.noc: looks right (a plain text document)\n"},
        {{"verify", "--password-file", "wrong", "photo.jpg.noc"},
         1,
         "photo.jpg.noc: looks wrong: it restores random bytes, not a JPEG image\n"},
        // Nothing wrong, but not all told: neither 0 nor a wrong password's 1.
        {{"verify", "--password-file", right_, "photo.jpg.noc", "other.zz9.noc"},
         3,
         "photo.jpg.noc: looks right (a JPEG image)\n"
         "other.zz9.noc: cannot tell: its name says nothing of its type\n"},
        {{"verify", "--password-file", "wrong", "other.zz9.noc", "photo.jpg.noc"},
         1,
         "other.zz9.noc: cannot tell: its name says nothing of its type\n"
         "photo.jpg.noc: looks wrong: it restores random bytes, not a JPEG image\n"},
        {{"verify", "--password-file", right_, "-q", "photo.jpg.noc"}, 0, ""},
    };
    for (const Case &c : cases) {
        const Result result = Run(c.args);
        EXPECT_EQ(result.status, c.status) << c.out << result.err;
        EXPECT_EQ(result.out, c.out);
    }
    const Result missing = Run({"verify", "--password-file", right_, "gone.noc", "other.zz9.noc"});
    EXPECT_EQ(missing.status, 1) << "a failure outweighs what cannot be told";
    EXPECT_EQ(missing.err, "gone.noc: Unable to open input file: No such file or directory\n");
    EXPECT_EQ(Listing(dir_), before) << "verify writes nothing";
}

// A line of text is enough to tell a wrong password by; fewer bytes are not.
TEST_F(Check, ShortTextsAreToldFromALineOn) {
    WriteAll(dir_ / "todo.txt", "Call Ana at 9");
    WriteAll(dir_ / "hi.txt", "Hello.\n");
    for (const char *file : {"todo.txt", "hi.txt"})
        ASSERT_EQ(Run({"encrypt", "--password-file", right_, "--remove-original", file}).status, 0);

    Result refused = Run({"decrypt", "--password-file", "wrong", "--no-open", "todo.txt.noc"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "todo.txt.noc: The password looks wrong for todo.txt: it restores "
                           "random bytes, not a plain text document.\n");
    EXPECT_FALSE(fs::exists(dir_ / "todo.txt"));

    struct Case {
        const char *password;
        const char *container;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {"wrong", "todo.txt.noc", 1,
         "todo.txt.noc: looks wrong: it restores random bytes, not a plain text document\n"},
        {right_.c_str(), "todo.txt.noc", 0, "todo.txt.noc: looks right (a plain text document)\n"},
        {right_.c_str(), "hi.txt.noc", 3,
         "hi.txt.noc: cannot tell whether it is a plain text document\n"},
        {"wrong", "hi.txt.noc", 3, "hi.txt.noc: cannot tell whether it is a plain text document\n"},
    };
    for (const Case &c : cases) {
        const Result result = Run({"verify", "--password-file", c.password, c.container});
        EXPECT_EQ(result.status, c.status) << c.password << " " << c.container << result.err;
        EXPECT_EQ(result.out, c.out);
    }

    Result right = Run({"decrypt", "--password-file", right_, "--no-open", "todo.txt.noc"});
    EXPECT_EQ(right.status, 0) << right.err;
    EXPECT_EQ(ReadAll(dir_ / "todo.txt"), "Call Ana at 9");
}

TEST_F(Check, NoContainerUnderAPasswordTheCodePageCollapses) {
    WriteAll(dir_ / "a.txt", Text(100, 6));
    // "секрет": six characters Windows-1252 does not have.
    const std::string pw = PasswordFile("\xD1\x81\xD0\xB5\xD0\xBA\xD1\x80\xD0\xB5\xD1\x82");
    Result refused = Run({"encrypt", "--password-file", pw, "--keep-original", "a.txt"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("the password has characters that code page 1252 cannot "
                               "represent"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(dir_ / "a.txt.noc"));

    // Code page 1251 has all six letters, so the same password file now works. The input is still
    // there because the refused run left it alone.
    Result accepted =
        Run({"encrypt", "--password-file", pw, "--codepage", "1251", "--keep-original", "a.txt"});
    EXPECT_EQ(accepted.status, 0) << accepted.err;
    EXPECT_TRUE(fs::exists(dir_ / "a.txt.noc"));

    // Status 2 sets a bad option apart from a failed operand, which gives 1, as an a.txt.noc
    // already in place would.
    Result unknown = Run({"encrypt", "--password-file", pw, "--codepage", "65001", "a.txt"});
    EXPECT_EQ(unknown.status, 2) << "no such ANSI code page";
}

} // namespace
} // namespace clitest
