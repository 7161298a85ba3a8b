// SPDX-License-Identifier: MIT
// The search against containers made here: what each type's first block
// gives it to test, passwords found where the source puts them, the fast
// test's false hits counted and never reported, the key space, and a
// search cut short and resumed trying every number once.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>

#include <gtest/gtest.h>

#include "native_files.h"
#include "nocturo/container.h"
#include "nocturo/keying.h"
#include "nocturo/lanes.h"
#include "nocturo/mask.h"
#include "nocturo/search.h"
#include "nocturo/services.h"
#include "nocturo/system.h"
#include "nocturo/wordlist.h"

namespace noc::recovery {
namespace {

namespace fs = std::filesystem;

std::string Prose() {
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "Line " + std::to_string(i) + " of the minutes: nothing was decided.\n";
    return text;
}

// A JPEG's beginning: its markers, then tables of small numbers, then the
// compressed scan. random: the signature with random bytes behind it,
// which is what a wrong key that meets the fast test restores.
std::string Jpeg(bool random = false) {
    std::string bytes("\xFF\xD8\xFF\xE0\0\x10JFIF\0\1\1\0\0\1\0\1\0\0", 20);
    if (random)
        bytes.resize(2);
    std::mt19937 generator(7);
    for (int i = 0; !random && i < 1200; ++i)
        bytes.push_back(static_cast<char>(1 + i % 40));
    while (bytes.size() < 5000)
        bytes.push_back(static_cast<char>(generator() & 0xFF));
    return bytes;
}

// A container as the format lays it out: the header for stored, the body
// CFB-64 under password's key.
std::string Seal(const std::string &plain, const std::u16string &stored,
                 const std::string &password) {
    std::string bytes;
    const auto length = static_cast<std::uint32_t>(stored.size());
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>(length >> (8 * i) & 0xFF));
    for (const char16_t c : stored) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    std::uint8_t key[8];
    EXPECT_TRUE(PasswordToKey(key, password.c_str(), 32));
    SubkeyTable *table = nullptr;
    MakeSubkeyTable(&table, key);
    std::string body(plain.size(), '\0');
    std::uint8_t reg[8] = {};
    (void)CfbCrypt(reinterpret_cast<std::uint8_t *>(body.data()),
                   reinterpret_cast<const std::uint8_t *>(plain.data()),
                   static_cast<std::uint32_t>(plain.size()), reg, 8, table, 0);
    FreeSubkeyTable(&table);
    return bytes + body;
}

std::uint64_t NumberOfKey(const std::uint8_t key[8]) {
    std::uint64_t number = 0;
    for (int b = 0; b < 8; ++b)
        number = number << 7 | (key[b] >> 1);
    return number;
}

class SearchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = nativefs::NewScratchFolder();
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A container of plain under password, stored as name; its path.
    std::u16string Make(const std::string &name, const std::string &plain,
                        const std::string &password) {
        const fs::path file = dir_ / (name + ".noc");
        std::ofstream(file, std::ios::binary)
            << Seal(plain, u"\\My Documents\\" + Wide(name), password);
        return file.u16string();
    }
    static std::u16string Wide(const std::string &ascii) { return {ascii.begin(), ascii.end()}; }

    SearchContainer Prepared(const std::u16string &path, const ContentClaim *claim = nullptr) {
        TargetResult result = PrepareContainer(path.c_str(), claim);
        EXPECT_EQ(result.error, TargetError::None);
        return std::move(result.container);
    }

    static SourceMaker Mask(const std::string &mask) {
        return [mask] {
            MaskRequest request;
            request.mask = mask;
            return MakeMaskSource(request, 1252).source;
        };
    }

    fs::path dir_;
    plat::ThreadLanes pool_{4};
    const plat::Installed services_{plat::Services{.files = &nativefs::RealFiles(),
                                                   .fileTypes = plat::MachineServices().fileTypes,
                                                   .lanes = &pool_}};
};

TEST_F(SearchTest, WhatEachContainerGivesToTest) {
    struct Case {
        const char *name;
        std::string plain;
        TargetError error;
        std::size_t targets;
        bool text;
    };
    const Case cases[] = {
        {"photo.jpg", Jpeg(), TargetError::None, 1, false},
        {"minutes.txt", Prose(), TargetError::None, 4, true},
        {"data.bin", Prose(), TargetError::UnknownType, 0, false},
        {"inner.txt.noc", Prose(), TargetError::UnknownType, 0, false},
        {"backup.tar", Prose(), TargetError::NoSureBits, 0, false},
        {"short.txt", "Too short to be told.\n", TargetError::ShortBody, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TargetResult result = PrepareContainer(Make(c.name, c.plain, "pw").c_str(), nullptr);
        EXPECT_EQ(result.error, c.error);
        if (c.error != TargetError::None)
            continue;
        EXPECT_EQ(result.container.targets.size(), c.targets);
        EXPECT_EQ(result.container.text, c.text);
        EXPECT_GE(result.container.fewestBits, kLeastTargetBits);
    }
    const TargetResult missing = PrepareContainer((dir_ / "missing.noc").u16string().c_str(), {});
    EXPECT_EQ(missing.error, TargetError::InputUnopened);
    EXPECT_FALSE(missing.reason.empty());

    // What the owner says stands for the name: the magic's bytes, or text.
    const std::u16string data = Make("data.bin", Jpeg(), "pw");
    const ContentClaim magic{false, {0xFF, 0xD8, 0xFF, 0xE0}};
    const SearchContainer claimed = Prepared(data, &magic);
    EXPECT_EQ(claimed.targets.size(), 1u);
    EXPECT_EQ(claimed.fewestBits, 32u);
    const ContentClaim text{true, {}};
    EXPECT_TRUE(Prepared(data, &text).text);
}

// Several containers against each candidate: each opened by its own
// password wherever the mask holds it, one never, and every candidate
// that passed the fast test but not the full check counted, not reported.
TEST_F(SearchTest, EachContainerOpensAtItsCandidateAndFalseHitsStayNearMisses) {
    // ?l?l?l: aaa is number 0, mid is 12*676+8*26+3, zzz the last.
    struct Case {
        const char *name;
        std::string plain;
        const char *password;
        std::uint64_t number;
    };
    const Case cases[] = {
        {"first.txt", Prose(), "aaa", 0},
        {"middle.jpg", Jpeg(), "mid", 12 * 676 + 8 * 26 + 3},
        {"last.txt", Prose(), "zzz", 17575},
    };
    std::vector<SearchContainer> containers;
    for (const Case &c : cases)
        containers.push_back(Prepared(Make(c.name, c.plain, c.password)));
    containers.push_back(Prepared(Make("never.txt", Prose(), "toolong")));

    // The fast test's verdicts, counted apart with the scalar derivation.
    std::vector<std::uint64_t> passed(containers.size(), 0);
    std::unique_ptr<CandidateSource> all = Mask("?l?l?l")();
    Candidate candidate;
    while (all->Next(candidate) == SourceResult::Candidate) {
        std::uint8_t key[8];
        ASSERT_TRUE(PasswordToKey(key, candidate.text, 32));
        SubkeyTable *table = nullptr;
        MakeSubkeyTable(&table, key);
        const std::uint8_t zero[8] = {};
        std::uint8_t keystream[8];
        DesEncryptBlock(keystream, zero, table);
        FreeSubkeyTable(&table);
        for (std::size_t c = 0; c < containers.size(); ++c) {
            passed[c] += std::any_of(containers[c].targets.begin(), containers[c].targets.end(),
                                     [&](const KeystreamTarget &t) {
                                         for (int i = 0; i < 8; ++i) {
                                             if (((keystream[i] ^ t.value[i]) & t.mask[i]) != 0)
                                                 return false;
                                         }
                                         return true;
                                     });
        }
    }

    // Chunks of 1000 hold enough hits for a lane to screen them on the
    // kernel's lanes; chunks of 64 hold too few, each judged on its own.
    for (const std::uint64_t chunk : {1000u, 64u}) {
        SCOPED_TRACE(testing::Message() << "chunk " << chunk);
        Search search(containers, Mask("?l?l?l"), false, {.chunk = chunk});
        std::atomic<int> told{0};
        search.OnFound([&](const Opened &) { ++told; });
        EXPECT_EQ(search.Run(), SearchEnd::Exhausted);
        EXPECT_EQ(search.Progress().tried, 17576u);
        EXPECT_EQ(told, 3);
        std::map<std::size_t, Opened> found;
        for (const Opened &opened : search.Found())
            found.emplace(opened.container, opened);
        ASSERT_EQ(found.size(), 3u);
        for (std::size_t c = 0; c < 3; ++c) {
            SCOPED_TRACE(cases[c].name);
            EXPECT_STREQ(found.at(c).Password(), cases[c].password);
            EXPECT_EQ(found.at(c).number, cases[c].number);
            EXPECT_FALSE(found.at(c).byKey);
            // An opened container is tested no further, whatever the other
            // lanes still hold.
            EXPECT_LE(search.NearMisses(c), passed[c] - 1);
        }
        EXPECT_EQ(search.NearMisses(3), passed[3]);
        EXPECT_GT(passed[3], 20u) << "a text target lets one in 256 through";
        EXPECT_TRUE(search.Close().empty());
    }
}

// The right password of a file whose signature has random bytes behind it
// (the scan of a JPEG with no tables, a gzip stream) restores what wrong
// keys that meet the fast test restore: it is no find, but it is kept.
TEST_F(SearchTest, ASignatureWithRandomBytesBehindItIsANearMissKept) {
    const std::vector<SearchContainer> containers{Prepared(Make("scan.jpg", Jpeg(true), "fox"))};
    ASSERT_EQ(containers[0].fewestBits, 16u) << "FF D8 covers FF D8 FF";
    Search search(containers, Mask("?l?l?l"), false);
    EXPECT_EQ(search.Run(), SearchEnd::Exhausted);
    EXPECT_TRUE(search.Found().empty());
    const std::vector<Opened> close = search.Close();
    ASSERT_FALSE(close.empty());
    EXPECT_TRUE(std::any_of(close.begin(), close.end(),
                            [](const Opened &o) { return std::strcmp(o.Password(), "fox") == 0; }));
    EXPECT_GE(search.NearMisses(0), close.size());
}

// Candidates past 16 characters take the scalar key; a word list read as a
// stream by all lanes in turn finds what per-lane readers of the file find.
TEST_F(SearchTest, LongCandidatesAndStreamsFindTheSame) {
    std::string words;
    for (int i = 0; i < 3000; ++i)
        words += "word number " + std::to_string(i) + " of many\n";
    const fs::path list = dir_ / "words.txt";
    std::ofstream(list, std::ios::binary) << words;
    const std::string password = "word number 2718 of many";
    const std::vector<SearchContainer> containers{Prepared(Make("a.txt", Prose(), password))};
    const std::u16string listName = list.u16string();
    const SourceMaker make = [listName] {
        return std::make_unique<WordListSource>(std::make_unique<FileInput>(listName), 1252);
    };
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "one stream" : "a reader a lane");
        Search search(containers, make, shared);
        EXPECT_EQ(search.Run(), SearchEnd::AllOpened);
        ASSERT_EQ(search.Found().size(), 1u);
        EXPECT_EQ(search.Found()[0].Password(), password);
        EXPECT_EQ(search.Found()[0].number, 2718u);
    }
}

// The key space, from the chunk that holds the key: the key is found, with
// no password, and what it restores was judged.
TEST_F(SearchTest, EveryKeyFindsTheKeyWithoutItsPassword) {
    const std::vector<SearchContainer> containers{
        Prepared(Make("photo.jpg", Jpeg(), "a password nobody remembers"))};
    std::uint8_t key[8];
    ASSERT_TRUE(PasswordToKey(key, "a password nobody remembers", 32));
    constexpr std::uint64_t kChunk = 1 << 16;
    const std::uint64_t number = NumberOfKey(key);
    Search search(containers, {.chunk = kChunk, .firstOpen = number / kChunk});
    EXPECT_EQ(search.Run(), SearchEnd::AllOpened);
    const std::vector<Opened> found = search.Found();
    ASSERT_EQ(found.size(), 1u);
    const Opened &opened = found[0];
    EXPECT_TRUE(opened.byKey);
    EXPECT_EQ(opened.number, number);
    EXPECT_STREQ(opened.Password(), "");
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ(opened.Key()[b], key[b] & 0xFE) << "byte " << b;
}

// Stopped at random points by Cancel, resumed from where each run stood:
// every number is taken exactly once over all the runs, and the password
// is found at its number.
TEST_F(SearchTest, CancelledAndResumedTriesEveryNumberOnce) {
    // One container opens on the way, the other never: the search runs to
    // the end.
    const std::vector<SearchContainer> containers{Prepared(Make("a.jpg", Jpeg(), "qzxw")),
                                                  Prepared(Make("b.jpg", Jpeg(), "unfound"))};
    constexpr std::uint64_t kCount = 26 * 26 * 26 * 26;
    std::vector<std::atomic<std::uint8_t>> taken(kCount);
    std::mt19937 random(11);
    SearchPosition position{.chunk = 777};
    std::vector<Opened> found;
    for (int run = 0; run < 60; ++run) {
        Search search(containers, Mask("?l?l?l?l"), false, position);
        const std::uint64_t stopAt = random() % 40000;
        std::atomic<std::uint64_t> seen{0};
        search.WatchNumbers([&](std::uint64_t number) {
            ++taken[number];
            if (++seen == stopAt)
                search.Cancel();
        });
        const SearchEnd end = search.Run();
        position = search.Position();
        for (const Opened &opened : search.Found())
            found.push_back(opened);
        if (end == SearchEnd::Exhausted)
            break;
        EXPECT_EQ(end, SearchEnd::Cancelled);
        EXPECT_EQ(position.tried, static_cast<std::uint64_t>(std::count_if(
                                      taken.begin(), taken.end(), [](auto &t) { return t > 0; })));
    }
    EXPECT_EQ(position.tried, kCount);
    for (std::uint64_t n = 0; n < kCount; ++n)
        ASSERT_EQ(taken[n].load(), 1) << "number " << n;
    ASSERT_EQ(found.size(), 1u);
    EXPECT_STREQ(found[0].Password(), "qzxw");
}

// The shares of two machines: each number in exactly one of them, each
// share's count what it took, and the password found by the share that
// holds it.
TEST_F(SearchTest, SharesAreDisjointAndCoverTheSearch) {
    const std::vector<SearchContainer> containers{Prepared(Make("a.jpg", Jpeg(), "qzxw"))};
    constexpr std::uint64_t kCount = 26 * 26 * 26 * 26;
    std::vector<std::atomic<std::uint8_t>> taken(kCount);
    std::size_t finds = 0;
    for (std::uint64_t share = 0; share < 2; ++share) {
        SCOPED_TRACE(share);
        Search search(containers, Mask("?l?l?l?l"), false, {.chunk = 777});
        search.TakeShare(share, 2);
        std::atomic<std::uint64_t> mine{0};
        search.WatchNumbers([&](std::uint64_t number) {
            ++taken[number];
            ++mine;
        });
        const std::optional<std::uint64_t> count = search.Count();
        const SearchEnd end = search.Run();
        finds += search.Found().size();
        if (end == SearchEnd::AllOpened)
            continue; // stopped at the find: the rest of its share untried
        EXPECT_EQ(end, SearchEnd::Exhausted);
        ASSERT_TRUE(count.has_value());
        EXPECT_EQ(mine.load(), *count);
        EXPECT_EQ(search.Progress().tried, *count);
    }
    EXPECT_EQ(finds, 1u);
    // The find stops its share early; the other share ran to its end. Run
    // the finding share again with a container that never opens.
    const std::vector<SearchContainer> never{Prepared(Make("b.jpg", Jpeg(), "unfound"))};
    std::fill(taken.begin(), taken.end(), 0);
    for (std::uint64_t share = 0; share < 2; ++share) {
        Search search(never, Mask("?l?l?l?l"), false, {.chunk = 777});
        search.TakeShare(share, 2);
        search.WatchNumbers([&](std::uint64_t number) { ++taken[number]; });
        EXPECT_EQ(search.Run(), SearchEnd::Exhausted);
    }
    for (std::uint64_t n = 0; n < kCount; ++n)
        ASSERT_EQ(taken[n].load(), 1) << "number " << n;
}

} // namespace
} // namespace noc::recovery
