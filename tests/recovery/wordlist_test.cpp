// SPDX-License-Identifier: MIT
// Word lists: which lines are passwords and under which numbers, rules
// word by word with each word's keys once, seeks that land where a plain
// reading would, streams that cannot go back, and files read through the
// Files table, failing as the system says.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "native_files.h"
#include "nocturo/faulty_files.h"
#include "nocturo/wordlist.h"
#include "sources.h"

namespace noc::recovery {
namespace {

using test::At;
using test::Enumerate;
using test::MemoryInput;
using test::Tried;

// One line of each kind: what the dialog would key, and what it would not.
std::string MixedList() {
    std::string list = "\xEF\xBB\xBF"
                       "alpha\n";         // 0, after a byte-order mark
    list += "bad\xFF\n";                  // 1, no UTF-8
    list += std::string(200, 'x') + "\n"; // 2, longer than the dialog reads
    list += "\n";                         // 3
    list += "пароль\n";                   // 4, not in 1252
    list += "mid\n";                      // 5
    list += "café\n";                     // 6
    list += std::string("nul\0in\n", 7);  // 7, a zero
    list += "last\r\n";                   // 8
    return list;
}

std::shared_ptr<const RuleSet> Rules(const char *text) {
    RuleSetResult result = ParseRules(text, 1252);
    EXPECT_EQ(result.error, RuleError::None);
    return result.rules;
}

std::unique_ptr<WordListSource> List(const std::string &text, const char *rules = nullptr,
                                     bool restartable = true) {
    return std::make_unique<WordListSource>(std::make_unique<MemoryInput>(text, restartable), 1252,
                                            rules ? Rules(rules) : nullptr);
}

TEST(WordLists, LinesAreNumberedAndTheDialogsFormsKept) {
    auto source = List(MixedList());
    EXPECT_EQ(source->Count(), 9u);
    EXPECT_EQ(Enumerate(*source),
              (std::vector<Tried>{{0, "alpha"}, {5, "mid"}, {6, "caf\xE9"}, {8, "last"}}));
    const WordListTally &tally = source->Tally();
    EXPECT_EQ(tally.lines, 9u);
    EXPECT_EQ(tally.notText, 2u);
    EXPECT_EQ(tally.tooLong, 1u);
    EXPECT_EQ(tally.empty, 1u);
    EXPECT_EQ(tally.notInCodePage, 1u);
}

struct Placed {
    const char *why;
    std::uint64_t number;
    const char *password;
};

TEST(WordLists, APasswordIsFoundAtItsNumber) {
    // Word-major: line k's rule r is number 3k + r.
    const Placed cases[] = {
        {"the first word's first rule", 0, "alpha"},
        {"a middle word's middle rule", 16, "MID"},
        {"the last word's last rule", 26, "last1"},
        {"a word with no UTF-8 gives none: the next one's", 3, "mid"},
    };
    for (const Placed &placed : cases) {
        SCOPED_TRACE(placed.why);
        auto source = List(MixedList(), ":\nu\n$1\n");
        const Tried found = At(*source, placed.number);
        EXPECT_EQ(found.text, placed.password);
        const std::vector<Tried> all = Enumerate(*List(MixedList(), ":\nu\n$1\n"));
        const auto plain = std::find_if(all.begin(), all.end(),
                                        [&](const Tried &t) { return t.number >= placed.number; });
        ASSERT_NE(plain, all.end());
        EXPECT_EQ(found, *plain);
    }
}

struct SameKey {
    const char *why;
    const char *word;
    const char *rules;
    std::vector<Tried> tried;
};

TEST(WordLists, AWordsOutputsKeyOnceEach) {
    const SameKey cases[] = {
        {"an output repeated", "abc", ":\nl\nu\nc\n", {{0, "abc"}, {2, "ABC"}, {3, "Abc"}}},
        {"a trailing space the key drops", "abc", ":\n$ \n$!\n", {{0, "abc"}, {2, "abc!"}}},
        {"a top bit among the first eight", "ábc", "sáa\n:\n", {{0, "abc"}}},
        {"a rejection", "abc", "<2\n$1\n", {{1, "abc1"}}},
    };
    for (const SameKey &c : cases) {
        SCOPED_TRACE(c.why);
        auto source = List(std::string(c.word) + "\n", c.rules);
        EXPECT_EQ(Enumerate(*source), c.tried);
    }
}

// A seek must give what a reading from the start gives, also inside a
// word, where the outputs of the rules passed over decide what is new.
TEST(WordLists, SeekLandsWhereAPlainReadingWould) {
    const std::string list = "abc\nABC\nxy\n\nAbc\n";
    const char *rules = ":\nl\nu\nc\n$ \nT0\n";
    const std::vector<Tried> all = Enumerate(*List(list, rules));
    ASSERT_FALSE(all.empty());
    auto seeking = List(list, rules);
    const std::uint64_t count = seeking->Count().value_or(0);
    EXPECT_EQ(count, 5u * 6u);
    auto firstFrom = [&all](std::uint64_t n) {
        const auto plain =
            std::find_if(all.begin(), all.end(), [n](const Tried &t) { return t.number >= n; });
        return plain == all.end() ? Tried{UINT64_MAX, {}} : *plain;
    };
    // Backwards, each seek starts the list again; forwards by two, each
    // passes over a rule of the word it is in.
    for (std::uint64_t n = count + 1; n-- > 0;)
        ASSERT_EQ(At(*seeking, n), firstFrom(n)) << "back to " << n;
    for (std::uint64_t n = 0; n <= count; n += 2)
        ASSERT_EQ(At(*seeking, n), firstFrom(n)) << "on to " << n;
}

TEST(WordLists, AStreamHasNoCountAndGoesOnlyForward) {
    auto source = List("one\ntwo\nthree\nfour\n", ":\nu\n", false);
    EXPECT_EQ(source->Count(), std::nullopt);
    EXPECT_EQ(At(*source, 3), (Tried{3, "TWO"}));
    EXPECT_EQ(At(*source, 6), (Tried{6, "four"}));
    EXPECT_FALSE(source->Seek(2));
    EXPECT_FALSE(source->Failure().empty());
    Candidate candidate;
    EXPECT_EQ(source->Next(candidate), SourceResult::Failed);
}

class WordListFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = nativefs::NewScratchFolder();
        ASSERT_FALSE(folder_.empty());
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path Write(const std::string &name, const std::string &text) {
        const std::filesystem::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    std::filesystem::path folder_;
    const plat::Installed installed_{plat::Services{.files = &nativefs::RealFiles()}};
};

TEST_F(WordListFiles, AFileIsCountedThenReadWhereTheCountLeftIt) {
    const auto path = Write("words.txt", "red\ngreen\nblue");
    WordListSource source(std::make_unique<FileInput>(nativefs::Wide(path)), 1252, Rules(":\nc\n"));
    EXPECT_EQ(At(source, 2), (Tried{2, "green"}));
    EXPECT_EQ(source.Count(), 6u);
    EXPECT_EQ(Enumerate(source), (std::vector<Tried>{{3, "Green"}, {4, "blue"}, {5, "Blue"}}));
    EXPECT_EQ(At(source, 0), (Tried{0, "red"}));
}

TEST_F(WordListFiles, AFileThatCannotBeOpenedFailsWithTheSystemsWords) {
    WordListSource source(std::make_unique<FileInput>(nativefs::Wide(folder_ / "none.txt")), 1252);
    Candidate candidate;
    EXPECT_EQ(source.Next(candidate), SourceResult::Failed);
    EXPECT_FALSE(source.Failure().empty());
}

TEST_F(WordListFiles, AReadThatFailsStopsTheSource) {
    const auto path = Write("words.txt", std::string(100000, 'a') + "\nb\n");
    plat::fake::FaultyFiles faulty(nativefs::RealFiles());
    const plat::Installed over{plat::Services{.files = &faulty}};
    faulty.FailCall(plat::fake::Op::Read, 2, plat::fake::Persist::Once, EIO);
    WordListSource source(std::make_unique<FileInput>(nativefs::Wide(path)), 1252);
    Candidate candidate;
    EXPECT_EQ(source.Next(candidate), SourceResult::Failed);
    EXPECT_EQ(plat::Utf8(source.Failure()), std::strerror(EIO));
}

// Another file under the name when the list is read again would give other
// words under the same numbers.
TEST_F(WordListFiles, AFileChangedUnderASearchIsNotTakenForTheSame) {
    const auto path = Write("words.txt", "one\ntwo\n");
    plat::fake::FaultyFiles faulty(nativefs::RealFiles());
    const plat::Installed over{plat::Services{.files = &faulty}};
    WordListSource source(std::make_unique<FileInput>(nativefs::Wide(path)), 1252);
    EXPECT_EQ(Enumerate(source).size(), 2u);
    faulty.Before(plat::fake::Op::OpenForReading, [&] { Write("words.txt", "zero\none\ntwo\n"); });
    EXPECT_FALSE(source.Seek(0));
    EXPECT_FALSE(source.Failure().empty());
}

} // namespace
} // namespace noc::recovery
