// SPDX-License-Identifier: MIT
// The bitsliced key search against the scalar engine, on every path: each
// candidate's keystream block worked out with DesEncryptBlock (and
// PasswordToKey for passwords), and the hits expected exactly where those
// blocks match a target.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nocturo/des.h"
#include "nocturo/des_fast.h"
#include "nocturo/des_search.h"
#include "nocturo/keying.h"
#include "test_support.h"

namespace noc {
namespace {

using test::Bytes;
using test::ByteSource;

// DES of block under key, by the scalar engine.
Bytes Encrypt(const std::uint8_t *key, const std::uint8_t *block) {
    SubkeyTable *table = nullptr;
    MakeSubkeyTable(&table, key);
    EXPECT_NE(table, nullptr);
    Bytes out(8);
    DesEncryptBlock(out.data(), block, table);
    FreeSubkeyTable(&table);
    return out;
}

const std::uint8_t kZeros[8] = {};
const std::uint8_t kSpaces[8] = {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};

bool Matches(const Bytes &keystream, const KeystreamTarget &target) {
    for (std::size_t i = 0; i < 8; ++i) {
        if (((keystream[i] ^ target.value[i]) & target.mask[i]) != 0) {
            return false;
        }
    }
    return true;
}

// The hits the search must give: exactly the candidates whose keystream
// block matches some target.
std::vector<bool> ExpectedHits(const std::vector<Bytes> &keystreams,
                               const std::vector<KeystreamTarget> &targets) {
    std::vector<bool> hits;
    for (const Bytes &k : keystreams) {
        hits.push_back(std::any_of(targets.begin(), targets.end(),
                                   [&](const KeystreamTarget &t) { return Matches(k, t); }));
    }
    return hits;
}

// The candidates whose bits are set, and that the word past them is left
// alone. Ones stand in the words the call writes beforehand, to show the
// clearing, and zeros in the one after, to show any bit set there.
class Hits {
  public:
    explicit Hits(std::size_t count) : count_(count), words_((count + 63) / 64, ~0ull) {
        words_.push_back(0);
    }
    std::uint64_t *data() { return words_.data(); }
    std::vector<bool> Candidates() const {
        std::vector<bool> hits;
        for (std::size_t i = 0; i < count_; ++i) {
            hits.push_back(((words_[i / 64] >> (i % 64)) & 1) != 0);
        }
        return hits;
    }
    void ExpectCleanBeyond() const {
        const std::size_t words = (count_ + 63) / 64;
        if (count_ % 64 != 0) {
            EXPECT_EQ(words_[words - 1] >> (count_ % 64), 0u) << "bits past the count";
        }
        EXPECT_EQ(words_[words], 0u) << "a word past the count was written";
    }

  private:
    std::size_t count_;
    std::vector<std::uint64_t> words_;
};

// Lists the candidates that differ, so a failure names them.
void ExpectSameHits(const std::vector<bool> &got, const std::vector<bool> &expected) {
    ASSERT_EQ(got.size(), expected.size());
    std::ostringstream missed;
    std::ostringstream extra;
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (expected[i] && !got[i]) {
            missed << ' ' << i;
        } else if (got[i] && !expected[i]) {
            extra << ' ' << i;
        }
    }
    EXPECT_EQ(missed.str(), "") << "candidates that match but were not hit";
    EXPECT_EQ(extra.str(), "") << "candidates hit that match no target";
}

// Masks of the kinds a file type gives, from every bit to none. The bits on
// odd positions of each byte are the ones the second DES settles a round
// early, so some masks hold only those and some none of them.
struct MaskKind {
    const char *name;
    std::uint8_t byte; // every byte of the mask; 0 for random bits
    int randomBits;
};
constexpr MaskKind kMaskKinds[] = {
    {"every bit", 0xFF, 0},
    {"the bits settled after 15 rounds", 0xAA, 0},
    {"only bits of round 16", 0x55, 0},
    {"the top bit of each byte, as text", 0x80, 0},
    {"twenty random bits", 0, 20},
    {"three random bits, so many lanes hit", 0, 3},
    {"no bit, so every lane hits", 0x00, 0},
};

KeystreamTarget TargetFor(const Bytes &keystream, const MaskKind &kind, ByteSource &source) {
    KeystreamTarget t{};
    for (int i = 0; i < 8; ++i) {
        t.mask[i] = kind.byte;
    }
    for (int n = 0; n < kind.randomBits; ++n) {
        const std::uint32_t bit = source.Below(64);
        t.mask[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
    }
    // Bits outside the mask must not count, so they get noise.
    const Bytes noise = source.Take(8);
    for (std::size_t i = 0; i < 8; ++i) {
        t.value[i] =
            static_cast<std::uint8_t>((keystream[i] & t.mask[i]) | (noise[i] & ~t.mask[i]));
    }
    return t;
}

// Targets made from the keystreams of a few chosen candidates, one kind of
// mask for all; kinds of masks vary with the round.
std::vector<KeystreamTarget> TargetsFrom(const std::vector<Bytes> &keystreams, const MaskKind &kind,
                                         std::size_t targetCount, ByteSource &source) {
    std::vector<KeystreamTarget> targets;
    for (std::size_t t = 0; t < targetCount; ++t) {
        const std::uint32_t chosen = source.Below(static_cast<std::uint32_t>(keystreams.size()));
        targets.push_back(TargetFor(keystreams[chosen], kind, source));
    }
    return targets;
}

// Each test runs on each path, forced, and skips the paths this processor or
// build lacks.
class EachPath : public ::testing::TestWithParam<DesBlocksPath> {
  protected:
    void SetUp() override {
        if (!DesBlocksPathAvailable(GetParam())) {
            GTEST_SKIP() << "path not available on this processor or build";
        }
        ASSERT_TRUE(SetDesBlocksPath(GetParam()));
    }
    void TearDown() override { (void)SetDesBlocksPath(BestDesBlocksPath()); }

    // Counts that meet a batch whole, short, of one, and past one batch, and
    // one at random.
    static std::vector<std::size_t> Counts(ByteSource &source) {
        const std::size_t lanes = DesSearchLanes();
        const std::size_t random = 1 + source.Below(static_cast<std::uint32_t>(lanes));
        return {1, 2, 63, 64, lanes - 1, lanes, lanes + 7, random};
    }
};

TEST_P(EachPath, LanesAreThoseOfThePath) {
    const std::size_t expected[] = {64, 128, 256};
    EXPECT_EQ(DesSearchLanes(), expected[static_cast<int>(GetParam())]);
}

TEST_P(EachPath, PasswordSearchHitsWhereTheScalarDerivationMatches) {
    ByteSource source(2001);
    std::size_t round = 0;
    for (const std::size_t count : Counts(source)) {
        for (const bool withBlocks : {false, true}) {
            const MaskKind &kind = kMaskKinds[round++ % std::size(kMaskKinds)];
            SCOPED_TRACE(testing::Message() << "count " << count << (withBlocks ? ", blocks" : "")
                                            << ", mask: " << kind.name);
            const Bytes firstKeys = source.Take(8 * count);
            const Bytes blocks = source.Take(8 * count);
            std::vector<Bytes> keystreams;
            for (std::size_t i = 0; i < count; ++i) {
                const Bytes derived =
                    Encrypt(firstKeys.data() + 8 * i, withBlocks ? blocks.data() + 8 * i : kSpaces);
                keystreams.push_back(Encrypt(derived.data(), kZeros));
            }
            const auto targets = TargetsFrom(keystreams, kind, 1 + round % 3, source);
            Hits hits(count);
            DesSearchPasswords(firstKeys.data(), withBlocks ? blocks.data() : nullptr, count,
                               targets.data(), targets.size(), hits.data());
            ExpectSameHits(hits.Candidates(), ExpectedHits(keystreams, targets));
            hits.ExpectCleanBeyond();
        }
    }
}

TEST_P(EachPath, KeySearchHitsWhereTheScalarKeystreamMatches) {
    ByteSource source(2002);
    std::size_t round = 0;
    for (const std::size_t count : Counts(source)) {
        for (const MaskKind &kind : kMaskKinds) {
            SCOPED_TRACE(testing::Message() << "count " << count << ", mask: " << kind.name);
            const Bytes keys = source.Take(8 * count);
            std::vector<Bytes> keystreams;
            for (std::size_t i = 0; i < count; ++i) {
                keystreams.push_back(Encrypt(keys.data() + 8 * i, kZeros));
            }
            // Up to four targets, as a file type gives, and now and then
            // more than the search keeps apart between its two looks.
            const std::size_t targetCount = round % 9 == 8 ? 11 : 1 + round % 4;
            ++round;
            const auto targets = TargetsFrom(keystreams, kind, targetCount, source);
            Hits hits(count);
            DesSearchKeys(keys.data(), count, targets.data(), targets.size(), hits.data());
            ExpectSameHits(hits.Candidates(), ExpectedHits(keystreams, targets));
            hits.ExpectCleanBeyond();
        }
    }
}

// Every block under its own key, as the scalar engine encrypts it, and
// nothing written past the count.
TEST_P(EachPath, EachBlockUnderItsOwnKeyAsTheScalarEngine) {
    ByteSource source(2004);
    for (const std::size_t count : Counts(source)) {
        SCOPED_TRACE(testing::Message() << "count " << count);
        const Bytes keys = source.Take(8 * count);
        const Bytes blocks = source.Take(8 * count);
        Bytes out(8 * count + 8, 0xA5);
        DesEncryptEach(keys.data(), blocks.data(), count, out.data());
        for (std::size_t i = 0; i < count; ++i) {
            const Bytes expected = Encrypt(keys.data() + 8 * i, blocks.data() + 8 * i);
            EXPECT_EQ(Bytes(out.data() + 8 * i, out.data() + 8 * i + 8), expected) << "block " << i;
        }
        EXPECT_EQ(Bytes(out.end() - 8, out.end()), Bytes(8, 0xA5));
    }
}

// Text's targets together: the top bit of every byte, which 15 rounds
// settle, beside byte-order marks, which want round 16. A batch where only
// the first kind came close must still find the second kind's hits.
TEST_P(EachPath, SettledAndUnsettledTargetsTogether) {
    ByteSource source(2005);
    const std::size_t count = 3 * DesSearchLanes() + 5;
    const Bytes keys = source.Take(8 * count);
    std::vector<Bytes> keystreams;
    for (std::size_t i = 0; i < count; ++i) {
        keystreams.push_back(Encrypt(keys.data() + 8 * i, kZeros));
    }
    const MaskKind top{"top bits", 0x80, 0};
    std::vector<KeystreamTarget> targets = TargetsFrom(keystreams, top, 1, source);
    for (const std::size_t marked : {std::size_t{3}, std::size_t{2}}) {
        KeystreamTarget mark =
            TargetFor(keystreams[source.Below(static_cast<std::uint32_t>(count))],
                      {"every bit", 0xFF, 0}, source);
        std::fill(std::begin(mark.mask) + static_cast<std::ptrdiff_t>(marked), std::end(mark.mask),
                  0);
        targets.push_back(mark);
    }
    Hits hits(count);
    DesSearchKeys(keys.data(), count, targets.data(), targets.size(), hits.data());
    ExpectSameHits(hits.Candidates(), ExpectedHits(keystreams, targets));
}

TEST_P(EachPath, NoTargetsNoHits) {
    const std::size_t count = DesSearchLanes();
    const Bytes keys = ByteSource(2003).Take(8 * count);
    Hits hits(count);
    DesSearchKeys(keys.data(), count, nullptr, 0, hits.data());
    ExpectSameHits(hits.Candidates(), std::vector<bool>(count, false));
    DesSearchPasswords(keys.data(), nullptr, count, nullptr, 0, hits.data());
    ExpectSameHits(hits.Candidates(), std::vector<bool>(count, false));
}

// Real passwords of up to 16 characters, short and long ones in separate
// calls as a caller makes them: the first keys and the blocks are what the
// derivation's own rule makes of the characters, and PasswordToKey gives the
// final key the search must reach.
TEST_P(EachPath, PasswordsOfUpToSixteenCharactersAsPasswordToKeyDerivesThem) {
    ByteSource source(2004);
    const std::size_t count = DesSearchLanes();
    for (const bool longOnes : {false, true}) {
        SCOPED_TRACE(longOnes ? "9 to 16 characters" : "up to 8 characters");
        Bytes firstKeys;
        Bytes blocks;
        std::vector<Bytes> keystreams;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t length = longOnes ? 9 + source.Below(8) : source.Below(9);
            std::string password;
            for (std::size_t c = 0; c < length; ++c) {
                password += static_cast<char>(1 + source.Below(255)); // any byte but 0
            }
            Bytes first(8, 0x40);
            Bytes block(8, 0x20);
            for (std::size_t c = 0; c < length; ++c) {
                const auto ch = static_cast<std::uint8_t>(password[c]);
                if (c < 8) {
                    first[c] = static_cast<std::uint8_t>(ch << 1);
                } else {
                    block[c - 8] = ch;
                }
            }
            firstKeys.insert(firstKeys.end(), first.begin(), first.end());
            blocks.insert(blocks.end(), block.begin(), block.end());
            std::uint8_t finalKey[8];
            ASSERT_TRUE(PasswordToKey(finalKey, password.c_str(), 0x20));
            keystreams.push_back(Encrypt(finalKey, kZeros));
        }
        const std::vector<KeystreamTarget> targets = {
            TargetFor(keystreams[count / 3], kMaskKinds[0], source),
            TargetFor(keystreams[count - 1], kMaskKinds[3], source)};
        Hits hits(count);
        DesSearchPasswords(firstKeys.data(), longOnes ? blocks.data() : nullptr, count,
                           targets.data(), targets.size(), hits.data());
        const std::vector<bool> got = hits.Candidates();
        EXPECT_TRUE(got[count / 3]);
        EXPECT_TRUE(got[count - 1]);
        ExpectSameHits(got, ExpectedHits(keystreams, targets));
    }
}

// The published passwords and final keys of up to 16 characters, each among
// decoys: the search must find its lane, by its password and by its key.
TEST_P(EachPath, ReferencePasswordsAreFoundAmongDecoys) {
    ByteSource source(2005);
    int rows = 0;
    for (const auto &row : test::ReadVectors("password-keys.tsv")) {
        const Bytes password = test::FromHex(row[0]);
        if (password.size() > 16) {
            continue;
        }
        ++rows;
        SCOPED_TRACE("password " + row[0]);
        const Bytes finalKey = test::FromHex(row[1]);
        KeystreamTarget target{};
        const Bytes keystream = Encrypt(finalKey.data(), kZeros);
        std::memcpy(target.value, keystream.data(), 8);
        std::memset(target.mask, 0xFF, 8);

        const std::size_t count = DesSearchLanes();
        const std::size_t lane = source.Below(static_cast<std::uint32_t>(count));
        Bytes firstKeys = source.Take(8 * count);
        Bytes blocks = source.Take(8 * count);
        Bytes keys = source.Take(8 * count);
        for (std::size_t c = 0; c < 16; ++c) {
            const std::uint8_t ch = c < password.size() ? password[c] : 0x20;
            if (c < 8) {
                firstKeys[8 * lane + c] = static_cast<std::uint8_t>(ch << 1);
            } else {
                blocks[8 * lane + c - 8] = ch;
            }
        }
        std::copy(finalKey.begin(), finalKey.end(), keys.begin() + 8 * static_cast<long>(lane));

        Hits hits(count);
        DesSearchPasswords(firstKeys.data(), password.size() > 8 ? blocks.data() : nullptr, count,
                           &target, 1, hits.data());
        EXPECT_TRUE(hits.Candidates()[lane]) << "by its password";
        DesSearchKeys(keys.data(), count, &target, 1, hits.data());
        EXPECT_TRUE(hits.Candidates()[lane]) << "by its key";
    }
    EXPECT_GT(rows, 0);
}

TEST_P(EachPath, KeyRangeEqualsKeySearchOnTheKeysOfItsNumbers) {
    ByteSource source(2006);
    const std::size_t lanes = DesSearchLanes();
    const std::uint64_t top = std::uint64_t{1} << 56;
    struct Range {
        std::uint64_t first;
        std::size_t count;
    };
    const Bytes noise = source.Take(8);
    std::uint64_t random = 0;
    std::memcpy(&random, noise.data(), 8);
    random %= top - 2 * lanes; // every range below stays short of the top
    const Range ranges[] = {
        {0, lanes},                                  // the start of the key space
        {random & ~std::uint64_t{lanes - 1}, lanes}, // one whole batch
        {random + 5, lanes},                         // across two batches
        {random + 3, 1},                             // one key
        {top - 3, 7},                                // wrapping past the last number
        {random + lanes / 2, lanes / 2},             // the upper half of a batch
        {random, lanes + lanes / 2 + 1},             // more than a batch
    };
    for (const Range &range : ranges) {
        SCOPED_TRACE(testing::Message() << "first " << range.first << ", count " << range.count);
        Bytes keys;
        std::vector<Bytes> keystreams;
        for (std::size_t i = 0; i < range.count; ++i) {
            std::uint8_t key[8];
            DesKeyOfNumber(range.first + i, key);
            keys.insert(keys.end(), key, key + 8);
            keystreams.push_back(Encrypt(key, kZeros));
        }
        for (const MaskKind &kind : {kMaskKinds[0], kMaskKinds[5]}) {
            const auto targets = TargetsFrom(keystreams, kind, 2, source);
            const std::vector<bool> expected = ExpectedHits(keystreams, targets);
            Hits fromRange(range.count);
            DesSearchKeyRange(range.first, range.count, targets.data(), targets.size(),
                              fromRange.data());
            ExpectSameHits(fromRange.Candidates(), expected);
            fromRange.ExpectCleanBeyond();
            Hits fromKeys(range.count);
            DesSearchKeys(keys.data(), range.count, targets.data(), targets.size(),
                          fromKeys.data());
            ExpectSameHits(fromKeys.Candidates(), expected);
        }
    }
}

std::string PathName(const ::testing::TestParamInfo<DesBlocksPath> &info) {
    const char *const names[] = {"Portable", "Sse2", "Avx2"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(DesSearch, EachPath,
                         ::testing::Values(DesBlocksPath::Portable, DesBlocksPath::Sse2,
                                           DesBlocksPath::Avx2),
                         PathName);

// The number back from its key, read as DesKeyOfNumber documents the bits.
std::uint64_t NumberOfKey(const std::uint8_t key[8]) {
    std::uint64_t number = 0;
    for (int b = 0; b < 8; ++b) {
        number = number << 7 | key[b] >> 1;
    }
    return number;
}

TEST(DesKeyOfNumber, SevenBitsToAByteHighestFirstParityClear) {
    struct Row {
        std::uint64_t number;
        const char *key;
    };
    const Row rows[] = {
        {0, "0000000000000000"},
        {1, "0000000000000002"},
        {0x7F, "00000000000000FE"},
        {0x80, "0000000000000200"},
        {std::uint64_t{1} << 55, "8000000000000000"},
        {(std::uint64_t{1} << 56) - 1, "FEFEFEFEFEFEFEFE"},
        {std::uint64_t{1} << 56, "0000000000000000"}, // modulo 2^56
    };
    for (const Row &row : rows) {
        std::uint8_t key[8];
        DesKeyOfNumber(row.number, key);
        EXPECT_EQ(test::ToHex(key, 8), row.key) << row.number;
    }
    ByteSource source(2007);
    for (int n = 0; n < 1000; ++n) {
        const Bytes b = source.Take(8);
        std::uint64_t number = 0;
        std::memcpy(&number, b.data(), 8);
        number &= (std::uint64_t{1} << 56) - 1;
        std::uint8_t key[8];
        DesKeyOfNumber(number, key);
        ASSERT_EQ(NumberOfKey(key), number);
    }
}

} // namespace
} // namespace noc
