// From password to session key: the reference keys, the derivation's edge
// cases, and the wipes and heap failures around it.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "nocturo/des.h"
#include "nocturo/keying.h"
#include "openssl_des.h"
#include "test_support.h"

namespace noc {
namespace {

using test::Bytes;
using test::FromHex;
using test::ToHex;

std::string Derive(const std::string &password) {
    std::uint8_t key[8];
    EXPECT_TRUE(PasswordToKey(key, password.c_str(), 32));
    return ToHex(key, 8);
}

bool AllZero(const std::uint8_t *p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] != 0) {
            return false;
        }
    }
    return true;
}

std::string Encrypt(const Bytes &key, const Bytes &block) {
    std::uint8_t out[8];
    test::OpensslEncryptBlock(out, block.data(), key.data());
    return ToHex(out, 8);
}

TEST(PasswordKeys, EveryReferencePasswordThroughPrepareSessionKey) {
    for (const auto &row : test::ReadVectors("password-keys.tsv")) {
        ASSERT_EQ(row.size(), 2u);
        SCOPED_TRACE("password " + row[0]);
        const Bytes expected = FromHex(row[1]);
        Bytes chars = FromHex(row[0]);
        chars.push_back(0);

        std::uint8_t key[8];
        ASSERT_TRUE(PasswordToKey(key, reinterpret_cast<const char *>(chars.data()), 32));
        EXPECT_EQ(ToHex(key, 8), row[1]);

        SubkeyTable *table = nullptr;
        std::memset(key, 0xA5, sizeof key);
        const std::int32_t result =
            PrepareSessionKey(&table, key, reinterpret_cast<char *>(chars.data()));
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(result, IsWeakKey(expected.data()));
        EXPECT_TRUE(AllZero(key, 8));
        EXPECT_TRUE(AllZero(chars.data(), chars.size()));

        SubkeyTable *reference = nullptr;
        MakeSubkeyTable(&reference, expected.data());
        ASSERT_NE(reference, nullptr);
        EXPECT_EQ(std::memcmp(table, reference, sizeof(SubkeyTable)), 0);
        FreeSubkeyTable(&reference);
        FreeSubkeyTable(&table);
    }
}

// Passwords whose keys must agree, or must not.
struct KeyPair {
    const char *why;
    std::string first;
    std::string second;
    bool same;
};

TEST(PasswordKeys, WhichPasswordsShareAKey) {
    const std::string sixteen = "0123456789abcdef";
    const std::string twenty = "correct horse batte!";
    const KeyPair cases[] = {
        {"empty and one space", "", " ", true},
        {"empty and sixteen spaces", "", std::string(16, ' '), true},
        {"empty and seventeen spaces", "", std::string(17, ' '), false},
        {"short, spaces to eight", "abc", "abc     ", true},
        {"short, spaces to sixteen", "abc", "abc" + std::string(13, ' '), true},
        {"short, spaces to seventeen", "abc", "abc" + std::string(14, ' '), false},
        {"sixteen and one space", sixteen, sixteen + " ", false},
        {"twenty and four spaces", twenty, twenty + "    ", true},
        {"twenty and five spaces", twenty, twenty + "     ", false},
        {"top bit of the first character", "password",
         "\xF0"
         "assword",
         true},
        {"top bit of the eighth character", "password", "passwor\xE4", true},
        {"top bit of the ninth character", "passwordX", "password\xD8", false},
        {"top bit of the seventeenth", sixteen + "a", sixteen + "\xE1", false},
        {"order of the first eight", "ab", "ba", false},
    };
    for (const auto &c : cases) {
        const bool same = Derive(c.first) == Derive(c.second);
        EXPECT_EQ(same, c.same) << c.why;
    }
}

TEST(PasswordKeys, FinalKeyIsTheMacOverCharactersAfterTheEighth) {
    const Bytes spaces(8, 0x20);
    const Bytes first = FromHex("E0C2E6E6EEDEE4C8"); // "password" shifted left by one
    // Up to eight characters: one block of spaces under the first key.
    EXPECT_EQ(Derive("password"), Encrypt(first, spaces));
    EXPECT_EQ(Derive(""), Encrypt(Bytes(8, 0x40), spaces));
    EXPECT_EQ(Derive("pass"), Encrypt(FromHex("E0C2E6E640404040"), spaces));
    // Sixteen characters: one block, no fill.
    const Bytes tail = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
    EXPECT_EQ(Derive("passwordABCDEFGH"), Encrypt(first, tail));
    // Seventeen: a second block of one character and seven spaces, chained.
    Bytes chained = FromHex(Encrypt(first, tail));
    const Bytes last = {'I', 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
    for (std::size_t i = 0; i < 8; ++i) {
        chained[i] ^= last[i];
    }
    EXPECT_EQ(Derive("passwordABCDEFGHI"), Encrypt(first, chained));
}

TEST(PasswordKeys, WeakFinalKeyIsReportedAndStillGetsATable) {
    // Choose characters 9..16 so that the MAC lands on the weak key
    // 0101010101010101.
    const std::string head = "weakling";
    Bytes first(8);
    ShiftCharsIntoKey(first.data(), head.c_str(), 8);
    const Bytes weak = FromHex("0101010101010101");
    std::uint8_t block[8];
    test::OpensslDecryptBlock(block, weak.data(), first.data());
    ASSERT_TRUE(std::memchr(block, 0, 8) == nullptr) << "pick another head";
    std::string password = head + std::string(reinterpret_cast<char *>(block), 8);

    SubkeyTable *table = nullptr;
    std::uint8_t key[8];
    EXPECT_EQ(PrepareSessionKey(&table, key, password.data()), 4);
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(AllZero(key, 8));
    FreeSubkeyTable(&table);
}

TEST(PasswordKeys, IntermediateTableIsWipedAndFreedBeforeReturn) {
    const test::WatchedHeap heap;
    std::uint8_t key[8];
    ASSERT_TRUE(PasswordToKey(key, "a rather long password indeed", 32));
    EXPECT_EQ(heap.allocations(), 1);
    EXPECT_EQ(heap.live(), 0);
    ASSERT_EQ(heap.released().size(), 1u);
    EXPECT_EQ(heap.released()[0], Bytes(sizeof(SubkeyTable), 0));
}

TEST(PasswordKeys, ExhaustedHeapLeavesNoTableAndNoSecrets) {
    struct Case {
        const char *why;
        std::vector<int> failing;
        int allocations; // the final table is not attempted without a key
        std::size_t wipedTables;
    };
    const Case cases[] = {
        {"intermediate table", {1}, 1, 0},
        {"final table", {2}, 2, 1},
        {"both", {1, 2}, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const test::WatchedHeap heap(c.failing);
        char password[] = "0123456789abcdefghij";
        std::uint8_t key[8];
        std::memset(key, 0xA5, sizeof key);
        SubkeyTable *table = nullptr;
        EXPECT_EQ(PrepareSessionKey(&table, key, password), -1);
        EXPECT_EQ(table, nullptr);
        EXPECT_TRUE(AllZero(key, 8));
        EXPECT_TRUE(AllZero(reinterpret_cast<std::uint8_t *>(password), sizeof password));
        EXPECT_EQ(heap.allocations(), c.allocations);
        EXPECT_EQ(heap.live(), 0);
        ASSERT_EQ(heap.released().size(), c.wipedTables);
        for (const auto &block : heap.released()) {
            EXPECT_EQ(block, Bytes(sizeof(SubkeyTable), 0));
        }
    }
}

TEST(PasswordKeys, NoIntermediateTableMeansNoMacAndAZeroKey) {
    const test::WatchedHeap heap({1});
    std::uint8_t key[8];
    std::memset(key, 0xA5, sizeof key);
    EXPECT_FALSE(PasswordToKey(key, "password", 32));
    EXPECT_TRUE(AllZero(key, 8));
}

TEST(CbcMac, FillsTheLastBlockAndChainsTheRest) {
    const Bytes macKey = FromHex("0123456789ABCDEF");
    SubkeyTable *table = nullptr;
    MakeSubkeyTable(&table, macKey.data());
    ASSERT_NE(table, nullptr);
    struct Case {
        Bytes data;
        int pad;
        std::vector<Bytes> blocks; // what CBC runs over
    };
    const Bytes eight = {1, 2, 3, 4, 5, 6, 7, 8};
    const Case cases[] = {
        {{}, 0x20, {Bytes(8, 0x20)}},
        {{}, 0x141, {Bytes(8, 0x41)}}, // only the low byte of pad counts
        {{9}, 0x20, {{9, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20}}},
        {eight, 0x20, {eight}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, {eight, {9, 0, 0, 0, 0, 0, 0, 0}}},
    };
    for (const auto &c : cases) {
        Bytes expected(8, 0);
        for (const auto &block : c.blocks) {
            for (std::size_t i = 0; i < 8; ++i) {
                expected[i] ^= block[i];
            }
            expected = FromHex(Encrypt(macKey, expected));
        }
        std::uint8_t mac[8];
        std::memset(mac, 0xEE, sizeof mac);
        CbcMac(mac, c.data.data(), static_cast<std::uint32_t>(c.data.size()), c.pad, table);
        EXPECT_EQ(ToHex(mac, 8), ToHex(expected)) << "length " << c.data.size();
    }
    FreeSubkeyTable(&table);
}

} // namespace
} // namespace noc
