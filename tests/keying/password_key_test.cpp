// SPDX-License-Identifier: MIT
// From password to session key: the reference keys, the derivation's edge
// cases, and the wipes and heap failures around it.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "nocturo/des.h"
#include "nocturo/keying.h"
#include "password_key_support.h"
#include "test_support.h"

namespace noc {
namespace {

using test::Bytes;
using test::FromHex;
using test::ToHex;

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

// The halves a key search takes: DES of the block under the first key is
// PasswordToKey's key for every length up to sixteen, high bytes and
// spaces at the end included; a longer password gives none.
TEST(PasswordKeys, KeyPartsMakeTheDerivedKeyUpToSixteenCharacters) {
    const std::string chars = "Zq7 \xE9\xFF!a b~c\x80"
                              "-e f ";
    for (std::size_t length = 1; length <= 17; ++length) {
        SCOPED_TRACE("length " + std::to_string(length));
        const std::string password = chars.substr(0, length);
        std::uint8_t firstKey[8] = {};
        std::uint8_t block[8] = {};
        const bool split = PasswordKeyParts(password.c_str(), length, firstKey, block);
        ASSERT_EQ(split, length <= kOneBlockPassword);
        if (!split)
            continue;
        if (length <= kShortPassword) {
            // The same first key from the space-filled form, the block all spaces.
            std::uint8_t form[8];
            std::memset(form, ' ', sizeof form);
            std::memcpy(form, password.data(), length);
            ShortPasswordFirstKeys(form, 1, form);
            EXPECT_EQ(ToHex(form, 8), ToHex(firstKey, 8));
            EXPECT_EQ(ToHex(block, 8), "2020202020202020");
        }
        std::uint8_t expected[8];
        ASSERT_TRUE(PasswordToKey(expected, password.c_str(), 32));
        SubkeyTable *table = nullptr;
        MakeSubkeyTable(&table, firstKey);
        ASSERT_NE(table, nullptr);
        std::uint8_t derived[8];
        DesEncryptBlock(derived, block, table);
        FreeSubkeyTable(&table);
        EXPECT_EQ(ToHex(derived, 8), ToHex(expected, 8));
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

} // namespace
} // namespace noc
