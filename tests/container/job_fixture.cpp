// SPDX-License-Identifier: MIT
#include "job_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "nocturo/keying.h"
#include "nocturo/services.h"

namespace jobtest {

// Supplies the helpers and the fixture behind the container tests: file contents, test data,
// header bytes, key vectors, and a job run on a fake platform. SetUp creates a scratch folder and
// installs the fake files and dialogs; TearDown uninstalls them, verifies the script and deletes
// the folder. Between the two, a test queues the expected boxes in script and calls Run, which
// keeps the outcome in result and checks the last box against it. HeaderBytes builds the header
// without calling the library's writer, so it can serve as a reference for it.
std::string Contents(const fs::path &path) {
    // A file that cannot be opened also yields an empty string. Tests expecting empty contents
    // therefore need a separate check that the file exists.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces an existing file. The ASSERT leaves only this function, so the calling test carries on
// after a failure.
void Put(const fs::path &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

std::u16string Wide(const fs::path &path) {
    const std::u16string wide = nativefs::Wide(path);
    // An empty result is right only for an empty path; otherwise the conversion failed, and the
    // test should say so here rather than at a later open.
    EXPECT_EQ(wide.empty(), path.empty()) << "no wide form of " << path;
    return wide;
}

// A linear congruential generator modulo 2^32, so the same size and start always give the same
// bytes. The top byte is used because the low bits of such a generator repeat quickly. Pattern(1,
// 0) starts with x = 1, steps to 1103527590, and yields 65, the letter A.
std::string Pattern(std::size_t size, unsigned start) {
    std::string bytes(size, '\0');
    std::uint32_t x = start * 2654435761u + static_cast<std::uint32_t>(size);
    for (char &c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

// Four bytes of length, low byte first, and then each UTF-16 unit, low byte first. u"abc" becomes
// 03 00 00 00 61 00 62 00 63 00. Nothing is validated, so tests can also build headers that the
// reader must refuse.
std::string HeaderBytes(const std::u16string &path) {
    std::string bytes;
    const auto length = static_cast<std::uint32_t>(path.size());
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>(length >> (8 * i)));
    for (const char16_t c : path) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

// Builds a container with the library's own key derivation and cipher, unlike ReferenceContainer,
// which uses OpenSSL. The password is taken by value because PrepareSessionKey works on a writable
// buffer, and the caller's string must stay as it was.
std::string Seal(const std::string &plain, const std::u16string &storedPath, std::string password) {
    noc::SubkeyTable *table = nullptr;
    std::uint8_t key[8] = {};
    EXPECT_EQ(noc::PrepareSessionKey(&table, key, password.data()), 0);
    std::string body(plain.size(), '\0');
    std::uint8_t reg[8] = {};
    (void)noc::CfbCrypt(reinterpret_cast<std::uint8_t *>(body.data()),
                        reinterpret_cast<const std::uint8_t *>(plain.data()),
                        static_cast<std::uint32_t>(plain.size()), reg, 8, table, 0);
    noc::FreeSubkeyTable(&table);
    return HeaderBytes(storedPath) + body;
}

namespace {
// Reads two hex digits, so "1f" gives 31. std::stoul throws if there is no digit to convert, which
// stops the test on a damaged vector file.
std::uint8_t HexByte(const std::string &text, std::size_t at) {
    return static_cast<std::uint8_t>(std::stoul(text.substr(at, 2), nullptr, 16));
}
} // namespace

std::vector<PasswordKey> PasswordKeys() {
    std::ifstream in(std::string(NOCTURO_VECTORS_DIR) + "/password-keys.tsv");
    EXPECT_TRUE(in.good()) << "reference vectors not found";
    std::vector<PasswordKey> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // Each row is the password in hex, a tab, and the key as 16 hex digits. Hex lets a
        // password contain bytes such as a tab that would break the row apart.
        const std::size_t tab = line.find('\t');
        const std::string password = line.substr(0, tab);
        const std::string key = line.substr(tab + 1);
        PasswordKey row{};
        // A single dash stands for the empty password, which leaves row.password empty.
        if (password != "-") {
            for (std::size_t i = 0; i + 1 < password.size(); i += 2)
                row.password.push_back(static_cast<char>(HexByte(password, i)));
        }
        // Byte i comes from digits 2 * i and 2 * i + 1, so byte 3 is read from digits 6 and 7.
        for (std::size_t i = 0; i < 8; ++i)
            row.key[i] = HexByte(key, 2 * i);
        rows.push_back(row);
    }
    return rows;
}

void JobTest::SetUp() {
    dir = nativefs::NewScratchFolder();
    ASSERT_FALSE(dir.empty());
    installed_ = std::make_unique<plat::Installed>(plat::Services{&files, &ui, nullptr});
}

void JobTest::TearDown() {
    installed_.reset();
    script.Verify();
    // Whatever the run, it leaves nothing open.
    EXPECT_EQ(files.OpenCount(), 0u);
    for (const auto &box : ui.boxes)
        EXPECT_EQ(box.owner, kOwner) << plat::fake::Printable(box.text);
    // The overload with an error code does not throw, so a failed cleanup cannot hide the test's
    // own result.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

std::string JobTest::Run(std::int32_t direction, const fs::path &input, const std::string &password,
                         const noc::FileJobOptions &options) {
    // The prompt's buffer: 256 bytes, the password and its terminator first.
    std::vector<char> buffer(256, '\0');
    std::copy(password.begin(), password.end(), buffer.begin());
    const std::u16string path = Wide(input);
    const std::size_t shownBefore = ui.boxes.size();
    result = noc::RunFileJob(kOwner, direction, path.c_str(), buffer.data(), options);
    if (ui.boxes.size() > shownBefore) {
        const auto &last = ui.boxes.back();
        if (result.outcome == noc::JobOutcome::Done)
            EXPECT_EQ(last.style & plat::kBoxIconError, 0u) << plat::fake::Printable(last.text);
        else if (result.outcome == noc::JobOutcome::WrongPassword && options.quietWhenDeclined)
            EXPECT_TRUE(last.text.ends_with(u"Restore anyway?")) << "nothing said after it";
        else if (result.outcome == noc::JobOutcome::WrongPassword)
            EXPECT_EQ(last.text.find(u"The password looks wrong for "), 0u);
        else if (result.outcome == noc::JobOutcome::LinksRemain)
            EXPECT_EQ(last.text.find(u"The original file has " +
                                     Wide(std::to_string(result.otherLinks)) + u" other link"),
                      0u);
        else
            EXPECT_EQ(last.text, noc::OutcomeMessage(result.outcome));
    }
    return {buffer.data(), password.size()};
}

// Answers No to removing the original, so the input remains for comparison or a second run. The
// final check makes sure that the question was really asked.
void JobTest::Encrypt(const fs::path &input, const std::string &password) {
    script.Add(Box(kRemoveOriginal, u"Info", kQuestion, plat::kAnswerNo));
    (void)Run(0, input, password);
    ASSERT_TRUE(script.Finished());
}

std::vector<std::string> JobTest::Listing() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no particular order, so the names are sorted to make them
    // comparable with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace jobtest
