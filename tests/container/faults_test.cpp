// SPDX-License-Identifier: MIT
// Runs cut short: never reported as complete, never leaving a partial
// file under any name, never offering to delete the original.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>

#include "job_fixture.h"
#include "nocturo/plausibility.h"
#include "nocturo/services.h"

namespace jobtest {
namespace {

using plat::fake::FaultyFiles;
using plat::fake::Op;
using plat::fake::Persist;

const std::u16string kUnwritten = u"Unable to write output file. Operation aborted.";
const std::u16string kUnread = u"Unable to read input file. Operation aborted.";

// One way for a run to fail. Direction 0 encrypts and 1 restores; inject arms the double, and
// message is the text of the one box the job may show.
struct Fault {
    const char *what;
    std::int32_t direction;
    std::function<void(FaultyFiles &)> inject;
    std::u16string message;
    int error = 0; // the errno whose words the result must carry; 0: none
};

// What the C library calls error, as the doubles report it.
std::u16string Words(int error) {
    std::u16string words;
    // The bytes are widened one by one. Without the cast to unsigned char, a byte such as 0xE9
    // would be sign-extended to 0xFFE9 where char is signed, instead of becoming 0x00E9.
    for (const char *c = std::strerror(error); *c != 0; ++c)
        words += static_cast<unsigned char>(*c);
    return words;
}

class Faults : public JobTest {
  protected:
    // Three of the job's pieces, so that a fault can strike a later one.
    const std::string data = Pattern(2 * noc::kPieceSize + 5000);
};

TEST_F(Faults, CutShortRunRemovesItsOutputAndAsksNothing) {
    // The header is 4 + 2n bytes; n is the length of the input's path.
    const Fault faults[] = {
        {"header length not written", 0, [](FaultyFiles &f) { f.FailCall(Op::Write, 1); },
         kUnwritten},
        {"header path not written", 0, [](FaultyFiles &f) { f.FailCall(Op::Write, 2); },
         kUnwritten},
        {"disk full inside the header", 0, [](FaultyFiles &f) { f.FillDiskAt(9); }, kUnwritten},
        {"body write fails", 0,
         [](FaultyFiles &f) { f.FailCall(Op::Write, 4, Persist::Once, ENOSPC); }, kUnwritten,
         ENOSPC},
        {"disk full inside the body", 0, [](FaultyFiles &f) { f.FillDiskAt(2500); }, kUnwritten},
        {"body read fails", 0, [](FaultyFiles &f) { f.FailReadAt(3000); }, kUnread},
        {"every read fails", 0,
         [](FaultyFiles &f) { f.FailCall(Op::Read, 1, Persist::FromThenOn, EIO); }, kUnread, EIO},
        {"commit fails", 0, [](FaultyFiles &f) { f.FailCall(Op::Commit, 1, Persist::Once, EIO); },
         kUnwritten, EIO},
        {"the file is too large for the system", 0,
         [](FaultyFiles &f) { f.FailCall(Op::Write, 5, Persist::Once, EFBIG); }, kUnwritten, EFBIG},
        // The probe of a name that is not there fails as it always does;
        // its words must not stand for a later failure that has none.
        {"disk full after a probe that failed", 0,
         [](FaultyFiles &f) {
             f.FailCall(Op::OpenExistingForWriting, 1, Persist::Once, ENOENT);
             f.FillDiskAt(2500);
         },
         kUnwritten},
        {"the output cannot be created", 0,
         [](FaultyFiles &f) { f.FailCall(Op::CreateForWriting, 1, Persist::Once, EACCES); },
         u"Unable to open output file.", EACCES},
        {"the input cannot be opened", 0,
         [](FaultyFiles &f) { f.FailCall(Op::OpenForReading, 1, Persist::Once, EACCES); },
         u"Unable to open input file", EACCES},
        {"header read fails", 1, [](FaultyFiles &f) { f.FailReadAt(2); }, kUnread},
        {"header read fails with a reason", 1,
         [](FaultyFiles &f) { f.FailCall(Op::Read, 1, Persist::Once, EIO); }, kUnread, EIO},
        {"body read fails when restoring", 1, [](FaultyFiles &f) { f.FailReadAt(1000); }, kUnread},
        {"write fails when restoring", 1,
         [](FaultyFiles &f) { f.FailCall(Op::Write, 2, Persist::Once, ENOSPC); }, kUnwritten,
         ENOSPC},
        {"disk full when restoring", 1, [](FaultyFiles &f) { f.FillDiskAt(4999); }, kUnwritten},
        {"commit fails when restoring", 1, [](FaultyFiles &f) { f.FailCall(Op::Commit, 1); },
         kUnwritten},
    };
    for (const Fault &fault : faults) {
        SCOPED_TRACE(fault.what);
        FaultyFiles shim(nativefs::RealFiles());
        plat::Installed installed(plat::Services{&shim, nullptr, nullptr});
        fs::path input = At("in");
        Put(input, data);
        if (fault.direction != 0) {
            Encrypt(input);
            fs::remove(input);
            input = At("in.noc");
        }
        fault.inject(shim);
        const std::vector<std::string> before = Listing();
        script.Add(Box(fault.message, u"Error", kError));
        (void)Run(fault.direction, input);
        EXPECT_GT(shim.Injected(), 0) << "the fault was never reached";
        // The box kept its text; the reason travels in the result.
        EXPECT_EQ(std::u16string(result.reason), fault.error != 0 ? Words(fault.error) : u"");
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(Listing(), before) << "the incomplete output is gone";
        EXPECT_EQ(shim.OpenCount(), 0u);
        fs::remove(At("in"));
        fs::remove(At("in.noc"));
    }
}

// A file that changes while it is read gives a mix of before and after,
// which is no file that ever was: the read fails, and nothing is written.
TEST_F(Faults, FileThatChangesWhileItIsReadIsAFailedRead) {
    struct Change {
        const char *what;
        std::function<void(const fs::path &)> change;
    };
#ifdef _WIN32
    // No program writes to a file while the job reads it (the job's open
    // shares read access only); what can still change are its times,
    // through a handle for its attributes alone.
    const Change changes[] = {
        {"its modification time moved",
         [](const fs::path &file) { EXPECT_TRUE(nativefs::MoveModificationTime(file, 10000000)); }},
        {"its modification time set again to what it was",
         [](const fs::path &file) { EXPECT_TRUE(nativefs::MoveModificationTime(file, 0)); }},
    };
#else
    const Change changes[] = {
        {"cut short", [](const fs::path &file) { fs::resize_file(file, 700); }},
        {"grown", [](const fs::path &file) { std::ofstream(file, std::ios::app) << "more"; }},
        {"rewritten, same size, its modification time put back",
         [](const fs::path &file) {
             const fs::file_time_type modified = fs::last_write_time(file);
             std::ofstream rewrite(file, std::ios::in | std::ios::out);
             rewrite.seekp(-9, std::ios::end);
             rewrite << "REWRITTEN";
             rewrite.close();
             fs::last_write_time(file, modified);
         }},
    };
#endif
    for (const std::int32_t direction : {0, 1}) {
        for (const Change &change : changes) {
            SCOPED_TRACE(std::string(change.what) + (direction == 0 ? ", encrypting" : ""));
            FaultyFiles shim(nativefs::RealFiles());
            plat::Installed installed(plat::Services{&shim, nullptr, nullptr});
            fs::path input = At("in");
            Put(input, data);
            if (direction != 0) {
                Encrypt(input);
                fs::remove(input);
                input = At("in.noc");
            }
            // Before the first read reaches the file: the job has it open.
            shim.Before(Op::Read, [&change, input] { change.change(input); });
            const std::vector<std::string> before = Listing();
            script.Add(Box(kUnread, u"Error", kError));
            (void)Run(direction, input);
            EXPECT_EQ(result.outcome, noc::JobOutcome::ReadFailed);
            EXPECT_EQ(std::u16string(result.reason), u"The file changed while it was read");
            EXPECT_TRUE(script.Finished());
            EXPECT_EQ(Listing(), before) << "nothing committed";
            fs::remove(At("in"));
            fs::remove(At("in.noc"));
        }
    }
}

// What a restore can tell before it needs the password, told as the job
// would end with it.
TEST_F(Faults, CheckingAContainerTellsWhatItsJobWould) {
    Put(At("in"), data);
    Encrypt(At("in"));
    Put(At("junk.noc"), "xy");
    struct Case {
        const char *what;
        const char *name;
        std::function<void(FaultyFiles &)> inject;
        noc::JobOutcome outcome;
        int error; // kSystemsWords: the real system's, whatever this one says
    };
    constexpr int kSystemsWords = -1;
    const Case cases[] = {
        {"a container", "in.noc", [](FaultyFiles &) {}, noc::JobOutcome::Done, 0},
        {"no container", "junk.noc", [](FaultyFiles &) {}, noc::JobOutcome::NotAContainer, 0},
        {"no such file", "none.noc", [](FaultyFiles &) {}, noc::JobOutcome::InputUnopened,
         kSystemsWords},
        {"the header cannot be read", "in.noc",
         [](FaultyFiles &f) { f.FailCall(Op::Read, 1, Persist::Once, EIO); },
         noc::JobOutcome::ReadFailed, EIO},
        {"the file cannot be opened", "in.noc",
         [](FaultyFiles &f) { f.FailCall(Op::OpenForReading, 1, Persist::Once, EACCES); },
         noc::JobOutcome::InputUnopened, EACCES},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FaultyFiles shim(nativefs::RealFiles());
        plat::Installed installed(plat::Services{&shim, nullptr, nullptr});
        c.inject(shim);
        char16_t reason[noc::kReasonCapacity];
        EXPECT_EQ(noc::CheckContainer(Wide(At(c.name)).c_str(), reason), c.outcome);
        if (c.error == kSystemsWords)
            EXPECT_NE(reason[0], 0);
        else
            EXPECT_EQ(std::u16string(reason), c.error != 0 ? Words(c.error) : u"");
        EXPECT_EQ(shim.OpenCount(), 0u);
    }
    EXPECT_TRUE(script.Finished()) << "nothing is said";
}

// Kept open, a container comes back whenever it opened, whatever its header,
// for its caller to close; with a whole header it stands at the body.
TEST_F(Faults, AContainerKeptOpenComesBackAtItsBody) {
    const std::string sealed = Seal(data, u"/far/away", "password");
    Put(At("in.noc"), sealed);
    Put(At("junk.noc"), "xy");
    struct Case {
        const char *name;
        noc::JobOutcome outcome;
        bool open;
    };
    const Case cases[] = {
        {"in.noc", noc::JobOutcome::Done, true},
        {"junk.noc", noc::JobOutcome::NotAContainer, true},
        {"none.noc", noc::JobOutcome::InputUnopened, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FaultyFiles shim(nativefs::RealFiles());
        plat::Installed installed(plat::Services{&shim, nullptr, nullptr});
        char16_t stored[noc::kNameCapacity];
        char16_t reason[noc::kReasonCapacity];
        const noc::OpenedContainer opened =
            noc::OpenContainer(Wide(At(c.name)).c_str(), noc::KeepOpen::Yes, stored, reason);
        EXPECT_EQ(opened.outcome, c.outcome);
        ASSERT_EQ(opened.file != nullptr, c.open);
        EXPECT_EQ(shim.OpenCount(), c.open ? 1u : 0u);
        if (c.outcome == noc::JobOutcome::Done) {
            EXPECT_EQ(std::u16string(stored), u"/far/away");
            const std::size_t body = HeaderBytes(u"/far/away").size();
            EXPECT_EQ(noc::HeaderSize(opened.pathLength), body);
            char first = 0;
            std::uint32_t delivered = 0;
            ASSERT_TRUE(shim.Read(opened.file, &first, 1, &delivered));
            EXPECT_EQ(delivered, 1u);
            EXPECT_EQ(first, sealed[body]) << "the next byte read is the body's first";
        } else {
            EXPECT_EQ(stored[0], 0);
        }
        if (opened.file != nullptr)
            (void)shim.Close(opened.file);
    }
    EXPECT_TRUE(script.Finished()) << "nothing is said";
}

// Verifying names the system's reason wherever the file let it down, the
// body's read included, and none for a file that is merely no container.
TEST_F(Faults, VerifyingAContainerNamesWhyItCouldNot) {
    Put(At("in"), data);
    Encrypt(At("in"));
    Put(At("junk.noc"), "xy");
    struct Case {
        const char *what;
        const char *name;
        std::function<void(FaultyFiles &)> inject;
        noc::VerifyResult result;
        int error;
    };
    const Case cases[] = {
        {"a container", "in.noc", [](FaultyFiles &) {}, noc::VerifyResult::Judged, 0},
        {"no container", "junk.noc", [](FaultyFiles &) {}, noc::VerifyResult::NotAContainer, 0},
        {"the file cannot be opened", "in.noc",
         [](FaultyFiles &f) { f.FailCall(Op::OpenForReading, 1, Persist::Once, EACCES); },
         noc::VerifyResult::InputUnopened, EACCES},
        {"the header cannot be read", "in.noc",
         [](FaultyFiles &f) { f.FailCall(Op::Read, 1, Persist::Once, EIO); },
         noc::VerifyResult::InputUnread, EIO},
        // Length and path take a read each; the third is the body's.
        {"the body cannot be read", "in.noc",
         [](FaultyFiles &f) { f.FailCall(Op::Read, 3, Persist::Once, EIO); },
         noc::VerifyResult::InputUnread, EIO},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FaultyFiles shim(nativefs::RealFiles());
        plat::Installed installed(plat::Services{&shim, nullptr, nullptr});
        c.inject(shim);
        char password[] = "password";
        char16_t stored[noc::kNameCapacity];
        char16_t reason[noc::kReasonCapacity];
        noc::Plausibility plausibility;
        EXPECT_EQ(
            noc::VerifyContainer(Wide(At(c.name)).c_str(), password, stored, &plausibility, reason),
            c.result);
        EXPECT_EQ(std::u16string(reason), c.error != 0 ? Words(c.error) : u"");
        EXPECT_EQ(shim.OpenCount(), 0u);
    }
}

TEST_F(Faults, FileReplacedWithConsentStaysWholeWhenTheRunFails) {
    Put(At("a"), data);
    Put(At("a.noc"), "the user gave this one up");
    // The input has more than 2048 bytes, so the read fails after the user has already agreed to
    // the replacement below.
    files.FailReadAt(2048);
    script.Add(Box(u"A file with this name already exists. Chose another name or confirm its "
                   u"destruction.",
                   u"Error", kError));
    // The picker proposes the existing name and hands the same one back, which is the user's
    // consent to replace it. That consent counts only for a complete container, so the old
    // contents must survive the failed read.
    script.Add(SavePicker(Wide(At("a.noc")), Wide(At("a.noc"))));
    script.Add(Box(kUnread, u"Error", kError));
    (void)Run(0, At("a"));
    EXPECT_EQ(Contents(At("a.noc")), "the user gave this one up") << "replaced only by a whole one";
    EXPECT_EQ(Contents(At("a")), data);
    // Two names and no third: the partial output must not stay behind under a temporary name
    // either.
    EXPECT_EQ(Listing(), (std::vector<std::string>{"a", "a.noc"}));
}

TEST_F(Faults, RemoveOriginalIsAskedOnlyAfterTheContainerIsOnDisk) {
    Put(At("a"), data);
    const std::size_t whole = HeaderBytes(Wide(At("a"))).size() + data.size();
    // It starts at 0, so a removal that is never attempted fails the comparison as surely as one
    // that comes too early.
    std::uintmax_t atRemoval = 0;
    // The hook runs right before the removal and looks the container up by its final name. A
    // container still unfinished, or not yet under that name, would not have the full size: 4
    // bytes, two for each path character, and the data.
    files.Before(Op::RemoveIfUnchanged, [&] { atRemoval = fs::file_size(At("a.noc")); });
    script.Add(Box(kRemoveOriginal, u"Info", kQuestion, plat::kAnswerYes));
    (void)Run(0, At("a"));
    EXPECT_EQ(files.Calls(Op::Commit), 1);
    EXPECT_EQ(atRemoval, whole);
    EXPECT_FALSE(fs::exists(At("a")));
    EXPECT_EQ(fs::file_size(At("a.noc")), whole);
}

// However the caller settles names, the original goes only after the
// container's name was made to last, and not at all when that failed.
TEST_F(Faults, OriginalGoesOnlyOnceTheContainersNameLasts) {
    const std::u16string kUnremoved = u"Unable to remove original file.";
    struct Case {
        const char *what;
        bool settleNames;
        bool settleFails;
    };
    const Case cases[] = {
        {"the job settles its name", true, false},
        {"the caller settles names later", false, false},
        {"settling fails", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FaultyFiles shim(nativefs::RealFiles());
        plat::Installed installed(plat::Services{&shim, nullptr, nullptr});
        Put(At("a"), data);
        const std::size_t whole = HeaderBytes(Wide(At("a"))).size() + data.size();
        if (c.settleFails)
            shim.FailCall(Op::SettleNames, 1, Persist::FromThenOn);
        int settledBeforeRemoval = -1;
        shim.Before(Op::RemoveIfUnchanged,
                    [&] { settledBeforeRemoval = shim.Calls(Op::SettleNames); });
        script.Add(Box(kRemoveOriginal, u"Info", kQuestion, plat::kAnswerYes));
        if (c.settleFails)
            script.Add(Box(kUnremoved, u"Error", kError));
        noc::FileJobOptions options;
        options.settleNames = c.settleNames;
        (void)Run(0, At("a"), "password", options);
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(fs::file_size(At("a.noc")), whole);
        if (c.settleFails) {
            EXPECT_EQ(result.outcome, noc::JobOutcome::RemoveFailed);
            EXPECT_EQ(shim.Calls(Op::RemoveIfUnchanged), 0);
            EXPECT_EQ(Contents(At("a")), data);
        } else {
            EXPECT_GE(settledBeforeRemoval, 1);
            EXPECT_FALSE(fs::exists(At("a")));
        }
        fs::remove(At("a"));
        fs::remove(At("a.noc"));
    }
}

// A job that settles its own name says the run failed when that name may
// not last; one whose caller settles leaves it to the caller.
TEST_F(Faults, NameThatMayNotLastIsAFailedWriteUnlessTheCallerSettles) {
    Put(At("a"), data);
    files.FailCall(Op::SettleNames, 1);
    // Only the write error is scripted. The question about the original must not follow, since the
    // container cannot be relied on to stay.
    script.Add(Box(kUnwritten, u"Error", kError));
    (void)Run(0, At("a"));
    EXPECT_EQ(result.outcome, noc::JobOutcome::WriteFailed);
    EXPECT_TRUE(script.Finished());

    fs::remove(At("a.noc"));
    // The counter runs on from the first job, so the second one is measured against the value it
    // had before it started.
    const int settled = files.Calls(Op::SettleNames);
    // The answer has to be No here: a Yes would make the job settle the name before removing the
    // original, and the count would rise.
    script.Add(Box(kRemoveOriginal, u"Info", kQuestion, plat::kAnswerNo));
    noc::FileJobOptions options;
    options.settleNames = false;
    (void)Run(0, At("a"), "password", options);
    EXPECT_EQ(result.outcome, noc::JobOutcome::Done);
    EXPECT_EQ(files.Calls(Op::SettleNames), settled);
    EXPECT_TRUE(fs::exists(At("a.noc")));
}

} // namespace
} // namespace jobtest
