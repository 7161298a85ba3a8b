// SPDX-License-Identifier: MIT
// Containers from the handheld and for it, through the binary: device paths
// restore beside their container, info tells where each one goes, -C
// gathers a card into one folder, --stored-path writes what the handheld
// reads. Every container here is built independently or held against such
// a construction.
#include "harness.h"
#include "nocturo/posix.h"
#include "nocturo/reference_container.h"

namespace clitest {
namespace {

// Builds containers with reference::Container under chosen stored paths, runs the program on them
// from a sibling folder, and compares exit status, both output streams, file bytes and folder
// listings. The fixture keeps containers in card/ and runs in work/, so a file that lands in the
// wrong place shows up in a listing. Card() and Decrypt() share data_ and pw_: a restore is right
// when it gives back data_. The last test goes the other way and holds what encrypt writes against
// the same construction.
const std::vector<std::uint8_t> kKey = reference::KeyOf("70617373776F7264"); // "password"

class Handheld : public CliTest {
  protected:
    // The base SetUp() has to come first, since it makes dir_. PasswordFile() returns the bare
    // name pw, which would be looked for in work/ once the program runs there, hence Abs().
    void SetUp() override {
        CliTest::SetUp();
        pw_ = Abs(PasswordFile("password"));
        fs::create_directory(dir_ / "card");
        fs::create_directory(dir_ / "work");
    }
    // A container at card/name holding data_ under stored.
    void Card(const std::string &name, const std::u16string &stored) {
        WriteAll(dir_ / "card" / name, reference::Container(stored, kKey, data_));
    }
    // nocturo-cli run from work/, as a user in some other folder would.
    Result FromWork(std::vector<std::string> args) {
        return RunIn(Invocation{std::move(args)}, dir_ / "work");
    }
    // Operands are relative to work/, so a container is named ../card/NAME; extra options go in
    // ahead of them.
    Result Decrypt(std::vector<std::string> operands, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"decrypt", "--password-file", pw_, "--no-open"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), operands.begin(), operands.end());
        return FromWork(args);
    }

    // Text, which no name here makes look wrong: the restore's check of what
    // the password gives is not what these tests are about.
    std::string data_ = Text(2345, 5);
    std::string pw_;
};

TEST_F(Handheld, DeviceContainerRestoresBesideItselfAndSaysWhere) {
    Card("notes.txt.noc", u"\\My Documents\\notes.txt");
    Result restored = Decrypt({"../card/notes.txt.noc"});
    ASSERT_EQ(restored.status, 0) << restored.err;
    // Made absolute from where it ran, nothing resolved, as every path here.
    EXPECT_EQ(restored.out, Abs("work/../card/notes.txt") + "\n");
    EXPECT_EQ(restored.err, "");
    EXPECT_TRUE(ReadAll(dir_ / "card" / "notes.txt") == data_) << "not byte-exact";
    EXPECT_EQ(fs::status(dir_ / "card" / "notes.txt").permissions(),
              fs::status(dir_ / "card" / "notes.txt.noc").permissions());
    EXPECT_TRUE(Listing(dir_ / "work").empty()) << "nothing where the command ran";

    // Again: the usual guard, then --force.
    Result again = Decrypt({"../card/notes.txt.noc"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("A file with this name already exists"), std::string::npos);
    Result forced = Decrypt({"../card/notes.txt.noc"}, {"--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
}

TEST_F(Handheld, InfoTellsWhereEachContainerRestores) {
    Card("a.noc", u"\\My Documents\\notes.txt");
    Card("b.noc", u"C:\\Users\\x\\report.doc");
    Card("c.noc", u"..\\..\\up.txt");
    Card("d.noc", u"\\My Documents\\");
    std::u16string native;
    ASSERT_TRUE(plat::FromUtf8(Abs("work/mine.txt"), &native));
    Card("e.noc", native);
    Card("f.noc", u"/nonexistent-nocturo-home/alice/letter.txt");
    Card("g.noc", u"\\Mes documents\\r\u00E9sum\u00E9.txt");
    Result info = FromWork({"info", "../card/a.noc", "../card/b.noc", "../card/c.noc",
                            "../card/d.noc", "../card/e.noc", "../card/f.noc", "../card/g.noc"});
    EXPECT_EQ(info.status, 0) << info.err;
    const std::string card = Abs("work/../card") + "/";
    const std::string size = " (2345 bytes)\n";
    EXPECT_EQ(info.out,
              "../card/a.noc: \\My Documents\\notes.txt -> " + card + "notes.txt (device path)" +
                  size + "../card/b.noc: C:\\Users\\x\\report.doc -> " + card +
                  "report.doc (drive path)" + size + "../card/c.noc: ..\\..\\up.txt -> " + card +
                  "up.txt (relative path)" + size +
                  "../card/d.noc: \\My Documents\\ -> no file name (device path)" + size +
                  "../card/e.noc: " + Abs("work/mine.txt") + " -> " + Abs("work/mine.txt") + size +
                  "../card/f.noc: /nonexistent-nocturo-home/alice/letter.txt -> "
                  "/nonexistent-nocturo-home/alice/letter.txt (no such folder here)" +
                  size + "../card/g.noc: \\Mes documents\\r\xC3\xA9sum\xC3\xA9.txt -> " + card +
                  "r\xC3\xA9sum\xC3\xA9.txt (device path)" + size);
}

// Both operands are tried in one run: the failure of the first does not keep the second from being
// reported.
TEST_F(Handheld, WhatCannotBeRestoredAsStoredIsRefusedWithNothingWritten) {
    Card("noname.noc", u"\\My Documents\\");
    Card("alice.noc", u"/nonexistent-nocturo-home/alice/letter.txt");
    Result result = Decrypt({"../card/noname.noc", "../card/alice.noc"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "../card/noname.noc: No file name in the stored path. Operation aborted.\n"
              "../card/alice.noc: The folder of the stored path does not exist. Operation "
              "aborted.\n"
              "../card/alice.noc: restore it elsewhere with -C DIR or -o PATH ('nocturo-cli info' "
              "shows where it would go)\n");
    EXPECT_EQ(Listing(dir_ / "card"), (std::vector<std::string>{"alice.noc", "noname.noc"}));
    EXPECT_TRUE(Listing(dir_ / "work").empty());

    // Either way out that the hint names.
    Result into = Decrypt({"../card/alice.noc"}, {"-C", "."});
    ASSERT_EQ(into.status, 0) << into.err;
    EXPECT_EQ(into.out, Abs("work/./letter.txt") + "\n");
    // -o supplies the file name that the stored path of noname.noc lacks.
    Result named = Decrypt({"../card/noname.noc"}, {"-o", "named.txt"});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_TRUE(ReadAll(dir_ / "work" / "named.txt") == data_);
}

// With -C only the last component of each stored path is used, so the missing folder in 3.noc no
// longer matters. The three names differ, so none gets in another's way, and the printed lines
// follow operand order.
TEST_F(Handheld, DirectoryGathersAWholeCardUnderTheLastComponents) {
    Card("1.noc", u"\\My Documents\\notes.txt");
    Card("2.noc", u"\\Storage Card\\Photos\\a.jpg");
    Card("3.noc", u"/nonexistent-nocturo-home/alice/letter.txt");
    fs::create_directory(dir_ / "restored");
    Result result =
        Decrypt({"../card/1.noc", "../card/2.noc", "../card/3.noc"}, {"-C", "../restored"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string restored = Abs("work/../restored/");
    EXPECT_EQ(result.out,
              restored + "notes.txt\n" + restored + "a.jpg\n" + restored + "letter.txt\n");
    for (const char *name : {"notes.txt", "a.jpg", "letter.txt"})
        EXPECT_TRUE(ReadAll(dir_ / "restored" / name) == data_) << name;
    EXPECT_EQ(Listing(dir_ / "card"), (std::vector<std::string>{"1.noc", "2.noc", "3.noc"}));

    struct Case {
        std::vector<std::string> extra;
        std::string says;
    };
    // The first case names a folder that exists, so the clash with -o is all there is to complain
    // of. The last passes an existing file where a folder is wanted.
    const Case usage[] = {
        {{"-C", "../restored", "-o", "x"}, "excludes"},
        {{"-C", "../missing"}, "-C/--directory: no such folder: ../missing"},
        {{"-C", pw_}, "no such folder"},
    };
    for (const Case &c : usage) {
        Result refused = Decrypt({"../card/1.noc"}, c.extra);
        EXPECT_EQ(refused.status, 2) << c.says;
        EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
    }
    EXPECT_TRUE(Listing(dir_ / "work").empty());
}

TEST_F(Handheld, StoredPathWritesTheContainerTheHandheldWould) {
    WriteAll(dir_ / "work" / "notes.txt", data_);
    const std::string device = "\\My Documents\\notes.txt";
    Result encrypted = FromWork({"encrypt", "--password-file", pw_, "--keep-original",
                                 "--stored-path", device, "notes.txt"});
    ASSERT_EQ(encrypted.status, 0) << encrypted.err;
    const std::u16string wide(device.begin(), device.end());
    EXPECT_TRUE(ReadAll(dir_ / "work" / "notes.txt.noc") == reference::Container(wide, kKey, data_))
        << "not the independent construction";

    // Non-ASCII, and the longest path a header may take here: 251 units.
    const std::string accented = "\\Mes documents\\\xC3\xA9t\xC3\xA9.txt";
    // A backslash, 247 letters and a key emoji, two units: 250.
    // Built by appending: GCC 12 at -O3 misreads "literal" + std::string&&.
    std::string longest(1, '\\');
    longest.append(247, 'n').append("\xF0\x9F\x94\x91");
    for (const std::string &stored : {accented, longest + "n"}) {
        fs::remove(dir_ / "work" / "notes.txt.noc");
        Result made = FromWork({"encrypt", "--password-file", pw_, "--keep-original",
                                "--stored-path", stored, "notes.txt"});
        ASSERT_EQ(made.status, 0) << made.err;
        std::u16string units;
        ASSERT_TRUE(plat::FromUtf8(stored, &units));
        EXPECT_TRUE(ReadAll(dir_ / "work" / "notes.txt.noc") ==
                    reference::Container(units, kKey, data_));
    }

    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    WriteAll(dir_ / "work" / "other.txt", "x");
    const Case usage[] = {
        {{"--stored-path", device, "notes.txt", "other.txt"}, "exactly one FILE"},
        {{"--stored-path", longest + "nn", "notes.txt"}, "longer than 251 UTF-16 characters"},
        {{"--stored-path", "\\My \xC3(Documents", "notes.txt"}, "not UTF-8"},
        {{"--stored-path", "", "notes.txt"}, "empty"},
        // Nothing to restore the file under, wherever it is restored.
        {{"--stored-path", "\\My Documents\\", "notes.txt"}, "names no file"},
        {{"--stored-path", "/tmp/", "notes.txt"}, "names no file"},
        {{"--stored-path", "C:\\x\\..", "notes.txt"}, "names no file"},
        {{"--stored-path", "C:", "notes.txt"}, "names no file"},
        {{"--stored-path", ".", "notes.txt"}, "names no file"},
    };
    fs::remove(dir_ / "work" / "notes.txt.noc");
    for (const Case &c : usage) {
        std::vector<std::string> args{"encrypt", "--password-file", pw_, "--keep-original"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result refused = FromWork(args);
        EXPECT_EQ(refused.status, 2) << c.says;
        EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
    }
    EXPECT_EQ(Listing(dir_ / "work"), (std::vector<std::string>{"notes.txt", "other.txt"}));
}

} // namespace
} // namespace clitest
