// SPDX-License-Identifier: MIT
// Many operands at once: any number of workers gives what one gives, byte
// for byte and line for line; and -r, which turns a folder into the files
// below it.
#include <algorithm>
#include <map>
#include <sys/stat.h>

#include "harness.h"

namespace clitest {
namespace {

// Every file below folder by its path from there, with its bytes.
std::map<std::string, std::string> Tree(const fs::path &folder) {
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_symlink())
            files[fs::relative(entry.path(), folder).string()] =
                "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = ReadAll(entry.path());
    }
    return files;
}

std::vector<std::string> Names(const std::map<std::string, std::string> &tree) {
    std::vector<std::string> names;
    for (const auto &[name, bytes] : tree)
        names.push_back(name);
    return names;
}

// Test file i's name: "f" and its number. Appended, not prefixed: GCC 12 at
// -O3 misreads "f" + std::string as an overlapping copy (a false -Wrestrict).
template <class Number> std::string FileName(Number i) {
    std::string name = "f";
    name += std::to_string(i);
    return name;
}

class Batch : public CliTest {
  protected:
    fs::path Work() const { return dir_ / "work"; }

    // The same inputs before every run: files around the job's piece size
    // and past a ring buffer, and operands that fail in three ways.
    void Populate() {
        fs::remove_all(Work());
        fs::create_directories(Work());
        const std::size_t sizes[] = {0,         5,        1024,       65535,
                                     64 * 1024, 65537,    300001,     (1u << 20) + 3,
                                     17,        4096 * 3, 200 * 1024, 9};
        for (std::size_t i = 0; i < std::size(sizes); ++i)
            WriteAll(Work() / FileName(i), Bytes(sizes[i], 40 + static_cast<std::uint32_t>(i)));
        WriteAll(Work() / "taken", "mine");
        WriteAll(Work() / "taken.noc", "somebody's");
    }

    std::vector<std::string> Operands() const {
        std::vector<std::string> operands;
        for (int i = 0; i < 12; ++i) {
            operands.push_back(FileName(i));
            if (i == 3)
                operands.push_back("missing");
            if (i == 7)
                operands.push_back("taken");
            if (i == 9)
                operands.push_back(FileName(8)); // again: gone by then
        }
        return operands;
    }

    Result RunWith(std::vector<std::string> args, const std::vector<std::string> &operands) {
        args.insert(args.end(), operands.begin(), operands.end());
        Invocation invocation{args};
        return RunIn(invocation, Work());
    }
};

TEST_F(Batch, AnyNumberOfWorkersGivesWhatOneGives) {
    const std::string pw = PasswordFile("batch password");
    const std::string pwPath = (dir_ / pw).string();
    struct Outcome {
        Result encrypted, restored;
        std::map<std::string, std::string> afterEncrypt, afterRestore;
    };
    auto runWith = [&](const std::string &jobs) {
        Outcome outcome;
        Populate();
        outcome.encrypted = RunWith(
            {"encrypt", "--password-file", pwPath, "--remove-original", "-j", jobs}, Operands());
        outcome.afterEncrypt = Tree(Work());
        // Restoring: one container is no container, one finds its file back,
        // and one restores to the name the container before it writes.
        WriteAll(Work() / "junk.noc", "xyz");
        WriteAll(Work() / "f5", "back already");
        fs::copy_file(Work() / "f6.noc", Work() / "twin.noc");
        std::vector<std::string> containers;
        for (int i = 0; i < 12; ++i) {
            containers.push_back(FileName(i) + ".noc");
            if (i == 2)
                containers.push_back("junk.noc");
            if (i == 6)
                containers.push_back("twin.noc");
        }
        outcome.restored =
            RunWith({"decrypt", "--password-file", pwPath, "--no-open", "-j", jobs}, containers);
        outcome.afterRestore = Tree(Work());
        return outcome;
    };

    const Outcome one = runWith("1");
    // One operand failing does not stop the others, and the run says so.
    EXPECT_EQ(one.encrypted.status, 1);
    EXPECT_EQ(one.encrypted.err,
              "missing: Unable to open input file: No such file or directory\n"
              "taken: A file with this name already exists: " +
                  (Work() / "taken.noc").string() +
                  ". Chose another name or confirm its destruction. -f (--force) replaces it.\n"
                  "taken: Operation aborted\n"
                  "f8: Unable to open input file: No such file or directory\n");
    EXPECT_EQ(one.afterEncrypt.count("f11.noc"), 1u);
    EXPECT_EQ(one.afterEncrypt.count("f0"), 0u) << "removed once encrypted";
    EXPECT_EQ(one.afterEncrypt.at("taken.noc"), "somebody's");
    EXPECT_EQ(one.restored.status, 1);
    std::string restoredPaths;
    for (int i = 0; i < 12; ++i) {
        if (i != 5)
            restoredPaths += (Work() / FileName(i)).string() + "\n";
    }
    EXPECT_EQ(one.restored.out, restoredPaths);
    EXPECT_NE(one.restored.err.find("junk.noc: "), std::string::npos) << one.restored.err;
    EXPECT_NE(one.restored.err.find("twin.noc: A file with this name already exists: "),
              std::string::npos)
        << one.restored.err;
    EXPECT_TRUE(one.afterRestore.at("f7") == Bytes((1u << 20) + 3, 47)) << "restored";

    for (const char *jobs : {"2", "3", "8", "40"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const Outcome many = runWith(jobs);
        EXPECT_EQ(many.encrypted.status, one.encrypted.status);
        EXPECT_EQ(many.encrypted.err, one.encrypted.err);
        EXPECT_TRUE(many.afterEncrypt == one.afterEncrypt) << "containers differ";
        EXPECT_EQ(many.restored.status, one.restored.status);
        EXPECT_EQ(many.restored.out, one.restored.out);
        EXPECT_EQ(many.restored.err, one.restored.err);
        EXPECT_TRUE(many.afterRestore == one.afterRestore) << "restored files differ";
    }
}

// With -f no job takes turns to open its input; where operands share a name
// they must still meet as one after the other. Each group has a container
// name that an earlier operand reads and a later one writes, one that an
// earlier operand writes over and a later one reads, a file named twice
// whose first job removes it, and a file whose container cannot be made (a
// folder has its name). Many groups, so that a job let through too early
// would show in some of them, and more failures than workers, each of which
// must leave its place to the others.
TEST_F(Batch, ForcedRunsMeetOnSharedNamesAsOneAfterTheOther) {
    const std::string pw = PasswordFile("forced password");
    const std::string pwPath = (dir_ / pw).string();
    constexpr int kGroups = 24;
    auto group = [](const char *stem, int k) {
        std::string name = stem;
        name += std::to_string(k);
        return name;
    };
    std::vector<std::string> operands;
    std::string expectedErr;
    for (int k = 0; k < kGroups; ++k) {
        operands.push_back(group("a", k) + ".noc"); // read, then written by the next
        operands.push_back(group("a", k));
        operands.push_back(group("b", k)); // would write over what the next is to read
        operands.push_back(group("b", k) + ".noc");
        operands.push_back(group("c", k));
        operands.push_back(group("c", k)); // removed by the one before
        operands.push_back(group("d", k));
        const std::string b = (Work() / group("b", k)).string();
        expectedErr += group("b", k) + ": Unable to open output file: It would replace " + b +
                       ".noc, an operand this run has yet to read.\n";
        expectedErr += group("b", k) +
                       ".noc: Unable to open input file: It is the output name of " + b +
                       ", an operand before it\n";
        expectedErr += group("c", k) + ": Unable to open input file: No such file or directory\n";
        expectedErr += group("d", k) + ": Unable to open output file: File exists.\n";
        expectedErr += group("d", k) + ": " + (Work() / group("d", k)).string() +
                       ".noc exists; -f replaces only a regular file that may be written and "
                       "that no other job has open\n";
    }
    auto runWith = [&](const std::string &jobs) {
        fs::remove_all(Work());
        fs::create_directories(Work());
        for (int k = 0; k < kGroups; ++k) {
            const auto variant = static_cast<std::uint32_t>(k);
            WriteAll(Work() / (group("a", k) + ".noc"), Bytes(3000 + variant, variant));
            WriteAll(Work() / group("a", k), Bytes(5000, variant + 100));
            WriteAll(Work() / group("b", k), Bytes(70000 + variant, variant + 200));
            WriteAll(Work() / (group("b", k) + ".noc"),
                     "somebody's, kept though -f allows replacing");
            WriteAll(Work() / group("c", k), Bytes(100, variant + 300));
            WriteAll(Work() / group("d", k), "stays");
            fs::create_directory(Work() / (group("d", k) + ".noc"));
        }
        Result result =
            RunWith({"encrypt", "--password-file", pwPath, "--remove-original", "-f", "-j", jobs},
                    operands);
        std::map<std::string, std::string> tree = Tree(Work());
        tree.erase(".out"); // the harness's own
        tree.erase(".err");
        return std::make_pair(result, tree);
    };

    const auto [one, oneTree] = runWith("1");
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(one.err, expectedErr);
    std::vector<std::string> expectedNames;
    for (int k = 0; k < kGroups; ++k) {
        expectedNames.push_back(group("a", k) + ".noc");
        expectedNames.push_back(group("a", k) + ".noc.noc");
        expectedNames.push_back(group("b", k));
        expectedNames.push_back(group("b", k) + ".noc");
        expectedNames.push_back(group("c", k) + ".noc");
        expectedNames.push_back(group("d", k));
    }
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(Names(oneTree), expectedNames);

    // What one worker left is what the order of the operands asks for: a's
    // first container holds the file it replaced, its second the file named
    // after it; b and its container are as they were.
    const fs::path restoring = dir_ / "restoring";
    auto restore = [&](const std::string &container) {
        fs::remove_all(restoring);
        fs::create_directories(restoring);
        WriteAll(restoring / "in.noc", container);
        const Result restored = RunIn(Invocation{{"decrypt", "--password-file", pwPath, "--no-open",
                                                  "--no-check", "-o", "out", "in.noc"}},
                                      restoring);
        EXPECT_EQ(restored.status, 0) << restored.err;
        return ReadAll(restoring / "out");
    };
    EXPECT_TRUE(restore(oneTree.at("a3.noc.noc")) == Bytes(3003, 3));
    EXPECT_TRUE(restore(oneTree.at("a3.noc")) == Bytes(5000, 103));
    EXPECT_TRUE(oneTree.at("b3") == Bytes(70003, 203));
    EXPECT_EQ(oneTree.at("b3.noc"), "somebody's, kept though -f allows replacing");

    for (const char *jobs : {"2", "8", "40"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const auto [many, manyTree] = runWith(jobs);
        EXPECT_EQ(many.status, one.status);
        EXPECT_EQ(many.err, one.err);
        EXPECT_EQ(Names(manyTree), Names(oneTree));
        EXPECT_TRUE(manyTree == oneTree) << "containers differ";
    }
}

TEST_F(Batch, RecursiveTakesTheRegularFilesBelowAFolderInAStableOrder) {
    const std::string pw = PasswordFile("tree password");
    const fs::path tree = dir_ / "tree";
    fs::create_directories(tree / "empty");
    fs::create_directories(tree / "c" / "deeper");
    fs::create_directories(tree / "z");
    WriteAll(tree / "a.txt", "alpha");
    WriteAll(tree / "c" / "d.bin", Bytes(70000, 3));
    WriteAll(tree / "c" / "old.noc", "an earlier container");
    WriteAll(tree / "c" / "deeper" / "e", "epsilon");
    WriteAll(tree / "z" / "y.txt", "");
    WriteAll(dir_ / "outside.txt", "not below the folder");
    fs::create_symlink("../a.txt", tree / "c" / "link-to-file");
    fs::create_symlink("../outside.txt", tree / "c" / "link.noc");
    fs::create_directory_symlink("c", tree / "link-to-folder");
    const auto before = Tree(tree);

    Result encrypted =
        Run({"encrypt", "--password-file", pw, "--keep-original", "-j", "3", "-r", "tree"});
    EXPECT_EQ(encrypted.status, 0) << encrypted.err;
    // The links left out are said once, whatever their number.
    EXPECT_EQ(encrypted.err, "nocturo-cli: left out 3 symbolic links, which -r does not follow; "
                             "the first: tree/c/link-to-file\n");
    // Only the regular files, each once; links and what they lead to alone.
    std::vector<std::string> expected = Names(before);
    for (const char *made :
         {"a.txt.noc", "c/d.bin.noc", "c/old.noc.noc", "c/deeper/e.noc", "z/y.txt.noc"})
        expected.emplace_back(made);
    std::sort(expected.begin(), expected.end());
    const auto after = Tree(tree);
    EXPECT_EQ(Names(after), expected);
    for (const auto &[name, bytes] : before)
        EXPECT_EQ(after.at(name), bytes) << name << " changed";

    // Restoring finds every container below, and only those; what each
    // restores to is in its header, and the order of the lines is the
    // order of the names, folder by folder.
    for (const char *original : {"a.txt", "c/d.bin", "c/old.noc", "c/deeper/e", "z/y.txt"})
        fs::remove(tree / original);
    Result restored = Run({"decrypt", "--password-file", pw, "--no-open", "-j", "4", "-r", "tree"});
    EXPECT_EQ(restored.status, 0) << restored.err;
    // Only those a restore would have taken: a link to a folder, or by name.
    EXPECT_EQ(restored.err, "nocturo-cli: left out 2 symbolic links, which -r does not follow; "
                            "the first: tree/c/link.noc\n");
    Result quiet = Run({"decrypt", "--password-file", pw, "--no-open", "-q", "-f", "-r", "tree"});
    EXPECT_EQ(quiet.err, "tree/c/old.noc: Invalid encrypted file. Operation aborted.\n");
    EXPECT_EQ(restored.out, (tree / "a.txt").string() + "\n" + (tree / "c/d.bin").string() + "\n" +
                                (tree / "c/deeper/e").string() + "\n" +
                                (tree / "c/old.noc").string() + "\n" + (tree / "z/y.txt").string() +
                                "\n");
    EXPECT_TRUE(ReadAll(tree / "c" / "d.bin") == Bytes(70000, 3)) << "restored";
    EXPECT_EQ(ReadAll(tree / "c" / "old.noc"), "an earlier container");
    EXPECT_EQ(ReadAll(dir_ / "outside.txt"), "not below the folder");

    // One link alone is named as such.
    Result one = Run({"info", "-r", "tree/c"});
    EXPECT_EQ(one.err,
              "nocturo-cli: left out a symbolic link, which -r does not follow: tree/c/link.noc\n"
              "tree/c/old.noc: Invalid encrypted file\n");

    // Without -r a folder is no file to encrypt.
    Result plain = Run({"encrypt", "--password-file", pw, "--keep-original", "tree"});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.err, "tree: Unable to open input file: Is a directory\n");
}

// A tree restored into -C keeps its folders: two files of one name in two
// folders no longer meet. Each folder is made as its first file is about
// to be, with the bits of the folder it mirrors; info and verify walk the
// same tree.
TEST_F(Batch, RecursiveIntoAFolderKeepsTheTree) {
    const std::string pw = PasswordFile("tree password");
    const fs::path card = dir_ / "card";
    for (const char *folder : {"a", "b/c", "d", "e"})
        fs::create_directories(card / folder);
    WriteAll(card / "a" / "readme.txt", Text(300, 1));
    WriteAll(card / "b" / "readme.txt", Text(300, 2));
    WriteAll(card / "b" / "c" / "notes.txt", Text(300, 3));
    WriteAll(card / "top.txt", Text(300, 4));
    // Random bytes under a name that says JPEG: refused as a wrong password.
    WriteAll(card / "e" / "photo.jpg", Bytes(5000, 5));
    ASSERT_EQ(Run({"encrypt", "--password-file", pw, "--remove-original", "-r", "card"}).status, 0);
    WriteAll(dir_ / "x.txt", Text(300, 6));
    ASSERT_EQ(Run({"encrypt", "--password-file", pw, "--stored-path", "\\My Documents\\x.txt", "-o",
                   "card/d/x.txt.noc", "--keep-original", "x.txt"})
                  .status,
              0);
    fs::permissions(card / "b", fs::perms(0750));
    fs::permissions(card / "b" / "c", fs::perms(0700));
    fs::create_directory(dir_ / "out");
    const mode_t saved = ::umask(022);
    Result restored =
        Run({"decrypt", "--password-file", pw, "--no-open", "-j", "3", "-r", "-C", "out", "card"});
    ::umask(saved);
    EXPECT_EQ(restored.status, 1);
    EXPECT_EQ(restored.err, "card/e/photo.jpg.noc: The password looks wrong for photo.jpg: it "
                            "restores random bytes, not a JPEG image.\n");
    const std::string out = Abs("out") + "/";
    EXPECT_EQ(restored.out, out + "a/readme.txt\n" + out + "b/c/notes.txt\n" + out +
                                "b/readme.txt\n" + out + "d/x.txt\n" + out + "top.txt\n");
    EXPECT_EQ(Names(Tree(dir_ / "out")),
              (std::vector<std::string>{"a/readme.txt", "b/c/notes.txt", "b/readme.txt", "d/x.txt",
                                        "top.txt"}));
    EXPECT_TRUE(ReadAll(dir_ / "out" / "b" / "readme.txt") == Text(300, 2));
    EXPECT_TRUE(ReadAll(dir_ / "out" / "d" / "x.txt") == Text(300, 6)) << "a device path too";
    EXPECT_FALSE(fs::exists(dir_ / "out" / "e")) << "made for a refused container";
    EXPECT_EQ(fs::status(dir_ / "out" / "b").permissions(), fs::perms(0750));
    EXPECT_EQ(fs::status(dir_ / "out" / "b" / "c").permissions(), fs::perms(0700));
    EXPECT_EQ(fs::status(dir_ / "out" / "a").permissions(), fs::perms(0755) & ~fs::perms(022));

    // A file where a folder is to go fails the containers below it alone.
    fs::remove_all(dir_ / "out");
    fs::create_directory(dir_ / "out");
    WriteAll(dir_ / "out" / "b", "in the way");
    Result blocked = Run(
        {"decrypt", "--password-file", pw, "--no-open", "--no-check", "-r", "-C", "out", "card"});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.err, "card/b/c/notes.txt.noc: Unable to open output file: File exists.\n"
                           "card/b/readme.txt.noc: Unable to open output file: File exists.\n");
    EXPECT_EQ(Names(Tree(dir_ / "out")),
              (std::vector<std::string>{"a/readme.txt", "b", "d/x.txt", "e/photo.jpg", "top.txt"}));

    // Two trees into one folder meet as their names do.
    Result twice =
        Run({"decrypt", "--password-file", pw, "--no-open", "-r", "-C", "out", "card/a", "card/b"});
    EXPECT_EQ(twice.status, 1);
    EXPECT_EQ(twice.err, "card/b/readme.txt.noc: A file with this name already exists: " +
                             Abs("out/readme.txt") +
                             ". Chose another name or confirm its destruction. -f (--force) "
                             "replaces it.\ncard/b/readme.txt.noc: Operation aborted\n");
    EXPECT_TRUE(ReadAll(dir_ / "out" / "readme.txt") == Text(300, 1));
    EXPECT_TRUE(ReadAll(dir_ / "out" / "c" / "notes.txt") == Text(300, 3));

    Result info = Run({"info", "-r", "card"});
    EXPECT_EQ(info.status, 0) << info.err;
    const std::string a = Abs("card/a/readme.txt");
    EXPECT_EQ(info.out.substr(0, info.out.find('\n')),
              "card/a/readme.txt.noc: " + a + " -> " + a + " (300 bytes)");
    EXPECT_EQ(std::count(info.out.begin(), info.out.end(), '\n'), 6) << info.out;
    Result verify = Run({"verify", "-r", "--password-file", pw, "card/b", "card/e"});
    EXPECT_EQ(verify.status, 1);
    EXPECT_EQ(verify.out, "card/b/c/notes.txt.noc: looks right (a plain text document)\n"
                          "card/b/readme.txt.noc: looks right (a plain text document)\n"
                          "card/e/photo.jpg.noc: looks wrong: it restores random bytes, not a "
                          "JPEG image\n");
}

} // namespace
} // namespace clitest
