// SPDX-License-Identifier: MIT
// Containers as the format lays them out, against a construction of our
// own: the header by hand, the body from OpenSSL's DES in 64-bit CFB.
#include <cstring>
#include <openssl/des.h>
#include <unistd.h>

#include "job_fixture.h"
#include "nocturo/filejob_testing.h"
#include "nocturo/keying.h"

namespace jobtest {
namespace {

// Checks whole encrypting and restoring jobs against containers assembled from HeaderBytes and a
// DES CFB body that OpenSSL computes with a zero starting block. A test writes its input with Put,
// queues the answer to the closing question in the script, and then calls Run, with 0 to encrypt
// and 1 to restore. The answer has to be queued before the run that asks for it. Encrypt bundles
// these steps with the answer No, so the input is still there afterwards. Because the stored path
// decides where a restore lands, tests move or delete the original first when they look for a new
// file at that path.
std::string ReferenceCfb(const std::string &data, const std::uint8_t key[8], int mode) {
    DES_cblock block;
    std::memcpy(block, key, 8);
    DES_key_schedule schedule;
    DES_set_key_unchecked(&block, &schedule); // weak keys too: decrypting accepts them
    DES_cblock iv = {0, 0, 0, 0, 0, 0, 0, 0};
    int position = 0;
    std::string out(data.size(), '\0');
    DES_cfb64_encrypt(reinterpret_cast<const unsigned char *>(data.data()),
                      reinterpret_cast<unsigned char *>(out.data()), static_cast<long>(data.size()),
                      &schedule, &iv, &position, mode);
    return out;
}

// The header stores the input's own path, without the .noc suffix, and is not encrypted. The
// cipher starts fresh at the first body byte, so the header's length has no effect on the
// keystream.
std::string ReferenceContainer(const fs::path &input, const std::string &data,
                               const std::uint8_t key[8]) {
    return HeaderBytes(Wide(input)) + ReferenceCfb(data, key, DES_ENCRYPT);
}

class Format : public JobTest {};

TEST_F(Format, HeaderOfBackslashATxt) {
    // On this system "\a.txt" is a file name like any other; from the
    // folder it lives in, the job sees exactly the six characters.
    const fs::path saved = fs::current_path();
    // The relative name must resolve inside the scratch folder, because the header is expected to
    // hold the path as it was passed in, not an absolute form of it.
    fs::current_path(dir);
    Put(At("\\a.txt"), "hello");
    script.Add(Box(kRemoveOriginal, u"Info", kQuestion, plat::kAnswerNo));
    (void)Run(0, "\\a.txt");
    fs::current_path(saved);

    const std::string container = Contents(At("\\a.txt.noc"));
    // The length is 6, low byte first, followed by six two-byte characters: 4 + 2 * 6 = 16 bytes.
    // The explicit 16 is needed because the literal contains zero bytes, and the plain constructor
    // would stop at the first one.
    const std::string expected("\x06\x00\x00\x00\x5C\x00\x61\x00\x2E\x00\x74\x00\x78\x00\x74\x00",
                               16);
    ASSERT_EQ(container.size(), 16u + 5u);
    EXPECT_EQ(container.substr(0, 16), expected);
    // Row 4 of the vectors is the entry for "password", which PiecesOfAnySizeGiveTheSameContainer
    // asserts. Reordering the vector file would break this line.
    EXPECT_EQ(container.substr(16), ReferenceCfb("hello", PasswordKeys().at(4).key, DES_ENCRYPT))
        << "the body begins at offset 16";
}

TEST_F(Format, ContainersMatchTheIndependentConstruction) {
    const std::vector<PasswordKey> rows = PasswordKeys();
    ASSERT_GE(rows.size(), 10u);
    // Empty, inside one block, block ends, the device's piece ends, the
    // job's own piece ends, several pieces with a short last block.
    const std::size_t sizes[] = {0,
                                 1,
                                 7,
                                 8,
                                 9,
                                 1023,
                                 1024,
                                 1025,
                                 2048,
                                 3001,
                                 noc::kPieceSize - 1,
                                 noc::kPieceSize,
                                 noc::kPieceSize + 1,
                                 600 * 1024 + 3};
    std::size_t row = 0;
    for (const std::size_t size : sizes) {
        // Rows are taken in turn and wrap around, so the sizes are also spread over different
        // keys. With exactly 10 rows, the eleventh size would use row 0 again.
        const PasswordKey &key = rows[row++ % rows.size()];
        SCOPED_TRACE(testing::Message() << "size " << size << ", password row " << row);
        // Appended: GCC 12 at -O3 misreads "f" + std::string as an overlapping
        // copy (a false -Wrestrict).
        fs::path input = At("f");
        input += std::to_string(size);
        const std::string data = Pattern(size);
        Put(input, data);
        Encrypt(input, key.password);
        const std::string container = Contents(input.string() + ".noc");
        // CFB adds no padding, so the body is as long as the input. A path of 10 characters and 9
        // bytes of data give 4 + 20 + 9 = 33 bytes.
        EXPECT_EQ(container.size(), 4 + 2 * Wide(input).size() + size);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both binary strings, which
        // reach 600 KB here.
        EXPECT_TRUE(container == ReferenceContainer(input, data, key.key));
        EXPECT_EQ(Contents(input), data) << "the input is untouched";
    }
}

TEST_F(Format, PiecesOfAnySizeGiveTheSameContainer) {
    // A file system that hands over a few bytes at a time: the stream's
    // state must carry across pieces that end inside a block.
    const std::string data = Pattern(5000);
    Put(At("a"), data);
    // 13 is not a multiple of the 8-byte DES block, so the first piece already ends 5 bytes into a
    // block. The limit is not lifted before the restore below, which therefore reads in small
    // pieces too.
    files.LimitReads(13);
    Encrypt(At("a"));
    const PasswordKey key = PasswordKeys().at(4);
    ASSERT_EQ(key.password, "password");
    EXPECT_TRUE(Contents(At("a.noc")) == ReferenceContainer(At("a"), data, key.key));

    // With the original out of the way, the bytes compared at the end can only come from the
    // restore. The container still names the old path, so that is where the file reappears.
    fs::rename(At("a"), At("original"));
    script.Add(Box(kLaunchViewer, u"Info", kQuestion, plat::kAnswerNo));
    (void)Run(1, At("a.noc"));
    EXPECT_TRUE(Contents(At("a")) == data);
}

TEST_F(Format, SameFileTwiceGivesIdenticalContainers) {
    Put(At("a"), Pattern(3000));
    Encrypt(At("a"));
    // Frees the name for the second run and keeps the first result for comparison. Equal
    // containers mean that nothing in the output varies between runs with the same path, data and
    // password.
    fs::rename(At("a.noc"), At("first.noc"));
    Encrypt(At("a"));
    EXPECT_EQ(Contents(At("a.noc")), Contents(At("first.noc")));
}

TEST_F(Format, MovedAndRenamedContainerRestoresToItsSourcePath) {
    const std::string data = Pattern(1500);
    Put(At("a.txt"), data);
    script.Add(Box(kRemoveOriginal, u"Info", kQuestion, plat::kAnswerYes));
    (void)Run(0, At("a.txt"));
    EXPECT_FALSE(fs::exists(At("a.txt"))) << "Yes removes the original";

    fs::create_directory(At("elsewhere"));
    const fs::path moved = At("elsewhere") / "renamed.bin";
    fs::rename(At("a.txt.noc"), moved);
    script.Add(Box(kLaunchViewer, u"Info", kQuestion, plat::kAnswerNo));
    (void)Run(1, moved);
    EXPECT_TRUE(Contents(At("a.txt")) == data);
    EXPECT_EQ(fs::status(At("a.txt")).permissions(), fs::status(moved).permissions());
    EXPECT_TRUE(fs::exists(moved)) << "restoring leaves the container";
}

TEST_F(Format, EncryptingAContainerAgainNamesItDotNocDotNoc) {
    Put(At("a.noc"), Pattern(100));
    Encrypt(At("a.noc"));
    const std::string twice = Contents(At("a.noc.noc"));
    // Only the header is compared. It must hold the path ending in .noc, the input of this run,
    // and not the doubled name of the output.
    EXPECT_EQ(twice.substr(0, HeaderBytes(Wide(At("a.noc"))).size()),
              HeaderBytes(Wide(At("a.noc"))));
}

TEST_F(Format, EmptyFileGivesHeaderOnlyContainerAndRestoresEmpty) {
    Put(At("empty"), "");
    Encrypt(At("empty"));
    EXPECT_EQ(Contents(At("empty.noc")), HeaderBytes(Wide(At("empty"))));
    // Without this the checks below would pass on the file that Put created.
    fs::remove(At("empty"));
    script.Add(Box(kLaunchViewer, u"Info", kQuestion, plat::kAnswerNo));
    (void)Run(1, At("empty.noc"));
    ASSERT_TRUE(fs::exists(At("empty")));
    EXPECT_EQ(fs::file_size(At("empty")), 0u);
}

TEST_F(Format, RestoresTheReferenceContainers) {
    // Built without the job: a container the job never wrote still opens.
    const std::vector<PasswordKey> rows = PasswordKeys();
    // Every third row is enough here; 10 rows would give 0, 3, 6 and 9. Size, pattern and target
    // name all depend on i, so a file left by an earlier round cannot satisfy a later one,
    // although c.noc is overwritten each time.
    for (std::size_t i = 0; i < rows.size(); i += 3) {
        const std::string data = Pattern(777 + i, static_cast<unsigned>(i));
        const fs::path target = At("restored" + std::to_string(i));
        Put(At("c.noc"), ReferenceContainer(target, data, rows[i].key));
        script.Add(Box(kLaunchViewer, u"Info", kQuestion, plat::kAnswerNo));
        (void)Run(1, At("c.noc"), rows[i].password);
        EXPECT_TRUE(Contents(target) == data) << "row " << i;
    }
}

// Used on both sides: ReferenceContainer encrypts with it and WeakKeyStep builds the job's table
// from it. The test first asserts that noc::IsWeakKey returns nonzero for it.
const std::uint8_t kWeakKey[8] = {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};

// The password is used up as usual, and the weak key's table is handed over.
std::int32_t WeakKeyStep(noc::SubkeyTable **handle, std::uint8_t key[8], char *password) {
    const std::int32_t verdict = noc::PrepareSessionKey(handle, key, password);
    // The table derived from the password goes before the handle is reused; otherwise
    // MakeSubkeyTable would overwrite the only reference to it.
    noc::FreeSubkeyTable(handle);
    if (verdict < 0)
        return verdict;
    noc::MakeSubkeyTable(handle, kWeakKey);
    // Hands back the nonzero weak-key verdict, so the job sees a usable table together with the
    // warning. A null table becomes -1, on the same negative side as the failure returned above.
    return *handle != nullptr ? noc::IsWeakKey(kWeakKey) : -1;
}

TEST_F(Format, WeakKeyIsAcceptedWhenRestoring) {
    ASSERT_NE(noc::IsWeakKey(kWeakKey), 0);
    const std::string data = Pattern(1500);
    Put(At("c.noc"), ReferenceContainer(At("a"), data, kWeakKey));
    // The replacement is global to the process, so the previous step is kept and put back right
    // after the run, before the expectations.
    const noc::seam::KeyStep previous = noc::seam::SetKeyStep(WeakKeyStep);
    script.Add(Box(kLaunchViewer, u"Info", kQuestion, plat::kAnswerNo));
    const std::string password = Run(1, At("c.noc"));
    noc::seam::SetKeyStep(previous);
    // Run returns what is left in the password buffer. Eight zero bytes, one for each character of
    // "password", show that it was wiped on this path too.
    EXPECT_EQ(password, std::string(8, '\0'));
    EXPECT_TRUE(Contents(At("a")) == data);
}

TEST_F(Format, WrongPasswordRestoresOtherBytesOfTheSameLengthSilently) {
    const std::string data = Pattern(2000);
    Put(At("a"), data);
    Encrypt(At("a"), "right");
    fs::remove(At("a"));
    // The queued box is the ordinary question after a successful restore. The container gives the
    // job nothing to tell the wrong key by, so the run must not end in an error box.
    script.Add(Box(kLaunchViewer, u"Info", kQuestion, plat::kAnswerNo));
    (void)Run(1, At("a.noc"), "wrong");
    const std::string restored = Contents(At("a"));
    EXPECT_EQ(restored.size(), data.size());
    EXPECT_NE(restored, data);
}

} // namespace
} // namespace jobtest
