// SPDX-License-Identifier: MIT
// The derivation rebuilt from OpenSSL's DES: the MAC over the characters
// after the eighth, a chosen weak final key, and the CBC-MAC's padding.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "nocturo/des.h"
#include "nocturo/keying.h"
#include "openssl_des.h"
#include "password_key_support.h"
#include "test_support.h"

namespace noc {
namespace {

using test::Bytes;
using test::FromHex;
using test::ToHex;

std::string Encrypt(const Bytes &key, const Bytes &block) {
    std::uint8_t out[8];
    test::OpensslEncryptBlock(out, block.data(), key.data());
    return ToHex(out, 8);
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
