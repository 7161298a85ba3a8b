// SPDX-License-Identifier: MIT
// Reading and writing the clear header on its own, as tools other than the
// job use it.
#include "job_fixture.h"
#include "nocturo/container.h"

namespace jobtest {
namespace {

// Exercises noc::WriteContainerHeader and noc::ReadContainerHeader directly on files from the
// fixture's fake platform, without running a job. Tests either write a header and read it back, or
// place chosen bytes on disk and compare the reader's result, length, name and final file
// position. The files object can also shorten reads, fail them or run out of disk space at a given
// offset. Such a setting stays in force until it is changed, so its order relative to the calls
// matters. Each opened file has to be closed, since the fixture's TearDown expects none left open.
class Header : public JobTest {
  protected:
    // Replaces the file "c" with the given bytes and opens it at its start. The caller checks for
    // null and closes the result.
    plat::File *Open(const std::string &bytes) {
        Put(At("c"), bytes);
        return files.OpenForReading(Wide(At("c")).c_str());
    }
};

TEST_F(Header, ReadsWhatWasWrittenAndStopsAtTheBody) {
    const std::u16string path = u"/home/\u00E9l\u00E8ve/notes \U0001F511.txt";
    plat::File *out =
        files.CreateForWriting(Wide(At("c")).c_str(), plat::CreateMode::NewOnly, 0666);
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(
        noc::WriteContainerHeader(out, path.c_str(), static_cast<std::uint32_t>(path.size())));
    std::uint32_t stored = 0;
    ASSERT_TRUE(files.Write(out, "BODY", 4, &stored));
    ASSERT_TRUE(files.Commit(out));
    ASSERT_TRUE(files.Close(out));
    EXPECT_EQ(Contents(At("c")), HeaderBytes(path) + "BODY");

    plat::File *in = files.OpenForReading(Wide(At("c")).c_str());
    ASSERT_NE(in, nullptr);
    std::uint32_t length = 0;
    char16_t name[noc::kNameCapacity];
    ASSERT_EQ(noc::ReadContainerHeader(in, &length, name), noc::HeaderResult::Ok);
    EXPECT_EQ(length, path.size());
    EXPECT_EQ(std::u16string(name), path);
    char body[8];
    std::uint32_t delivered = 0;
    ASSERT_TRUE(files.Read(in, body, sizeof body, &delivered));
    EXPECT_EQ(std::string(body, delivered), "BODY");
    EXPECT_TRUE(files.Close(in));
}

TEST_F(Header, LimitsOfTheNameBuffer) {
    struct Row {
        const char *what;
        std::string bytes;
        noc::HeaderResult result;
    };
    // 255 units is the longest path accepted; the table adds one more to get PathTooLong.
    const std::u16string longest(255, u'x');
    // Strings with zero bytes carry an explicit size, or they would end early. HeaderBytes(u"abc")
    // is 4 + 6 = 10 bytes, so cutting it to 9 leaves half of the last character. The literal
    // before "b" is split because b is a hex digit and would be read as part of the escape. Of the
    // two lone low surrogates, 0xDD11 is refused while 0xDCFF passes, being the form given to a
    // raw byte that was not UTF-8.
    const Row rows[] = {
        {"PathLength 0", std::string(4, '\0'), noc::HeaderResult::PathEmpty},
        {"PathLength 255", HeaderBytes(longest), noc::HeaderResult::Ok},
        {"PathLength 256", HeaderBytes(longest + u"x"), noc::HeaderResult::PathTooLong},
        {"PathLength 2^31", std::string("\x00\x00\x00\x80", 4), noc::HeaderResult::PathTooLong},
        {"no length", "", noc::HeaderResult::TooShort},
        {"half a length", std::string("\x05\x00", 2), noc::HeaderResult::TooShort},
        {"path one byte short", HeaderBytes(u"abc").substr(0, 9), noc::HeaderResult::TooShort},
        {"zero character", HeaderBytes(std::u16string(u"a\0b", 3)), noc::HeaderResult::PathHasZero},
        {"a pair", HeaderBytes(u"/a\U0001F511"), noc::HeaderResult::Ok},
        {"a lone high surrogate", HeaderBytes(u"/a\xD83D"), noc::HeaderResult::PathNotText},
        {"a high one before text",
         HeaderBytes(u"/a\xD83D"
                     u"b"),
         noc::HeaderResult::PathNotText},
        {"a lone low surrogate", HeaderBytes(u"/a\xDD11"), noc::HeaderResult::PathNotText},
        {"a byte that was no UTF-8", HeaderBytes(u"/a\xDCFF"), noc::HeaderResult::Ok},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        plat::File *in = Open(row.bytes);
        ASSERT_NE(in, nullptr);
        // A value that no row expects, so an Ok result with the length left unset would fail the
        // comparison below.
        std::uint32_t length = 12345;
        char16_t name[noc::kNameCapacity];
        // Set to something other than zero, so the failure rows prove that the reader itself
        // clears the name.
        name[0] = u'?';
        EXPECT_EQ(noc::ReadContainerHeader(in, &length, name), row.result);
        if (row.result == noc::HeaderResult::Ok)
            EXPECT_EQ(length, std::char_traits<char16_t>::length(name));
        else
            EXPECT_EQ(name[0], 0) << "no name is handed out";
        EXPECT_TRUE(files.Close(in));
    }
}

TEST_F(Header, OverlongLengthIsTheOnlyThingRead) {
    // The length bytes read as 0x100 = 256, one more than allowed. The thousand bytes behind them
    // are enough for such a path, so the refusal comes from the limit and not from a short file.
    plat::File *in = Open(std::string("\x00\x01\x00\x00", 4) + std::string(1000, 'a'));
    ASSERT_NE(in, nullptr);
    std::uint32_t length = 0;
    char16_t name[noc::kNameCapacity];
    EXPECT_EQ(noc::ReadContainerHeader(in, &length, name), noc::HeaderResult::PathTooLong);
    char rest[8];
    std::uint32_t delivered = 0;
    // One byte is enough: the first 'a' sits at offset 4, and getting it shows that no path byte
    // was consumed.
    ASSERT_TRUE(files.Read(in, rest, 1, &delivered));
    EXPECT_EQ(std::string(rest, delivered), "a") << "the position is right after the length";
    EXPECT_TRUE(files.Close(in));
}

TEST_F(Header, ReadFailureIsNotTakenForAShortFile) {
    plat::File *in = Open(HeaderBytes(u"abcdef"));
    ASSERT_NE(in, nullptr);
    // The file has 4 + 12 = 16 bytes, so offset 6 lies inside the path, after its first character.
    // The data is there, and only the failing read can explain the result.
    files.FailReadAt(6);
    std::uint32_t length = 0;
    char16_t name[noc::kNameCapacity];
    EXPECT_EQ(noc::ReadContainerHeader(in, &length, name), noc::HeaderResult::ReadFailed);
    EXPECT_TRUE(files.Close(in));

    // Pieces a few bytes long still make one header.
    files.FailReadAt(UINT64_MAX);
    // Three bytes do not even cover the length field, so the reader has to keep reading until it
    // has all four, and likewise for the path.
    files.LimitReads(3);
    in = Open(HeaderBytes(u"abcdef"));
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(noc::ReadContainerHeader(in, &length, name), noc::HeaderResult::Ok);
    EXPECT_EQ(std::u16string(name), u"abcdef");
    EXPECT_TRUE(files.Close(in));
}

TEST_F(Header, ShortWriteIsReported) {
    plat::File *out =
        files.CreateForWriting(Wide(At("c")).c_str(), plat::CreateMode::NewOnly, 0666);
    ASSERT_NE(out, nullptr);
    files.FillDiskAt(7);
    EXPECT_FALSE(noc::WriteContainerHeader(out, u"abc", 3));
    EXPECT_TRUE(files.Close(out));
}

} // namespace
} // namespace jobtest
