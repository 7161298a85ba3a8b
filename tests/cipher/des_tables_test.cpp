// SPDX-License-Identifier: MIT
// The compile-time S/P tables and the packed key schedule, each checked
// against FIPS 46-3 by a route different from the one that built them.
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "des_internal.h"
#include "nocturo/des.h"
#include "test_support.h"

namespace noc {
namespace {

struct SpExpectation {
    std::uint32_t mask;
    std::uint32_t entry0;
};

// The four bits each table may use and its first entry, worked out by hand.
constexpr SpExpectation kSpExpected[8] = {
    {0x00808202, 0x00808200}, {0x40084010, 0x40084010}, {0x04010104, 0x00000104},
    {0x80401040, 0x80401000}, {0x21040080, 0x00000080}, {0x10202008, 0x10000008},
    {0x02100401, 0x00100000}, {0x08020820, 0x08000820},
};

// P^-1: the word before P, from the word after it.
std::uint32_t UndoP(std::uint32_t out) {
    std::uint32_t in = 0;
    for (int i = 1; i <= 32; ++i) {
        if ((out >> (32 - i)) & 1u) {
            in |= 1u << (32 - des::kP[i - 1]);
        }
    }
    return in;
}

TEST(SpTable, MasksAndFirstEntries) {
    std::uint32_t all = 0;
    for (std::size_t s = 0; s < 8; ++s) {
        SCOPED_TRACE("SP" + std::to_string(s + 1));
        EXPECT_EQ(des::SpTable[s][0], kSpExpected[s].entry0);
        std::uint32_t used = 0;
        for (const std::uint32_t v : des::SpTable[s]) {
            used |= v;
        }
        EXPECT_EQ(used, kSpExpected[s].mask);
        EXPECT_EQ(all & used, 0u) << "overlaps an earlier table";
        all |= used;
    }
    EXPECT_EQ(all, 0xFFFFFFFFu);
}

TEST(SpTable, EveryEntryIsPOfItsSBoxOutput) {
    for (std::size_t s = 0; s < 8; ++s) {
        for (unsigned x = 0; x < 64; ++x) {
            SCOPED_TRACE(testing::Message() << "S" << s + 1 << " input " << x);
            const std::uint32_t beforeP = UndoP(des::SpTable[s][x]);
            const auto shift =
                static_cast<unsigned>(28 - 4 * s); // S-box s+1 outputs at positions 4s+1..4s+4
            EXPECT_EQ(beforeP & ~(0xFu << shift), 0u) << "bits outside S-box " << s + 1;
            const unsigned b1 = (x >> 5) & 1, b6 = x & 1, middle = (x >> 1) & 15;
            EXPECT_EQ(beforeP >> shift, des::kSBoxes[s][16 * (2 * b1 + b6) + middle]);
        }
    }
}

// FIPS 46-3's PC-2, here as data: the engine writes its positions into code.
constexpr int kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                          26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                          51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// Where each S-box's six subkey bits go: word and byte.
constexpr int kGroupWord[8] = {0, 1, 0, 1, 0, 1, 0, 1};
constexpr int kGroupByte[8] = {0, 3, 3, 2, 2, 1, 1, 0};

// The FIPS 46-3 schedule on a 64-bit integer (bit 1 = most significant),
// laid out in the two-word form.
SubkeyTable ReferenceSchedule(const std::uint8_t key[8]) {
    std::uint64_t k = 0;
    for (int i = 0; i < 8; ++i) {
        k = k << 8 | key[i];
    }
    std::uint32_t c = 0;
    std::uint32_t d = 0;
    for (int i = 0; i < 28; ++i) {
        c = c << 1 | static_cast<std::uint32_t>((k >> (64 - des::kPc1[i])) & 1);
        d = d << 1 | static_cast<std::uint32_t>((k >> (64 - des::kPc1[28 + i])) & 1);
    }
    const int shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
    SubkeyTable table{};
    for (int round = 0; round < 16; ++round) {
        for (int s = 0; s < shifts[round]; ++s) {
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
        }
        const std::uint64_t cd = static_cast<std::uint64_t>(c) << 28 | d;
        SubkeyEntry &e = table.entry[15 - round];
        for (int g = 0; g < 8; ++g) {
            std::uint32_t bits = 0;
            for (int j = 0; j < 6; ++j) {
                bits = bits << 1 | static_cast<std::uint32_t>((cd >> (56 - kPc2[6 * g + j])) & 1);
            }
            e.word[kGroupWord[g]] |= bits << (8 * kGroupByte[g]);
        }
    }
    return table;
}

TEST(KeySchedule, MatchesFipsScheduleEntryForEntry) {
    test::ByteSource source(46);
    for (int n = 0; n < 300; ++n) {
        test::Bytes key = source.Take(8);
        if (n % 3 == 0) {
            for (auto &b : key) {
                b |= 0x80; // every byte above 127
            }
        }
        SCOPED_TRACE("key " + test::ToHex(key));
        SubkeyTable *table = nullptr;
        MakeSubkeyTable(&table, key.data());
        ASSERT_NE(table, nullptr);
        const SubkeyTable expected = ReferenceSchedule(key.data());
        for (int e = 0; e < 16; ++e) {
            EXPECT_EQ(table->entry[e].word[0], expected.entry[e].word[0]) << "entry " << e;
            EXPECT_EQ(table->entry[e].word[1], expected.entry[e].word[1]) << "entry " << e;
            EXPECT_EQ((table->entry[e].word[0] | table->entry[e].word[1]) & 0xC0C0C0C0u, 0u);
        }
        FreeSubkeyTable(&table);
    }
}

// FIPS 46-3's IP: permuted bit i + 1 is input bit kIp[i].
constexpr int kIp[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                         62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                         57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                         61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

std::uint64_t Join(std::uint32_t high, std::uint32_t low) {
    return static_cast<std::uint64_t>(high) << 32 | low;
}

TEST(Permutations, InitialIsIpAndFinalIsItsInverseOnSwappedHalves) {
    // One bit at a time shows where each goes, then random words check the
    // straight-line code for interference between steps.
    test::ByteSource source(64);
    for (int n = 0; n < 64 + 200; ++n) {
        std::uint64_t block;
        if (n < 64) {
            block = std::uint64_t{1} << n;
        } else {
            const test::Bytes b = source.Take(8);
            std::memcpy(&block, b.data(), 8);
        }
        std::uint64_t expected = 0;
        for (int i = 0; i < 64; ++i) {
            expected |= ((block >> (64 - kIp[i])) & 1) << (63 - i);
        }
        const std::uint32_t words[2] = {static_cast<std::uint32_t>(block >> 32),
                                        static_cast<std::uint32_t>(block)};
        std::uint32_t l = 0;
        std::uint32_t r = 0;
        des::InitialPermutation(l, r, words);
        ASSERT_EQ(Join(l, r), expected) << std::hex << block;

        // IP^-1(R || L) of the IP output with halves exchanged is the input.
        std::uint32_t back[2];
        des::FinalPermutation(back, r, l);
        ASSERT_EQ(Join(back[0], back[1]), block) << std::hex << block;
    }
}

} // namespace
} // namespace noc
