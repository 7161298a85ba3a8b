// SPDX-License-Identifier: MIT
// The job's questions and messages, exit by exit, through the scripted Ui.
#include <fstream>
#include <functional>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "job_fixture.h"
#include "nocturo/container.h"
#include "nocturo/filejob_testing.h"
#include "nocturo/keying.h"
#include "nocturo/shuffled_lanes.h"
#ifndef _WIN32
#include "nocturo/posix.h"
#include "nocturo/services.h"
#endif

namespace jobtest {
namespace {

const std::u16string kAlreadyExists =
    u"A file with this name already exists. Chose another name or confirm its destruction.";

// What Run returns once the job has consumed the password: eight zero bytes in place of the eight
// letters. The count is given because a literal would end at its first zero. A job that stops
// before the key step returns "password" unchanged.
const std::string kZeros(8, '\0');

class FileJob : public JobTest {};

TEST_F(FileJob, VanishedInputCreatesNothing) {
    script.Add(Box(u"Unable to open input file", u"Error", kError));
    EXPECT_EQ(Run(0, At("gone"), "password"), "password") << "left as it came";
    script.Add(Box(u"Unable to open input file", u"Error", kError));
    EXPECT_EQ(Run(1, At("gone.noc"), "password"), "password");
    EXPECT_TRUE(Listing().empty());
}

TEST_F(FileJob, ExistingContainerCancelledInThePicker) {
    Put(At("a.txt"), "data");
    Put(At("a.txt.noc"), "precious");
    script.Add(Box(kAlreadyExists, u"Error", kError));
    // The std::nullopt stands for a picker that the user closed without choosing a name.
    script.Add(SavePicker(Wide(At("a.txt.noc")), std::nullopt));
    script.Add(Box(u"Operation aborted", u"Info", kInfo));
    // The picker comes before the key step, so cancelling there leaves the password untouched.
    EXPECT_EQ(Run(0, At("a.txt")), "password");
    EXPECT_EQ(result.outcome, noc::JobOutcome::Aborted);
    EXPECT_EQ(result.output, std::u16string()) << "nothing was written";
    EXPECT_EQ(Contents(At("a.txt.noc")), "precious");
    EXPECT_EQ(Contents(At("a.txt")), "data");
    ASSERT_EQ(ui.pickers.size(), 1u);
    EXPECT_EQ(ui.pickers[0].owner, plat::Window::None);
    // Room for 255 characters and the terminating zero, which agrees with the limit on container
    // names tested further down.
    EXPECT_EQ(ui.pickers[0].capacity, 256u);
    EXPECT_EQ(ui.pickers[0].flags, 0u);
    // The filter contains zeros, so its length is given: 15 characters, a zero, 3 characters and a
    // zero make 20. Built without the length, the expected string would stop after the first 15.
    EXPECT_EQ(ui.pickers[0].filter, std::u16string(u"All Files (*.*)\0*.*\0", 20));
}

TEST_F(FileJob, ExistingContainerReplacedOrRedirected) {
    Put(At("a.txt"), "data");
    struct Row {
        const char *chosen;
    };
    // The first row confirms the proposed name and replaces the file; the second picks a free
    // name. The old container is written anew for each row, so the check after the loop sees what
    // the second one left.
    for (const Row row : {Row{"a.txt.noc"}, Row{"other.noc"}}) {
        SCOPED_TRACE(row.chosen);
        Put(At("a.txt.noc"), "old container, longer than the new one will be");
        script.Add(Box(kAlreadyExists, u"Error", kError));
        script.Add(SavePicker(Wide(At("a.txt.noc")), Wide(At(row.chosen))));
        script.Add(Box(kRemoveOriginal, u"Info", kQuestion, plat::kAnswerNo));
        EXPECT_EQ(Run(0, At("a.txt")), kZeros);
        EXPECT_EQ(result.output, Wide(At(row.chosen)));
        const std::string container = Contents(At(row.chosen));
        // The body is as long as the plaintext, so "data" adds exactly 4 bytes to the header. Any
        // remains of the old container would show up in the size.
        EXPECT_EQ(container.size(), HeaderBytes(Wide(At("a.txt"))).size() + 4);
        EXPECT_EQ(container.substr(0, container.size() - 4), HeaderBytes(Wide(At("a.txt"))))
            << "the header records the input, never the name chosen";
    }
    EXPECT_EQ(Contents(At("a.txt.noc")), "old container, longer than the new one will be")
        << "another name leaves the existing file alone";
}

TEST_F(FileJob, ExistingRestoreTargetGoesThroughThePicker) {
    Put(At("a"), "secret");
    Encrypt(At("a"));
    // A new file at the stored path makes the restore collide with it, and its different text
    // shows later whether it was overwritten.
    Put(At("a"), "newer");
    script.Add(Box(kAlreadyExists, u"Error", kError));
    // The picker proposes the stored path, and the user picks another. From there on the chosen
    // name counts, for the output and for the viewer alike.
    script.Add(SavePicker(Wide(At("a")), Wide(At("b"))));
    script.Add(Box(kLaunchViewer, u"Info", kQuestion, plat::kAnswerYes));
    script.Add(Launch(Wide(At("b")), true));
    // Any recognisable address will do, since the test only checks that the job hands it on to the
    // launch. It is cleared again because the script lives no longer than the test.
    noc::AppInstance = reinterpret_cast<plat::Instance>(&script);
    EXPECT_EQ(Run(1, At("a.noc")), kZeros);
    noc::AppInstance = nullptr;
    EXPECT_EQ(Contents(At("b")), "secret");
    EXPECT_EQ(Contents(At("a")), "newer");
    ASSERT_EQ(ui.launches.size(), 1u);
    EXPECT_EQ(ui.launches[0].owner, plat::Window::None);
    EXPECT_EQ(ui.launches[0].show, 1);
    EXPECT_EQ(ui.launches[0].instance, reinterpret_cast<plat::Instance>(&script));
}

TEST_F(FileJob, DecryptingOnSeveralLanesRestoresTheSameBytes) {
    // Pieces of a whole read and pieces that end inside a block, so that
    // slices start with keystream left over from the piece before; unlimited
    // reads fill the wider pieces of a machine with many lanes.
    const std::uint32_t reads[] = {noc::kPieceSize, noc::kPieceSize - 5, 3 * noc::kPieceSize + 3,
                                   UINT32_MAX};
    const std::size_t sizes[] = {0, 1, 7, 8, 9, noc::kPieceSize, noc::kPieceSize + 1,
                                 3 * noc::kPieceSize + 4099, 9 * noc::kPieceSize + 4099,
                                 // more than two of the widest pieces
                                 40 * noc::kPieceSize + 4099};
    for (const std::uint32_t read : reads) {
        files.LimitReads(read);
        for (const std::size_t size : sizes) {
            fs::path input = At("f");
            input += std::to_string(size);
            const std::string data = Pattern(size, static_cast<unsigned>(size));
            Put(input, data);
            Encrypt(input);
            fs::remove(input);
            fs::path container = input;
            container += ".noc";
            for (const unsigned count : {1u, 2u, 3u, 8u, 16u}) {
                SCOPED_TRACE(testing::Message() << "size " << size << ", reads of " << read << ", "
                                                << count << " lanes");
                plat::fake::ShuffledLanes lanes(count, count);
                {
                    const plat::Installed installed(plat::Services{.lanes = &lanes});
                    script.Add(Box(kLaunchViewer, u"Info", kQuestion, plat::kAnswerNo));
                    (void)Run(1, container);
                }
                EXPECT_TRUE(Contents(input) == data);
                if (size > 2 * noc::kPieceSize && count > 1) {
                    EXPECT_GT(lanes.largest(), 1u) << "the pieces went out in slices";
                }
                if (size > 8 * noc::kPieceSize && count == 16 && read == UINT32_MAX) {
                    // A piece of kPieceSize fills four lanes.
                    EXPECT_GT(lanes.largest(), 4u) << "wider pieces gave more lanes a slice";
                }
                fs::remove(input);
            }
            fs::remove(container);
        }
    }
}

TEST_F(FileJob, DecryptingOnManyLanesWithoutHeapForWidePiecesUsesTheNarrowOnes) {
    const std::string data = Pattern(9 * noc::kPieceSize + 4099);
    Put(At("a"), data);
    Encrypt(At("a"));
    fs::remove(At("a"));
    plat::fake::ShuffledLanes lanes(16, 16);
    // The wide pieces are the last thing a restore takes from the heap.
    int allocations = 0;
    {
        const plat::Installed installed(plat::Services{.lanes = &lanes});
        const plat::fake::HeapFault counting(1 << 30);
        script.Add(Box(kLaunchViewer, u"Info", kQuestion, plat::kAnswerNo));
        (void)Run(1, At("a.noc"));
        allocations = counting.Allocations();
    }
    ASSERT_EQ(result.outcome, noc::JobOutcome::Done);
    ASSERT_GT(lanes.largest(), 4u);
    fs::remove(At("a"));
    plat::fake::ShuffledLanes narrow(16, 16);
    {
        const plat::Installed installed(plat::Services{.lanes = &narrow});
        const plat::fake::HeapFault exhausted(allocations);
        script.Add(Box(kLaunchViewer, u"Info", kQuestion, plat::kAnswerNo));
        (void)Run(1, At("a.noc"));
        EXPECT_EQ(exhausted.Failed(), 1);
    }
    EXPECT_EQ(result.outcome, noc::JobOutcome::Done);
    EXPECT_TRUE(Contents(At("a")) == data);
    EXPECT_EQ(narrow.largest(), 4u) << "pieces of kPieceSize, in four slices";
}

TEST_F(FileJob, OutputThatCannotBeOpenedIsNotProposedForReplacement) {
    Put(At("a"), "data");
    Put(At("a.noc"), "read-only");
    // The name exists but cannot be opened for writing. That differs from a name that can be
    // replaced, so the job must report it without offering the picker.
    fs::permissions(At("a.noc"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    script.Add(Box(u"Unable to open output file.", u"Error", kError));
    EXPECT_EQ(Run(0, At("a")), "password");
    EXPECT_EQ(Contents(At("a.noc")), "read-only");

    // The input itself, chosen in the picker: it is open, so not writable.
    Put(At("b"), "input");
    Put(At("b.noc"), "x");
    script.Add(Box(kAlreadyExists, u"Error", kError));
    // The user picks the input as the output. Accepting it would overwrite the very data being
    // read, so it has to end as an output that cannot be opened.
    script.Add(SavePicker(Wide(At("b.noc")), Wide(At("b"))));
    script.Add(Box(u"Unable to open output file.", u"Error", kError));
    (void)Run(0, At("b"));
    EXPECT_EQ(Contents(At("b")), "input");
}

TEST_F(FileJob, CreateFailureReleasesTheInput) {
    Put(At("a"), "data");
    files.FailCall(plat::fake::Op::CreateForWriting, 1);
    script.Add(Box(u"Unable to open output file.", u"Error", kError));
    EXPECT_EQ(Run(0, At("a")), "password");
    EXPECT_EQ(Listing(), std::vector<std::string>{"a"});
    // The probe found no container and the creation failed, so the input is the only file that was
    // opened and the only one to close.
    EXPECT_EQ(files.Calls(plat::fake::Op::Close), 1);
}

// Key steps no password gives in practice.
std::int32_t WeakKeyStep(noc::SubkeyTable **handle, std::uint8_t key[8], char *password) {
    (void)noc::PrepareSessionKey(handle, key, password);
    // The real preparation has run by now, so the table and the password are treated as in any
    // other run; only the returned value is replaced. The job takes 1 as a weak key.
    return 1;
}
// Swaps in a key step for one scope and restores the previous one in the destructor, so that a
// failed assertion cannot leave the replacement in place for later tests.
class KeyStep {
  public:
    explicit KeyStep(noc::seam::KeyStep step) : previous_(noc::seam::SetKeyStep(step)) {}
    ~KeyStep() { noc::seam::SetKeyStep(previous_); }

  private:
    noc::seam::KeyStep previous_;
};

TEST_F(FileJob, WeakKeyRefusesEncryptionAndLeavesNothing) {
    Put(At("a"), Pattern(3000));
    {
        KeyStep weak(WeakKeyStep);
        script.Add(Box(u"Weak key used. Encryption rejected.", u"Error", kError));
        // The refusal comes after the key step, hence the zeros: a refused run still consumes the
        // password.
        EXPECT_EQ(Run(0, At("a")), kZeros);
    }
    EXPECT_EQ(Listing(), std::vector<std::string>{"a"}) << "no header-only container";
    EXPECT_EQ(result.output, std::u16string());
    EXPECT_EQ(Contents(At("a")), Pattern(3000));

    // No table at all gets the same refusal; a container the user agreed
    // to replace is not given up for a refusal.
    Put(At("a.noc"), "older container");
    {
        // Failing from the first allocation on means that no key table can be had at all, neither
        // at once nor on a second attempt.
        plat::fake::HeapFault exhausted(1, plat::fake::Persist::FromThenOn);
        script.Add(Box(kAlreadyExists, u"Error", kError));
        script.Add(SavePicker(Wide(At("a.noc")), Wide(At("a.noc"))));
        script.Add(Box(u"Weak key used. Encryption rejected.", u"Error", kError));
        EXPECT_EQ(Run(0, At("a")), kZeros);
    }
    EXPECT_EQ(Contents(At("a.noc")), "older container");
}

TEST_F(FileJob, NoTableWhenRestoringRemovesTheEmptyOutput) {
    Put(At("a"), "data");
    Encrypt(At("a"));
    fs::remove(At("a"));
    // Set up only after Encrypt, which needs a table itself. Restoring reports the lack of memory
    // as such, while encrypting answers with its weak key message.
    plat::fake::HeapFault exhausted(1, plat::fake::Persist::FromThenOn);
    script.Add(Box(u"Not enough memory. Operation aborted.", u"Error", kError));
    EXPECT_EQ(Run(1, At("a.noc")), kZeros);
    EXPECT_EQ(Listing(), std::vector<std::string>{"a.noc"});
}

TEST_F(FileJob, ClosingQuestions) {
    Put(At("a"), "data");
    script.Add(Box(kRemoveOriginal, u"Info", kQuestion, plat::kAnswerNo));
    (void)Run(0, At("a"));
    EXPECT_EQ(Listing(), (std::vector<std::string>{"a", "a.noc"}));
    EXPECT_EQ(result.outcome, noc::JobOutcome::Done);
    EXPECT_EQ(result.output, Wide(At("a.noc")));
    EXPECT_FALSE(result.originalRemoved);

    // A removal that fails is said, and the container stays.
    files.FailCall(plat::fake::Op::RemoveIfUnchanged, 1);
    // The container of the run before has to go, or this run would meet it and ask through the
    // picker instead of reaching the closing question.
    fs::remove(At("a.noc"));
    script.Add(Box(kRemoveOriginal, u"Info", kQuestion, plat::kAnswerYes));
    script.Add(Box(u"Unable to remove original file.", u"Error", kError));
    (void)Run(0, At("a"));
    EXPECT_EQ(Listing(), (std::vector<std::string>{"a", "a.noc"}));
    EXPECT_EQ(result.outcome, noc::JobOutcome::RemoveFailed);
    EXPECT_FALSE(result.originalRemoved);

    fs::remove(At("a.noc"));
    script.Add(Box(kRemoveOriginal, u"Info", kQuestion, plat::kAnswerYes));
    (void)Run(0, At("a"));
    EXPECT_EQ(Listing(), std::vector<std::string>{"a.noc"});
    EXPECT_TRUE(result.originalRemoved);

    // Works without a picker only because the run before removed the original, which leaves the
    // stored path free.
    script.Add(Box(kLaunchViewer, u"Info", kQuestion, plat::kAnswerYes));
    script.Add(Launch(Wide(At("a")), false));
    script.Add(Box(u"An error occured while launching default viewer", u"Error", kError));
    (void)Run(1, At("a.noc"));
    EXPECT_EQ(Contents(At("a")), "data");
    // The launch comes after the restore is complete, so its failure changes the outcome but must
    // not cost the user the file.
    EXPECT_EQ(result.outcome, noc::JobOutcome::ViewerFailed);
    EXPECT_EQ(result.output, Wide(At("a"))) << "the restored file stays";
}

TEST_F(FileJob, EncryptedPathLimit) {
    // The container name must fit 255 characters: the input at most 251.
    const std::string prefix = dir.string() + "/";
    // With ".noc" added, 251 becomes 255 and just fits, while 252 becomes 256 and does not. At 255
    // the input's own name is still within the limit, so it is the container's length that
    // decides.
    for (const std::size_t length : {251u, 252u, 255u}) {
        SCOPED_TRACE(length);
        // The folder's length varies, so the name is filled up to the total: after a prefix of 25
        // characters, 226 letters make 251.
        const fs::path input = prefix + std::string(length - prefix.size(), 'n');
        ASSERT_EQ(Wide(input).size(), length);
        Put(input, "data");
        if (length == 251) {
            Encrypt(input);
            EXPECT_EQ(Wide(input.string() + ".noc").size(), 255u);
            EXPECT_TRUE(fs::exists(input.string() + ".noc"));
        } else {
            script.Add(Box(u"File name too long. Operation aborted.", u"Error", kError));
            // The length is checked before the key step, which leaves the password as it was.
            EXPECT_EQ(Run(0, input), "password");
        }
        EXPECT_EQ(Contents(input), "data");
        fs::remove(input);
        fs::remove(input.string() + ".noc");
        EXPECT_TRUE(Listing().empty());
    }
}

TEST_F(FileJob, MalformedContainersCreateNothing) {
    struct Row {
        const char *what;
        // Kept as std::string, since the rows contain zero bytes that a plain literal would end
        // at.
        std::string bytes;
        int reads; // reads the job may make before it stops
    };
    // A place where a file could be created. If a damaged header were accepted by mistake, the
    // output would appear in the listing.
    const std::u16string name = Wide(At("out"));
    const std::string header = HeaderBytes(name);
    // The length field has its lowest byte first: 00 01 00 00 is 256, one more than a path may
    // have. Such a length must stop the job after the single read that fetched it, before any path
    // is read. The rows with a bad path allow a second read, and those cut short one more to
    // notice the end.
    const Row rows[] = {
        {"empty", "", 1},
        {"three bytes", std::string("\x01\x00\x00", 3), 2},
        {"PathLength 256", std::string("\x00\x01\x00\x00", 4) + std::string(600, 'a'), 1},
        {"PathLength 0xFFFFFFFF", std::string("\xFF\xFF\xFF\xFF", 4) + std::string(600, 'a'), 1},
        {"path cut short", header.substr(0, header.size() - 1), 3},
        {"zero inside the path", HeaderBytes(std::u16string(u"/tmp\0x", 6)) + "body", 2},
        {"PathLength 0", std::string(4, '\0') + "body", 2},
        {"an unpaired surrogate", HeaderBytes(name + u"\xD800") + "body", 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Put(At("c.noc"), row.bytes);
        // The fixture's counter runs on through all rows, so each row is measured from its own
        // start.
        const int before = files.Calls(plat::fake::Op::Read);
        script.Add(Box(u"Invalid encrypted file. Operation aborted.", u"Error", kError));
        EXPECT_EQ(Run(1, At("c.noc")), "password");
        EXPECT_LE(files.Calls(plat::fake::Op::Read) - before, row.reads);
        // An absolute 0 works here because no container is made by a job in this test; the rows
        // are written directly.
        EXPECT_EQ(files.Calls(plat::fake::Op::CreateForWriting), 0);
        EXPECT_EQ(Listing(), std::vector<std::string>{"c.noc"});
    }
}

TEST_F(FileJob, NameAppearingBetweenProbeAndCreateIsNotReplaced) {
    // A probe that finds nothing, and a file that turns up right after it.
    class Racing final : public plat::fake::FaultyFiles {
      public:
        using FaultyFiles::FaultyFiles;
        fs::path plant;
        plat::File *OpenExistingForWriting(const char16_t *path) override {
            plat::File *probe = FaultyFiles::OpenExistingForWriting(path);
            Put(plant, "planted");
            return probe;
        }
    } racing{nativefs::RealFiles()};
    racing.plant = At("a.noc");
    plat::Installed installed(plat::Services{&racing, nullptr, nullptr});

    Put(At("a"), "data");
    script.Add(Box(u"Unable to open output file.", u"Error", kError));
    (void)Run(0, At("a"));
    EXPECT_EQ(Contents(At("a.noc")), "planted");
}

// A container may be read by whoever could read its original, and a
// restored file by whoever could read its container: never by more, and
// never past the umask.
TEST_F(FileJob, ModesFollowTheFileNeverWider) {
    struct Case {
        bool ownerOnly; // the original
        unsigned bits;  // its POSIX bits, and the umask over both jobs
        unsigned umask;
        unsigned container, restored; // what they get
    };
    const Case cases[] = {
        {true, 0600, 0000, 0600, 0600}, // no wider under an empty umask
        {false, 0644, 0022, 0644, 0644},
        {false, 0666, 0077, 0600, 0600}, // the umask narrows
        {false, 0640, 0002, 0640, 0640},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bits);
        Put(At("a"), "data");
#ifdef _WIN32
        if (c.ownerOnly && !nativefs::MakeOwnerOnly(At("a")))
            FAIL() << "cannot make the original owner-only";
#else
        fs::permissions(At("a"), fs::perms(c.bits));
        const mode_t saved = ::umask(static_cast<mode_t>(c.umask));
#endif
        Encrypt(At("a"));
        fs::remove(At("a"));
        script.Add(Box(kLaunchViewer, u"Info", kQuestion, plat::kAnswerNo));
        (void)Run(1, At("a.noc"));
#ifdef _WIN32
        EXPECT_EQ(nativefs::IsOwnerOnly(At("a.noc")), c.ownerOnly);
        EXPECT_EQ(nativefs::IsOwnerOnly(At("a")), c.ownerOnly);
#else
        ::umask(saved);
        EXPECT_EQ(fs::status(At("a.noc")).permissions(), fs::perms(c.container));
        EXPECT_EQ(fs::status(At("a")).permissions(), fs::perms(c.restored));
#endif
        fs::remove(At("a"));
        fs::remove(At("a.noc"));
    }
}

// An output that cannot be made says why in the words that are true: the
// input itself under another name, or a file another job has open.
TEST_F(FileJob, OutputThatCannotBeMadeSaysWhy) {
    Put(At("a"), "data");
    fs::create_hard_link(At("a"), At("b"));
    for (const char *name : {"a", "b"}) {
        SCOPED_TRACE(name);
        noc::FileJobOptions options;
        const std::u16string output = Wide(At(name));
        options.outputName = output.c_str();
        script.Add(Box(u"Unable to open output file.", u"Error", kError));
        (void)Run(0, At("a"), "password", options);
        EXPECT_EQ(result.outcome, noc::JobOutcome::OutputUnopened);
        EXPECT_EQ(std::u16string(result.reason), u"The name leads to the input file itself");
    }
    EXPECT_EQ(Contents(At("a")), "data");

    // What another job reads or writes is that job's, whatever its name.
    Encrypt(At("a"));
    fs::remove(At("b"));
    plat::File *held = files.OpenForReading(Wide(At("a")).c_str());
    ASSERT_NE(held, nullptr);
    script.Add(Box(u"Unable to open output file.", u"Error", kError));
    (void)Run(1, At("a.noc"));
    EXPECT_TRUE(files.Close(held));
    EXPECT_EQ(result.outcome, noc::JobOutcome::OutputUnopened);
    EXPECT_EQ(std::u16string(result.reason), u"In use by another Nocturo job");
    EXPECT_EQ(Contents(At("a")), "data");
}

// What a killed job left unfinished beside the file, the next job there
// removes, and says so once.
TEST_F(FileJob, LeftoverOfAKilledJobIsRemovedByTheNextJob) {
    Put(At("a"), "data");
    const char *leftover = ".nocturo-output-0123456789ab.tmp";
    Put(At(leftover), "half of a restored file");
    std::u16string folder = Wide(dir);
    script.Add(Box(u"Finished what an interrupted job had begun in " + folder +
                       u": removed 1 unfinished output.",
                   u"Info", kInfo));
    script.Add(Box(kRemoveOriginal, u"Info", kQuestion, plat::kAnswerNo));
    (void)Run(0, At("a"));
    EXPECT_EQ(result.outcome, noc::JobOutcome::Done);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"a", "a.noc"}));
    EXPECT_TRUE(script.Finished());
}

TEST_F(FileJob, ExplicitOutputNameForRestoring) {
    Put(At("a"), "data");
    Encrypt(At("a"));
    const std::u16string target = Wide(At("chosen"));
    noc::FileJobOptions options;
    // Only a pointer is handed over, so target has to outlive both runs that use these options.
    options.outputName = target.c_str();
    // The stored path is taken by "a", yet no box about an existing file is expected, because the
    // explicit name replaces it.
    script.Add(Box(kLaunchViewer, u"Info", kQuestion, plat::kAnswerNo));
    (void)Run(1, At("a.noc"), "password", options);
    EXPECT_EQ(Contents(At("chosen")), "data");
    EXPECT_EQ(Contents(At("a")), "data") << "the stored path is left alone";

    // Guarded like any other name.
    script.Add(Box(kAlreadyExists, u"Error", kError));
    // The chosen name exists since the first run. The picker must propose that name, not the path
    // stored in the container.
    script.Add(SavePicker(target, std::nullopt));
    script.Add(Box(u"Operation aborted", u"Info", kInfo));
    (void)Run(1, At("a.noc"), "password", options);
}

// A key found without its password restores what the password would, and
// the password given beside it is wiped unread.
TEST_F(FileJob, RestoringWithAPreparedKey) {
    Put(At("a.txt"), "some words of a text file, long enough to be judged as one\n");
    Encrypt(At("a.txt"), "secret");
    fs::remove(At("a.txt"));
    std::uint8_t key[8];
    ASSERT_TRUE(noc::PasswordToKey(key, "secret", 32));
    noc::FileJobOptions options;
    options.key = key;
    options.check = noc::PasswordCheck::Refuse;
    script.Add(Box(kLaunchViewer, u"Info", kQuestion, plat::kAnswerNo));
    EXPECT_EQ(Run(1, At("a.txt.noc"), "wrong", options), std::string(5, '\0'));
    EXPECT_EQ(Contents(At("a.txt")),
              "some words of a text file, long enough to be judged as one\n");

    // The key decides, not the password beside it.
    fs::remove(At("a.txt"));
    ASSERT_TRUE(noc::PasswordToKey(key, "wrong", 32));
    script.Add(Box(kLaunchViewer, u"Info", kQuestion, plat::kAnswerNo));
    (void)Run(1, At("a.txt.noc"), "secret", options);
    EXPECT_NE(Contents(At("a.txt")),
              "some words of a text file, long enough to be judged as one\n");
}

TEST_F(FileJob, ProgressAndCancel) {
    const std::size_t size = 600 * 1024;
    Put(At("a"), Pattern(size));
    Encrypt(At("a"));
    // The 600 KiB give reports at 256 and 512 KiB and a last one for the remaining 88 KiB, three
    // in all.
    ASSERT_EQ(ui.progress.size(), 3u);
    EXPECT_EQ(ui.progress[0].done, 256u * 1024);
    EXPECT_EQ(ui.progress[0].total, size);
    EXPECT_EQ(ui.progress[1].done, 512u * 1024);
    EXPECT_EQ(ui.progress[2].done, size);
    EXPECT_EQ(ui.progress[2].total, size) << "done == total ends the display";
    for (const auto &call : ui.progress)
        EXPECT_EQ(call.owner, kOwner);

    // Stopped after the first report: stopped like a failed read, no output.
    fs::remove(At("a.noc"));
    ui.progress.clear();
    // The display asks to stop at its first report, when 256 of the 600 KiB are done, so an
    // unfinished output exists at that moment.
    ui.cancelAfterProgress = 1;
    script.Add(Box(u"Operation aborted", u"Info", kInfo));
    (void)Run(0, At("a"));
    EXPECT_EQ(Listing(), std::vector<std::string>{"a"});
    // A stopped run must close the display as well, and it does so the usual way, with a final
    // report whose done equals total.
    EXPECT_EQ(ui.progress.back().done, ui.progress.back().total);

    // Also when the user had agreed to replace an existing container: a stop
    // leaves it as it was, never a fragment under its name.
    Put(At("a.noc"), "old container");
    ui.progress.clear();
    ui.cancelAfterProgress = 1;
    script.Add(Box(kAlreadyExists, u"Error", kError));
    script.Add(SavePicker(Wide(At("a.noc")), Wide(At("a.noc"))));
    script.Add(Box(u"Operation aborted", u"Info", kInfo));
    (void)Run(0, At("a"));
    EXPECT_EQ(Listing(), (std::vector<std::string>{"a", "a.noc"}));
    EXPECT_EQ(Contents(At("a.noc")), "old container");
}

// "Remove original file ?" removes the file that was encrypted, and only
// while the name still holds it unchanged; whatever happened meanwhile,
// during the run or while the question waited, the user is told.
TEST_F(FileJob, RemovalTakesOnlyTheFileThatWasEncrypted) {
    const std::u16string kChanged =
        u"The original file has changed since it was read. It was not removed.";
    struct Case {
        const char *what;
        plat::fake::Op moment; // the change comes right before this call
        std::function<void(const fs::path &)> change;
        std::string left; // what is at the input's name afterwards, "" for nothing
    };
    const Case cases[] = {
        {"replaced by a newer version during the run", plat::fake::Op::Commit,
         [](const fs::path &a) {
             Put(a.string() + ".new", "newer version");
             fs::rename(a.string() + ".new", a);
         },
         "newer version"},
        {"edited in place while the question waited", plat::fake::Op::RemoveIfUnchanged,
         [](const fs::path &a) { std::ofstream(a, std::ios::app) << " and an edit"; },
         "version one and an edit"},
        {"moved away while the question waited", plat::fake::Op::RemoveIfUnchanged,
         [](const fs::path &a) { fs::rename(a, a.string() + ".moved"); }, ""},
        {"edited in place, same size, its modification time put back",
         plat::fake::Op::RemoveIfUnchanged,
         [](const fs::path &a) {
             const fs::file_time_type modified = fs::last_write_time(a);
             std::ofstream(a, std::ios::in | std::ios::out) << "VERSION";
             fs::last_write_time(a, modified);
         },
         "VERSION one"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Put(At("a"), "version one");
        files.Before(c.moment, [this, &c] { c.change(At("a")); });
        script.Add(Box(kRemoveOriginal, u"Info", kQuestion, plat::kAnswerYes));
        script.Add(Box(kChanged, u"Error", kError));
        (void)Run(0, At("a"));
        EXPECT_EQ(result.outcome, noc::JobOutcome::OriginalChanged);
        EXPECT_FALSE(result.originalRemoved);
        EXPECT_EQ(fs::exists(At("a")) ? Contents(At("a")) : "", c.left);
        EXPECT_EQ(result.output, Wide(At("a.noc"))) << "the container is whole all the same";
        for (const char *name : {"a", "a.noc", "a.moved"})
            fs::remove(At(name));
    }
}

#ifndef _WIN32 // symbolic links there need a privilege
TEST_F(FileJob, RemovalThroughALinkTakesTheFileAndTheLink) {
    fs::create_directory(At("real"));
    Put(At("real/plain"), "secret");
    fs::create_symlink(At("real/plain"), At("link"));
    script.Add(Box(kRemoveOriginal, u"Info", kQuestion, plat::kAnswerYes));
    script.Add(Box(u"The original file was reached through a link. The file and the link were "
                   u"both removed.",
                   u"Info", kInfo));
    (void)Run(0, At("link"));
    EXPECT_EQ(result.outcome, noc::JobOutcome::Done);
    EXPECT_TRUE(result.originalRemoved);
    EXPECT_FALSE(fs::exists(At("real/plain"))) << "no plaintext survives a Yes";
    EXPECT_FALSE(fs::is_symlink(At("link")));
    EXPECT_TRUE(fs::exists(At("link.noc")));
}

// A file renamed into the original's place at the very moment of removal
// is put back; when even that place was taken again meanwhile, the user
// hears where the file went.
TEST_F(FileJob, RemovalSaysWhereAFileItCouldNotPutBackIs) {
    Put(At("a"), "version one");
    struct Restore {
        ~Restore() { (void)plat::posix::testing::SetRemovalHook({}); }
    } restore;
    std::string aside; // the temporary name, seen in the folder
    (void)plat::posix::testing::SetRemovalHook([this,
                                                &aside](plat::posix::testing::RemovalStep step) {
        const bool first = step == plat::posix::testing::RemovalStep::Checked;
        if (!first) {
            for (const auto &entry : fs::directory_iterator(dir))
                if (entry.path().filename().string().starts_with(".nocturo-original-"))
                    aside = entry.path().filename().string();
            script.Add(Box(u"The file found under the original's name was moved to " +
                               Wide(At(aside)) +
                               u": the name was taken again before it could be put back.",
                           u"Warning", kError));
            script.Add(Box(u"The original file has changed since it was read. It was not removed.",
                           u"Error", kError));
        }
        Put(At("new"), first ? "newer version" : "newest version");
        fs::rename(At("new"), At("a"));
    });
    script.Add(Box(kRemoveOriginal, u"Info", kQuestion, plat::kAnswerYes));
    (void)Run(0, At("a"));
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(result.outcome, noc::JobOutcome::OriginalChanged);
    EXPECT_EQ(Contents(At("a")), "newest version");
    EXPECT_EQ(Contents(At(aside)), "newer version");
    EXPECT_TRUE(script.Finished());
}

// Other hard links keep the plaintext after its name is gone: the user who
// said Yes hears how many, and the run is no success.
TEST_F(FileJob, RemovalTellsOfOtherHardLinks) {
    struct Case {
        std::vector<const char *> links;
        std::u16string message; // "" when the removal is complete
    };
    // One and several links have different wording, "1 other link" and "2 other links", so both
    // forms are checked beside the case without any.
    const Case cases[] = {
        {{}, u""},
        {{"b"},
         u"The original file has 1 other link. Its name was removed, but its contents are "
         u"still reachable through that link."},
        {{"b", "c"},
         u"The original file has 2 other links. Its name was removed, but its contents are "
         u"still reachable through them."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.links.size());
        Put(At("a"), "secret");
        // Each hard link is a further name for the same file, so removing "a" leaves the plaintext
        // readable through the others.
        for (const char *link : c.links)
            fs::create_hard_link(At("a"), At(link));
        script.Add(Box(kRemoveOriginal, u"Info", kQuestion, plat::kAnswerYes));
        if (!c.message.empty())
            script.Add(Box(c.message, u"Error", kError));
        (void)Run(0, At("a"));
        EXPECT_EQ(result.outcome,
                  c.links.empty() ? noc::JobOutcome::Done : noc::JobOutcome::LinksRemain);
        // The name "a" is gone in each row, yet originalRemoved is true only when no other link
        // keeps the contents.
        EXPECT_EQ(result.originalRemoved, c.links.empty());
        EXPECT_FALSE(fs::exists(At("a")));
        for (const char *link : c.links) {
            EXPECT_EQ(Contents(At(link)), "secret");
            fs::remove(At(link));
        }
        fs::remove(At("a.noc"));
    }
}
#endif

} // namespace
} // namespace jobtest
