// SPDX-License-Identifier: MIT
// Where the job restores a container's file and what it records when
// encrypting for another machine: containers built independently, the job's
// questions through the scripted Ui.
#include "job_fixture.h"
#include "nocturo/reference_container.h"

namespace jobtest {
namespace {

const std::u16string kNoFileName = u"No file name in the stored path. Operation aborted.";
const std::u16string kFolderMissing =
    u"The folder of the stored path does not exist. Operation aborted.";
const std::u16string kAborted = u"Operation aborted";
// The same eight bytes that Run gets as the text password, so a container built here opens in the
// job and can be compared byte for byte with one the job wrote.
const std::vector<std::uint8_t> kKey = reference::KeyOf("70617373776F7264"); // "password"

// The containers come from reference::Container and not from the job, so a mistake the job made
// alike in writing and in reading would still show.
class Place : public JobTest {
  protected:
    // A container holding data under stored, at name in the folder.
    fs::path Container(const std::string &name, const std::u16string &stored) {
        const fs::path path = At(name);
        Put(path, reference::Container(stored, kKey, data));
        return path;
    }
    // A restore the user does not open afterwards.
    void Restore(const fs::path &container, const noc::FileJobOptions &options) {
        // The script must hold the answer before Run starts. A test that expects the picker too
        // adds it before calling Restore, because the place is asked before this closing question.
        script.Add(Box(kLaunchViewer, u"Info", kQuestion, plat::kAnswerNo));
        // Direction 1 decrypts. The eight letters of "password" come back as eight zero bytes once
        // the key is made; a job refused before that point returns them unchanged.
        EXPECT_EQ(Run(1, container, "password", options), std::string(8, '\0'));
    }

    // 2500 bytes are 312 blocks of 8 with 4 left over, so the CFB-64 body ends in a partial block.
    const std::string data = Pattern(2500);
};

// With the place unconfirmed, a foreign path goes beside the container unasked, and a native path
// whose folder is missing ends in an error box.
noc::FileJobOptions Unconfirmed() {
    noc::FileJobOptions options;
    options.confirmPlace = false;
    return options;
}

TEST_F(Place, ForeignPathsRestoreBesideTheContainerUnderTheirLastComponent) {
    struct Row {
        std::u16string stored;
        const char *restored;
    };
    const Row rows[] = {
        {u"\\My Documents\\notes.txt", "notes.txt"},
        {u"\\Storage Card\\Photos\\a.jpg", "a.jpg"},
        {u"C:\\Users\\x\\report.doc", "report.doc"},
        {u"../../up.txt", "up.txt"},
        {u"\\Mes documents\\r\u00E9sum\u00E9.txt", "r\xC3\xA9sum\xC3\xA9.txt"},
    };
    fs::create_directory(At("card"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.restored);
        const fs::path container = Container("card/in.noc", row.stored);
        Restore(container, Unconfirmed());
        EXPECT_TRUE(Contents(At("card") / row.restored) == data);
        EXPECT_EQ(fs::status(At("card") / row.restored).permissions(),
                  fs::status(container).permissions());
        fs::remove(At("card") / row.restored);
        EXPECT_EQ(Listing(), std::vector<std::string>{"card"}) << "nothing above the container";
    }
    EXPECT_TRUE(ui.pickers.empty()) << "no picker unless the place is to be confirmed";
}

TEST_F(Place, AStoredPathThatNamesNoFileIsRefusedAndNothingWritten) {
    for (const std::u16string stored :
         {u"\\My Documents\\", u"\\My Documents\\..", u"..", u"C:", u"/"}) {
        SCOPED_TRACE(plat::fake::Printable(stored));
        const fs::path container = Container("in.noc", stored);
        // Without a file name there is nothing to propose, so the error box comes with either
        // setting and no picker is scripted.
        for (const bool confirm : {true, false}) {
            noc::FileJobOptions options;
            options.confirmPlace = confirm;
            script.Add(Box(kNoFileName, u"Error", kError));
            EXPECT_EQ(Run(1, container, "password", options), "password") << "no key was made";
            EXPECT_EQ(Listing(), std::vector<std::string>{"in.noc"});
        }
    }
    // A name of the user's own still restores it.
    const std::u16string chosen = Wide(At("mine"));
    noc::FileJobOptions options;
    // The given name replaces the stored path altogether, so a path that was refused above no
    // longer matters and no place is asked.
    options.outputName = chosen.c_str();
    Restore(Container("in.noc", u"\\My Documents\\"), options);
    EXPECT_TRUE(Contents(At("mine")) == data);
}

TEST_F(Place, NativePathWhoseFolderIsGone) {
    const fs::path container = Container("in.noc", Wide(At("gone") / "letter.txt"));
    // The window proposes the place beside the container.
    script.Add(SavePicker(Wide(At("letter.txt")), Wide(At("letter.txt"))));
    // Default options confirm the place, which is why the picker added above comes before the
    // question that Restore adds.
    Restore(container, {});
    EXPECT_TRUE(Contents(At("letter.txt")) == data);

    // A script is told, and nothing is written.
    fs::remove(At("letter.txt"));
    script.Add(Box(kFolderMissing, u"Error", kError));
    EXPECT_EQ(Run(1, container, "password", Unconfirmed()), "password");
    EXPECT_EQ(Listing(), std::vector<std::string>{"in.noc"});

    // Where the folder exists, the sequence is the one it always was.
    fs::create_directory(At("gone"));
    // The same container and options as in the first run; now that the folder exists, the stored
    // path is used without a picker.
    Restore(container, {});
    EXPECT_TRUE(Contents(At("gone") / "letter.txt") == data);
    EXPECT_EQ(ui.pickers.size(), 1u) << "only the first run asked where";
}

// The picker that opens on a place the user never named says why: its
// title holds the path the container stores. One that opens on an existing
// file, which the user asked for, is the system's own.
TEST_F(Place, ThePickerOfAStoredPlaceNamesThePath) {
    struct Row {
        const char *what;
        std::u16string stored;
        std::u16string shown; // in the title
        std::string beside;   // the name proposed
    };
    const std::u16string gone = Wide(At("gone") / "letter.txt");
    const Row rows[] = {
        {"a device path", u"\\My Documents\\notes.txt", u"\\My Documents\\notes.txt", "notes.txt"},
        {"a folder not on this machine", gone, gone, "letter.txt"},
        {"control characters", u"\\My\nDocs\\a\tb.txt", u"\\My\uFFFDDocs\\a\uFFFDb.txt",
         "a\tb.txt"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ui.pickers.clear();
        const fs::path container = Container("in.noc", row.stored);
        script.Add(SavePicker(Wide(At(row.beside)), std::nullopt));
        script.Add(Box(kAborted, u"Info", kInfo));
        (void)Run(1, container, "password", {});
        ASSERT_EQ(ui.pickers.size(), 1u);
        // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) about
        // u"literal" + std::u16string.
        std::u16string title = u"Restore ";
        title += row.shown;
        title += u" as (its folder is not on this machine)";
        EXPECT_EQ(ui.pickers[0].title, title);
    }
    ui.pickers.clear();
    Put(At("here.txt"), "there already");
    script.Add(Box(u"A file with this name already exists. Chose another name or confirm its "
                   u"destruction.",
                   u"Error", kError));
    script.Add(SavePicker(Wide(At("here.txt")), std::nullopt));
    script.Add(Box(kAborted, u"Info", kInfo));
    (void)Run(1, Container("here.noc", Wide(At("here.txt"))), "password", {});
    ASSERT_EQ(ui.pickers.size(), 1u);
    EXPECT_EQ(ui.pickers[0].title, u"");
}

TEST_F(Place, IntoAFolderEveryKindGoesUnderItsLastComponent) {
    fs::create_directory(At("out"));
    const std::u16string out = Wide(At("out"));
    noc::FileJobOptions options;
    options.restoreFolder = out.c_str();
    Restore(Container("a.noc", u"\\My Documents\\a.txt"), options);
    Restore(Container("b.noc", Wide(At("elsewhere") / "b.txt")), options);
    // The folder of this stored path exists, so by its header the file would go back to c.txt;
    // restoreFolder takes precedence.
    Restore(Container("c.noc", Wide(At("c.txt"))), options);
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        EXPECT_TRUE(Contents(At("out") / name) == data) << name;
    EXPECT_FALSE(fs::exists(At("c.txt"))) << "not where the header says";
    EXPECT_TRUE(ui.pickers.empty());

    // An existing file there goes through the usual guard.
    script.Add(Box(u"A file with this name already exists. Chose another name or confirm its "
                   u"destruction.",
                   u"Error", kError));
    // a.txt is there from the first restore. The nullopt stands for a dismissed picker, which ends
    // the job with the notice below.
    script.Add(SavePicker(Wide(At("out") / "a.txt"), std::nullopt));
    script.Add(Box(kAborted, u"Info", kInfo));
    (void)Run(1, At("a.noc"), "password", options);
}

TEST_F(Place, StoredPathGivenWhenEncryptingIsWhatTheHeaderRecords) {
    Put(At("notes.txt"), data);
    const std::u16string device = u"\\My Documents\\notes.txt";
    noc::FileJobOptions options;
    options.storedPath = device.c_str();
    // Answering No keeps notes.txt, which the two later runs encrypt again.
    script.Add(Box(kRemoveOriginal, u"Info", kQuestion, plat::kAnswerNo));
    (void)Run(0, At("notes.txt"), "password", options);
    EXPECT_TRUE(Contents(At("notes.txt.noc")) == reference::Container(device, kKey, data))
        << "not the independent construction";

    // The longest a container name can be built on: 251 characters.
    const std::u16string longest = u"\\" + std::u16string(250, u'n');
    // With the four characters of ".noc" these 251 make 255, the longest name that fits.
    options.storedPath = longest.c_str();
    fs::remove(At("notes.txt.noc"));
    script.Add(Box(kRemoveOriginal, u"Info", kQuestion, plat::kAnswerNo));
    (void)Run(0, At("notes.txt"), "password", options);
    EXPECT_TRUE(Contents(At("notes.txt.noc")) == reference::Container(longest, kKey, data));

    // 252 and ".noc" make 256, one too many. The earlier container is removed first, so the
    // listing proves that this run wrote none.
    const std::u16string tooLong = longest + u"n";
    options.storedPath = tooLong.c_str();
    fs::remove(At("notes.txt.noc"));
    script.Add(Box(u"File name too long. Operation aborted.", u"Error", kError));
    (void)Run(0, At("notes.txt"), "password", options);
    EXPECT_EQ(Listing(), std::vector<std::string>{"notes.txt"});
}

// What CheckOutputName says of a name without the password is what the
// job then ends with; the check itself says nothing and writes nothing.
TEST_F(Place, TheNameIsJudgedBeforeThePasswordAsTheJobJudgesIt) {
    const std::string prefix = dir.string() + "/";
    const auto longName = [&](std::size_t length) {
        return fs::path(prefix + std::string(length - prefix.size(), 'n'));
    };
    Put(longName(251), "data");
    Put(longName(252), "data");
    Put(At("short.txt"), "data");
    // Built in place: GCC 12 at -O3 warns falsely (-Wrestrict) about
    // u"literal" + std::u16string in this file.
    std::u16string storedTooLong(252, u'n');
    storedTooLong[0] = u'\\';
    const std::u16string outputTooLong = Wide(At(std::string(256, 'o')));
    fs::create_directory(At("card"));
    const fs::path deep = At("card") / std::string(200, 'd');
    fs::create_directory(deep);
    struct Row {
        const char *what;
        std::int32_t direction;
        fs::path input;
        noc::FileJobOptions options;
        noc::JobOutcome outcome;
    };
    noc::FileJobOptions stored;
    stored.storedPath = storedTooLong.c_str();
    noc::FileJobOptions named;
    named.outputName = outputTooLong.c_str();
    const Row rows[] = {
        {"input of 252", 0, longName(252), {}, noc::JobOutcome::NameTooLong},
        {"stored path of 252", 0, At("short.txt"), stored, noc::JobOutcome::NameTooLong},
        {"output name of 256", 0, At("short.txt"), named, noc::JobOutcome::NameTooLong},
        {"no file name",
         1,
         Container("none.noc", u"\\My Documents\\"),
         {},
         noc::JobOutcome::NoFileName},
        {"folder gone, unconfirmed", 1, Container("gone.noc", Wide(At("gone") / "x.txt")),
         Unconfirmed(), noc::JobOutcome::FolderMissing},
        {"beside, too long",
         1,
         Container("card/" + deep.filename().string() + "/in.noc",
                   u"\\" + std::u16string(60, u'x')),
         {},
         noc::JobOutcome::NameTooLong},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const std::vector<std::string> before = Listing();
        const std::size_t said = script.Log().size();
        EXPECT_EQ(noc::CheckOutputName(row.direction == 0, Wide(row.input).c_str(), row.options),
                  row.outcome);
        EXPECT_EQ(script.Log().size(), said) << "the check says nothing";
        script.Add(Box(noc::OutcomeMessage(row.outcome), u"Error", kError));
        (void)Run(row.direction, row.input, "password", row.options);
        EXPECT_EQ(result.outcome, row.outcome);
        EXPECT_EQ(Listing(), before);
    }
}

TEST_F(Place, WhatTheNameCheckLeavesToTheJob) {
    Put(At("plain.txt"), "data");
    Put(At("no container.noc"), "xy");
    const fs::path container = Container("in.noc", Wide(At("gone") / "x.txt"));
    EXPECT_EQ(noc::CheckOutputName(true, Wide(At("longest")).c_str()), noc::JobOutcome::Done)
        << "a missing input is the job's to report";
    EXPECT_EQ(noc::CheckOutputName(false, Wide(At("missing.noc")).c_str()), noc::JobOutcome::Done);
    EXPECT_EQ(noc::CheckOutputName(false, Wide(At("no container.noc")).c_str()),
              noc::JobOutcome::Done);
    EXPECT_EQ(noc::CheckOutputName(true, Wide(At("plain.txt")).c_str()), noc::JobOutcome::Done);
    // The window asks where such a file goes, after the password.
    EXPECT_EQ(noc::CheckOutputName(false, Wide(container).c_str()), noc::JobOutcome::Done);
    EXPECT_TRUE(ui.pickers.empty());
    EXPECT_TRUE(script.Log().empty());
}

} // namespace
} // namespace jobtest
