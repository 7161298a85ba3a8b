// SPDX-License-Identifier: MIT
// What a run may replace: never an operand it has yet to read, and with -f
// only what lies beside its operand or where the user pointed; a stored
// path that leads elsewhere needs a consent of its own.
#include "harness.h"
#include "nocturo/reference_container.h"

namespace clitest {
namespace {

const std::vector<std::uint8_t> kKey = reference::KeyOf("70617373776F7264"); // "password"

class Replace : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        pw_ = PasswordFile("password");
    }
    // A container holding text under stored, at name.
    void Container(const fs::path &name, const std::string &stored) {
        std::u16string wide(stored.begin(), stored.end());
        WriteAll(name, reference::Container(wide, kKey, data_));
    }

    const std::string data_ = Text(3000, 7);
    const std::string handheld_ = "a container from the handheld";
    std::string pw_;
};

// One after the other, the first job would replace the second operand before
// it is read: neither runs, each says why, and both files stay as they were,
// however many workers.
TEST_F(Replace, AnOutputThatIsALaterOperandRefusesBoth) {
    WriteAll(dir_ / "a", "plain");
    WriteAll(dir_ / "a.noc", handheld_);
    fs::create_directory(dir_ / "d");
    WriteAll(dir_ / "d" / "report", "plain");
    WriteAll(dir_ / "d" / "report.noc", handheld_);
    struct Case {
        std::vector<std::string> operands, extra;
        std::string first, second; // the operands as named, and as made absolute
    };
    const Case cases[] = {
        {{"a", "a.noc"}, {}, "a", "a.noc"},
        {{"d"}, {"-r"}, "d/report", "d/report.noc"},
    };
    for (const Case &c : cases) {
        for (const char *jobs : {"1", "4"}) {
            SCOPED_TRACE(c.first + " -j " + jobs);
            WriteAll(dir_ / "d" / "other", "another file");
            fs::remove(dir_ / "d" / "other.noc");
            std::vector<std::string> args{
                "encrypt", "--password-file", pw_, "-f", "--remove-original", "-j", jobs};
            args.insert(args.end(), c.extra.begin(), c.extra.end());
            args.insert(args.end(), c.operands.begin(), c.operands.end());
            const Result run = Run(args);
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find(c.first + ": Unable to open output file: It would replace " +
                                   Abs(c.second) + ", an operand this run has yet to read.\n"),
                      std::string::npos)
                << run.err;
            EXPECT_NE(run.err.find(c.second +
                                   ": Unable to open input file: It is the output "
                                   "name of " +
                                   Abs(c.first) + ", an operand before it\n"),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(ReadAll(dir_ / c.first), "plain");
            EXPECT_EQ(ReadAll(dir_ / c.second), handheld_);
            EXPECT_FALSE(fs::exists(dir_ / (c.second + ".noc")));
            if (!c.extra.empty()) {
                // What clashes with nothing still runs.
                EXPECT_FALSE(fs::exists(dir_ / "d" / "other"));
                EXPECT_TRUE(fs::exists(dir_ / "d" / "other.noc"));
            }
        }
    }
}

TEST_F(Replace, ARestoreOverALaterOperandRefusesBoth) {
    // x.noc restores beside itself as y.noc, which is the next operand.
    Container(dir_ / "x.noc", "\\My Documents\\y.noc");
    WriteAll(dir_ / "y.noc", handheld_);
    const Result run =
        Run({"decrypt", "--password-file", pw_, "-f", "--no-open", "x.noc", "y.noc"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("x.noc: Unable to open output file: It would replace " + Abs("y.noc") +
                           ", an operand this run has yet to read."),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadAll(dir_ / "y.noc"), handheld_);
}

// -f reaches what the user could see named: beside the container, or under
// -o or -C. Where a stored absolute path leads elsewhere, only
// --replace-stored-path does, and the line names the file and says so.
TEST_F(Replace, ForceReplacesOnlyWhereTheUserPointed) {
    fs::create_directory(dir_ / "card");
    fs::create_directory(dir_ / "home");
    fs::create_directory(dir_ / "into");
    const std::string elsewhere = Abs("home/.bashrc");
    Container(dir_ / "card" / "far.noc", elsewhere);
    Container(dir_ / "card" / "near.noc", Abs("card/near"));
    struct Case {
        const char *what;
        const char *container;
        std::vector<std::string> extra;
        std::string existing; // relative to the folder
        bool replaced;
    };
    const Case cases[] = {
        {"a stored path elsewhere, -f", "card/far.noc", {"-f"}, "home/.bashrc", false},
        {"a stored path elsewhere, --replace-stored-path",
         "card/far.noc",
         {"--replace-stored-path"},
         "home/.bashrc",
         true},
        {"a stored path beside the container, -f", "card/near.noc", {"-f"}, "card/near", true},
        {"-C, -f", "card/far.noc", {"-f", "-C", "into"}, "into/.bashrc", true},
        {"-o, -f", "card/far.noc", {"-f", "-o", "into/chosen"}, "into/chosen", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(dir_ / c.existing, "the user's own file");
        std::vector<std::string> args{"decrypt", "--password-file", pw_, "--no-open"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.push_back(c.container);
        const Result run = Run(args);
        EXPECT_EQ(run.status, c.replaced ? 0 : 1) << run.err;
        EXPECT_EQ(ReadAll(dir_ / c.existing) == data_, c.replaced);
        if (!c.replaced) {
            EXPECT_EQ(run.err, std::string(c.container) +
                                   ": A file with this name already exists: " + elsewhere +
                                   ". Chose another name or confirm its destruction. It is where "
                                   "the container's stored path leads, outside its folder. "
                                   "--replace-stored-path replaces it.\n" +
                                   c.container + ": Operation aborted\n");
        }
        fs::remove(dir_ / c.existing);
    }
}

} // namespace
} // namespace clitest
