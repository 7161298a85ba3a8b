// SPDX-License-Identifier: MIT
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "native_files.h"
#include "nocturo/fake_ui.h"
#include "nocturo/faulty_files.h"

namespace {

namespace fs = std::filesystem;
using namespace plat::fake;
using plat::kAnswerNo;
using plat::kAnswerYes;

constexpr plat::Window kOwner{42};

// ---------------------------------------------------------------- script --

TEST(Script, PlaysStepsInOrderAndRecordsThem) {
    Script script;
    script.Add(Box(u"Question ?", u"Info", 0x10064, kAnswerNo));
    script.Add(SavePicker(u"/a.noc", u"/b.noc"));
    script.Add(SavePicker(u"/b.noc", std::nullopt));
    script.Add(Launch(u"/b", false));
    ScriptedUi ui(script);

    EXPECT_EQ(ui.ShowBox(kOwner, u"Question ?", u"Info", 0x10064), kAnswerNo);
    char16_t name[8] = u"/a.noc";
    plat::PickerRequest request{plat::Window::None, u"All Files (*.*)\0*.*\0", name, 8, 0};
    EXPECT_TRUE(ui.PickFileToSave(request));
    EXPECT_EQ(std::u16string(name), u"/b.noc");
    EXPECT_FALSE(ui.PickFileToSave(request));
    EXPECT_EQ(std::u16string(name), u"/b.noc") << "a cancelled picker leaves the name";
    EXPECT_FALSE(ui.OpenWithDefaultHandler({plat::Window::None, u"/b", 1, nullptr}));
    EXPECT_TRUE(script.Finished());

    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].owner, kOwner);
    ASSERT_EQ(ui.pickers.size(), 2u);
    EXPECT_EQ(ui.pickers[0].filter, std::u16string(u"All Files (*.*)\0*.*\0", 20));
    EXPECT_EQ(ui.launches.at(0).file, u"/b");
    EXPECT_TRUE(script.Failures().empty());
}

void UnexpectedBox() {
    Script script;
    ScriptedUi ui(script);
    (void)ui.ShowBox(kOwner, u"surprise", u"Error", 0x10010);
}

void MismatchedTitle() {
    Script script;
    script.Add(Box(u"expected", u"Error", 0x10010));
    ScriptedUi ui(script);
    (void)ui.ShowBox(kOwner, u"expected", u"Info", 0x10040);
}

void UnusedStep() {
    Script script;
    script.Add(Launch(u"/x", true));
}

void WrongKind() {
    Script script;
    script.Add(Launch(u"/x", true));
    ScriptedUi ui(script);
    char16_t name[4] = u"";
    plat::PickerRequest request{plat::Window::None, nullptr, name, 4, 0};
    EXPECT_FALSE(ui.PickFileToOpen(request));
    script.Verify();
}

// The failures fn reports, caught before they reach this test.
std::vector<std::string> FailuresOf(void (*fn)()) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        fn();
    }
    std::vector<std::string> messages;
    for (int i = 0; i < results.size(); ++i)
        messages.push_back(results.GetTestPartResult(i).message());
    return messages;
}

TEST(Script, UnexpectedMismatchedAndUnusedStepsFailTheTest) {
    using ::testing::ElementsAre;
    using ::testing::HasSubstr;
    EXPECT_THAT(FailuresOf(UnexpectedBox),
                ElementsAre(HasSubstr("unexpected call: message box \"surprise\"")));
    EXPECT_THAT(FailuresOf(MismatchedTitle), ElementsAre(HasSubstr("mismatched call")));
    EXPECT_THAT(FailuresOf(UnusedStep),
                ElementsAre(HasSubstr("step never reached: default handler for \"/x\"")));
    // The wrong kind of call, then the step it did not take, reported once.
    EXPECT_THAT(FailuresOf(WrongKind),
                ElementsAre(HasSubstr("expected: default handler"),
                            HasSubstr("step never reached: default handler")));
}

// A step kind defined outside the fake's own files, the way other scripted
// backends add theirs.
struct Beep : Step {
    int pitch;
    explicit Beep(int pitch_) : pitch(pitch_) {}
    std::string Describe() const override { return "beep " + std::to_string(pitch); }
};

void TakeBeyondTheEnd() {
    Script script;
    (void)script.Take<Beep>("beep");
}

TEST(Script, TakesStepKindsDefinedElsewhere) {
    Script script;
    script.Add(Beep(440));
    script.Add(Box(u"after", u"Info", 0x10040));
    ScriptedUi ui(script);
    Beep *beep = script.Take<Beep>("beep");
    ASSERT_NE(beep, nullptr);
    EXPECT_EQ(beep->pitch, 440);
    EXPECT_EQ(ui.ShowBox(kOwner, u"after", u"Info", 0x10040), plat::kAnswerOk);
    EXPECT_TRUE(script.Finished());
    EXPECT_NONFATAL_FAILURE(TakeBeyondTheEnd(), "expected: nothing more");
}

TEST(ScriptedUi, CancelComesAfterTheGivenProgress) {
    Script script;
    ScriptedUi ui(script);
    EXPECT_FALSE(ui.CancelRequested());
    ui.cancelAfterProgress = 2;
    ui.Progress(kOwner, 1, 10);
    EXPECT_FALSE(ui.CancelRequested());
    ui.Progress(kOwner, 2, 10);
    EXPECT_TRUE(ui.CancelRequested());
}

// ---------------------------------------------------------------- files --

class FaultyFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = nativefs::NewScratchFolder();
        ASSERT_FALSE(dir_.empty());
        name_ = nativefs::Wide(dir_ / "f");
    }
    void TearDown() override { fs::remove_all(dir_); }

    plat::File *Create() {
        return files.CreateForWriting(name_.c_str(), plat::CreateMode::ReplaceExisting, 0666);
    }
    // Writes pieces of `piece` bytes until `total`; returns how many writes
    // went through in full.
    int WritePieces(plat::File *file, std::uint32_t piece, std::uint32_t total,
                    std::uint64_t *stored) {
        std::string data(piece, 'x');
        int full = 0;
        *stored = 0;
        for (std::uint32_t at = 0; at < total; at += piece) {
            std::uint32_t count = 0;
            if (files.Write(file, data.data(), piece, &count) && count == piece)
                ++full;
            *stored += count;
        }
        return full;
    }

    fs::path dir_;
    std::u16string name_;
    FaultyFiles files{nativefs::RealFiles()};
};

TEST_F(FaultyFilesTest, CountdownFailsOnceOrFromThenOn) {
    struct Row {
        Persist persist;
        int fullWrites;
        std::uint64_t bytes;
    };
    for (const Row row : {Row{Persist::Once, 4, 40}, Row{Persist::FromThenOn, 2, 20}}) {
        files.FailCall(Op::Write, 3, row.persist);
        plat::File *file = Create();
        ASSERT_NE(file, nullptr);
        std::uint64_t stored = 0;
        EXPECT_EQ(WritePieces(file, 10, 50, &stored), row.fullWrites);
        EXPECT_EQ(stored, row.bytes);
        EXPECT_TRUE(files.Commit(file));
        EXPECT_TRUE(files.Close(file));
        EXPECT_EQ(fs::file_size(dir_ / "f"), row.bytes) << "failed writes store nothing";
    }
    EXPECT_EQ(files.Calls(Op::Write), 10);
    EXPECT_EQ(files.Injected(), 1 + 3);
}

TEST_F(FaultyFilesTest, FailedOpenAndCloseBehaveAsTheContractSays) {
    files.FailCall(Op::CreateForWriting, 1);
    EXPECT_EQ(Create(), nullptr);
    EXPECT_FALSE(fs::exists(dir_ / "f")) << "the parent was never asked";
    plat::File *file = Create();
    ASSERT_NE(file, nullptr);
    files.FailCall(Op::Commit, 1);
    EXPECT_FALSE(files.Commit(file));
    EXPECT_FALSE(fs::exists(dir_ / "f")) << "a failed commit names nothing";
    EXPECT_TRUE(files.Commit(file));
    files.FailCall(Op::Close, 1);
    EXPECT_FALSE(files.Close(file));
    EXPECT_EQ(files.OpenCount(), 0u);
    // Released for real: its lock is gone.
    plat::File *again = files.OpenExistingForWriting(name_.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(files.Close(again));
}

TEST_F(FaultyFilesTest, ReadFailsAtTheGivenByte) {
    {
        std::ofstream raw(dir_ / "f", std::ios::binary);
        for (int i = 0; i < 3000; ++i)
            raw.put(static_cast<char>(i & 0xFF));
        ASSERT_TRUE(raw.good());
    }

    files.FailReadAt(2500);
    plat::File *file = files.OpenForReading(name_.c_str());
    ASSERT_NE(file, nullptr);
    unsigned char buffer[1024];
    std::uint32_t delivered = 0;
    EXPECT_TRUE(files.Read(file, buffer, 1024, &delivered));
    EXPECT_TRUE(files.Read(file, buffer, 1024, &delivered));
    EXPECT_FALSE(files.Read(file, buffer, 1024, &delivered));
    EXPECT_EQ(delivered, 2500u - 2048u) << "the bytes before the fault arrive";
    EXPECT_EQ(buffer[0], 2048 & 0xFF);
    EXPECT_FALSE(files.Read(file, buffer, 1024, &delivered));
    EXPECT_EQ(delivered, 0u);
    EXPECT_TRUE(files.Close(file));
}

TEST_F(FaultyFilesTest, FullDiskStoresLessThanAsked) {
    files.FillDiskAt(25);
    plat::File *file = Create();
    ASSERT_NE(file, nullptr);
    std::uint64_t stored = 0;
    EXPECT_EQ(WritePieces(file, 10, 40, &stored), 2);
    EXPECT_EQ(stored, 25u);
    EXPECT_TRUE(files.Commit(file));
    EXPECT_TRUE(files.Close(file));
    EXPECT_EQ(fs::file_size(dir_ / "f"), 25u);
}

TEST_F(FaultyFilesTest, ShortReadsStillDeliverEverything) {
    {
        std::ofstream raw(dir_ / "f", std::ios::binary);
        raw << "0123456789";
        ASSERT_TRUE(raw.good());
    }
    files.LimitReads(3);
    plat::File *file = files.OpenForReading(name_.c_str());
    ASSERT_NE(file, nullptr);
    std::string back;
    char buffer[16];
    std::uint32_t delivered = 0;
    while (files.Read(file, buffer, sizeof buffer, &delivered) && delivered > 0) {
        EXPECT_LE(delivered, 3u);
        back.append(buffer, delivered);
    }
    EXPECT_EQ(back, "0123456789");
    EXPECT_TRUE(files.Close(file));
}

// ---------------------------------------------------------------- heap --

TEST(HeapFault, ExhaustsTheNthAllocationThenPutsTheHeapBack) {
    {
        HeapFault fault(2);
        void *first = noc::HeapAllocate(16);
        void *second = noc::HeapAllocate(16);
        void *third = noc::HeapAllocate(16);
        EXPECT_NE(first, nullptr);
        EXPECT_EQ(second, nullptr);
        EXPECT_NE(third, nullptr);
        EXPECT_EQ(fault.Allocations(), 3);
        EXPECT_EQ(fault.Failed(), 1);
        noc::HeapRelease(first);
        noc::HeapRelease(third);
    }
    {
        HeapFault fault(1, Persist::FromThenOn);
        EXPECT_EQ(noc::HeapAllocate(16), nullptr);
        EXPECT_EQ(noc::HeapAllocate(16), nullptr);
    }
    void *after = noc::HeapAllocate(16);
    EXPECT_NE(after, nullptr);
    noc::HeapRelease(after);
}

} // namespace
