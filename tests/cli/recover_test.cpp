// SPDX-License-Identifier: MIT
// nocturo-cli recover as its users run it: each source finding passwords
// where it holds them, what it refuses before it starts, two machines'
// shares, a search stopped by SIGINT and resumed, and a key found without
// its password restoring the file.
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "harness.h"
#include "nocturo/keying.h"

namespace clitest {
namespace {

class Recover : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        // The sessions go below the test's folder, not the user's.
        ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_STATE_HOME");
        CliTest::TearDown();
    }

    // name.noc holding text under password.
    std::string Seal(const std::string &name, const std::string &password) {
        WriteAll(dir_ / name, Text(6000, static_cast<std::uint32_t>(name.size())));
        const Result made =
            Run({"encrypt", "--password-file", PasswordFile(password), "--keep-original", name});
        EXPECT_EQ(made.status, 0) << made.err;
        return name + ".noc";
    }
    fs::path SessionFile(const std::string &name) const {
        return dir_ / "state" / "nocturo" / "sessions" / name;
    }
};

TEST_F(Recover, EachSourceFindsPasswordsWhereItHoldsThem) {
    // ?l?l?d: aa0 is the first candidate, mm5 one in the middle, zz9 the last.
    const std::string first = Seal("first.txt", "aa0");
    const std::string middle = Seal("middle.txt", "mm5");
    const std::string last = Seal("last.txt", "zz9");
    const Result mask = Run({"recover", "--mask", "?l?l?d", first, middle, last});
    EXPECT_EQ(mask.status, 0) << mask.err;
    EXPECT_EQ(mask.out, "first.txt.noc: password aa0 (looks right)\n"
                        "middle.txt.noc: password mm5 (looks right)\n"
                        "last.txt.noc: password zz9 (looks right)\n");

    // A word list's first and last line, a rule's output in the middle.
    WriteAll(dir_ / "words", "winter\nsummer\nautumn\n");
    WriteAll(dir_ / "rules", ":\nc\n$1\n");
    const std::string w1 = Seal("w1.txt", "winter");
    const std::string w2 = Seal("w2.txt", "Summer");
    const std::string w3 = Seal("w3.txt", "autumn1");
    const Result words = Run({"recover", "--wordlist", "words", "--rules", "rules", w1, w2, w3});
    EXPECT_EQ(words.status, 0) << words.err;
    EXPECT_EQ(words.out, "w1.txt.noc: password winter (looks right)\n"
                         "w2.txt.noc: password Summer (looks right)\n"
                         "w3.txt.noc: password autumn1 (looks right)\n");

    // Typing slips of the password remembered: Caps Lock, a key missed,
    // two neighbours swapped.
    const std::string caps = Seal("caps.txt", "hORSEBATTERY");
    const std::string missed = Seal("missed.txt", "HorsBattery");
    const std::string swapped = Seal("swapped.txt", "HorseBatetry");
    const Result near = Run({"recover", "--near", "HorseBattery", caps, missed, swapped});
    EXPECT_EQ(near.status, 0) << near.err;
    EXPECT_EQ(near.out, "caps.txt.noc: password hORSEBATTERY (looks right)\n"
                        "missed.txt.noc: password HorsBattery (looks right)\n"
                        "swapped.txt.noc: password HorseBatetry (looks right)\n");

    // Word lists from standard input, too.
    const Result piped = Run({"recover", "--wordlist", "-", w1}, "spring\nwinter\n");
    EXPECT_EQ(piped.out, "w1.txt.noc: password winter (looks right)\n") << piped.err;
}

TEST_F(Recover, RefusedBeforeItStarts) {
    WriteAll(dir_ / "data.bin", Text(6000));
    ASSERT_EQ(Run({"encrypt", "--password-file", PasswordFile("ab"), "--keep-original", "data.bin"})
                  .status,
              0);
    WriteAll(dir_ / "words", "ab\n");
    WriteAll(dir_ / "odd-rules", ":\nc\nv12\n");
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {{"recover", "--mask", "?l?l", "data.bin.noc"}, "--expect-text or --expect-magic HEX"},
        {{"recover", "--wordlist", "words", "--rules", "odd-rules", "data.bin.noc"},
         "'v' is a rule function this program does not support"},
        {{"recover", "--mask", "?l?l", "--near", "ab", "data.bin.noc"}, "recover takes one of"},
        {{"recover", "--mask", "?q", "--expect-text", "data.bin.noc"}, "names no charset"},
        {{"recover", "--mask", "?l", "--node", "3/2", "data.bin.noc"}, "--node takes K/N"},
        {{"recover", "--mask", "?l", "--expect-magic", "zz", "data.bin.noc"}, "--expect-magic"},
        {{"recover", "--codepage", "", "--mask", "?l", "--expect-text", "data.bin.noc"},
         "no code page given"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.said);
        const Result refused = Run(c.args);
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(refused.err.find(c.said), std::string::npos) << refused.err;
        EXPECT_EQ(refused.out, "");
    }
    // Told what it holds, it finds the password.
    const Result told = Run({"recover", "--mask", "?l?l", "--expect-text", "data.bin.noc"});
    EXPECT_EQ(told.out, "data.bin.noc: password ab (looks right)\n") << told.err;
}

// Two machines' shares: the password is found by the one that holds it,
// and what the two tried adds up to the whole search.
TEST_F(Recover, TwoSharesTryTheWholeSearchBetweenThem) {
    const std::string never = Seal("never.txt", "not in the mask");
    const std::string found = Seal("found.txt", "kqz3");
    std::uint64_t tried = 0;
    int finds = 0;
    for (const char *node : {"1/2", "2/2"}) {
        const Result run = Run({"recover", "--mask", "?l?l?l?d", "--node", node, never, found});
        EXPECT_NE(run.out.find("never.txt.noc: not found"), std::string::npos) << run.out;
        finds += run.out.find("found.txt.noc: password kqz3") != std::string::npos ? 1 : 0;
        const std::size_t of = run.err.find(" of ");
        ASSERT_NE(of, std::string::npos) << run.err;
        const std::size_t colon = run.err.rfind(": ", of);
        tried += std::stoull(run.err.substr(colon + 2, of - colon - 2));
    }
    EXPECT_EQ(finds, 1);
    EXPECT_EQ(tried, 26u * 26 * 26 * 10);
}

// Stopped by SIGINT: the session keeps the place, readable by its owner
// only; resumed from another folder, the search goes on to the end and
// has tried the whole mask, no number twice.
TEST_F(Recover, StoppedBySigintAndResumedFromWhereItStopped) {
    // A mask the search cannot finish before the signal comes.
    const std::string late = Seal("late.txt", "zzzzzz8");
    const std::string never = Seal("never.txt", "not in the mask");
    const pid_t pid =
        Start({{"recover", "--session", "card", "--mask", "?l?l?l?l?l?l?d", late, never}}, dir_);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    const Result stopped = Finish(pid, dir_);
    ASSERT_EQ(stopped.status, 130) << stopped.err;
    EXPECT_NE(stopped.err.find("--restore card"), std::string::npos) << stopped.err;
    struct stat info {};
    ASSERT_EQ(::stat(SessionFile("card").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string kept = ReadAll(SessionFile("card"));
    EXPECT_EQ(kept.find("zzzzzz8"), std::string::npos) << "nothing secret before a find";

    fs::create_directory(dir_ / "elsewhere");
    const Result resumed = RunIn({{"recover", "--restore", "card"}}, dir_ / "elsewhere");
    EXPECT_EQ(resumed.status, 1) << resumed.err;
    EXPECT_NE(resumed.out.find("late.txt.noc: password zzzzzz8 (looks right)"), std::string::npos)
        << resumed.out;
    EXPECT_NE(resumed.out.find("never.txt.noc: not found"), std::string::npos);
    EXPECT_NE(resumed.err.find("3089157760 of 3089157760 tried"), std::string::npos) << resumed.err;
    EXPECT_FALSE(fs::exists(SessionFile("card"))) << "a finished search leaves no session";
}

// A search near a remembered password keeps no password in its session,
// only a check: the first four bytes of a zero block under the password's
// key. --restore asks for the password again, on the command line or in a
// file, and holds it to the check.
TEST_F(Recover, ANearSearchResumesOnlyWithItsPasswordGivenAgain) {
    const std::string container = Seal("caps.txt", "hORSEBATTERY");
    char typed[noc::kPasswordCopy] = "HorseBattery";
    noc::SubkeyTable *table = nullptr;
    std::uint8_t key[8];
    ASSERT_GE(noc::PrepareSessionKey(&table, key, typed), 0);
    const std::uint8_t zero[8] = {};
    std::uint8_t block[8];
    noc::DesEncryptBlock(block, zero, table);
    noc::FreeSubkeyTable(&table);
    char check[9];
    for (int i = 0; i < 4; ++i)
        std::snprintf(check + 2 * i, 3, "%02x", block[i]);
    std::string hexPath;
    for (const char c : Abs(container)) {
        static const char kDigits[] = "0123456789abcdef";
        hexPath += kDigits[static_cast<unsigned char>(c) >> 4];
        hexPath += kDigits[static_cast<unsigned char>(c) & 15];
    }
    fs::create_directories(SessionFile("near").parent_path());
    WriteAll(SessionFile("near"), "nocturo-recover-session 1\ncontainer " + hexPath +
                                      "\ncodepage 1252\nnear-check " + check +
                                      "\nchunk 0\nfirst-open 0\ntried 0\n");

    const struct {
        std::vector<std::string> args;
        const char *said;
    } refused[] = {
        {{"recover", "--restore", "near"}, "takes its password again"},
        {{"recover", "--restore", "near", "--near", "HorseBatterz"}, "not the password"},
        {{"recover", "--restore", "near", "--near-file", "empty"}, "no password in empty"},
    };
    WriteAll(dir_ / "empty", "");
    for (const auto &r : refused) {
        const Result result = Run(r.args);
        EXPECT_EQ(result.status, 2) << r.said;
        EXPECT_NE(result.err.find(r.said), std::string::npos) << result.err;
    }
    // Kept off the command line, where other users' process lists show it.
    WriteAll(dir_ / "remembered", "HorseBattery\n");
    const Result resumed = Run({"recover", "--restore", "near", "--near-file", "remembered"});
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.out.find("password hORSEBATTERY (looks right)"), std::string::npos)
        << resumed.out;
}

// The key space, from the chunk that holds the key (a session placed
// there): the key is printed, and decrypt --key-file restores the file
// with it.
TEST_F(Recover, AKeyFoundWithoutItsPasswordRestoresTheFile) {
    const std::string container = Seal("notes.txt", "long forgotten passphrase");
    std::uint8_t key[8];
    ASSERT_TRUE(noc::PasswordToKey(key, "long forgotten passphrase", 32));
    std::uint64_t number = 0;
    for (const std::uint8_t byte : key)
        number = number << 7 | (byte >> 1);
    std::string hexPath;
    for (const char c : Abs(container)) {
        static const char kDigits[] = "0123456789abcdef";
        hexPath += kDigits[static_cast<unsigned char>(c) >> 4];
        hexPath += kDigits[static_cast<unsigned char>(c) & 15];
    }
    constexpr std::uint64_t kChunk = 1 << 16;
    fs::create_directories(SessionFile("keys").parent_path());
    WriteAll(SessionFile("keys"), "nocturo-recover-session 1\ncontainer " + hexPath +
                                      "\ncodepage 1252\nall-keys\nchunk " + std::to_string(kChunk) +
                                      "\nfirst-open " + std::to_string(number / kChunk) +
                                      "\ntried 0\n");
    const Result found = Run({"recover", "--restore", "keys"});
    ASSERT_EQ(found.status, 0) << found.err;
    // A session names its containers by their full paths.
    const std::string said = Abs(container) + ": key ";
    ASSERT_EQ(found.out.rfind(said, 0), 0u) << found.out;
    const std::string hex = found.out.substr(said.size(), 16);
    char expected[17];
    for (int i = 0; i < 8; ++i)
        std::snprintf(expected + 2 * i, 3, "%02x", key[i] & 0xFE);
    EXPECT_EQ(hex, expected);

    WriteAll(dir_ / "key", hex + "\n");
    const Result restored =
        Run({"decrypt", "--key-file", "key", "-o", "restored.txt", "--no-open", container});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(ReadAll(dir_ / "restored.txt"), ReadAll(dir_ / "notes.txt"));

    WriteAll(dir_ / "bad-key", "0123\n");
    EXPECT_EQ(Run({"decrypt", "--key-file", "bad-key", "-o", "x.txt", container}).status, 2);
    EXPECT_FALSE(fs::exists(dir_ / "x.txt"));
}

} // namespace
} // namespace clitest
