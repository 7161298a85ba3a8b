// SPDX-License-Identifier: MIT
// Our DES against OpenSSL's on many random keys and blocks.
#include <gtest/gtest.h>

#include "nocturo/des.h"
#include "openssl_des.h"
#include "test_support.h"

namespace noc {
namespace {

TEST(DesAgainstOpenssl, RandomKeysAndBlocks) {
    test::ByteSource source(2024);
    for (int n = 0; n < 5000; ++n) {
        test::Bytes key = source.Take(8);
        test::Bytes block = source.Take(8);
        // A third of the cases with the top bit set in every byte, where
        // signed-char slips would show.
        if (n % 3 == 0) {
            for (std::size_t i = 0; i < 8; ++i) {
                key[i] |= 0x80;
                block[i] |= 0x80;
            }
        }
        SubkeyTable *table = nullptr;
        MakeSubkeyTable(&table, key.data());
        ASSERT_NE(table, nullptr);
        std::uint8_t ours[8];
        std::uint8_t theirs[8];
        DesEncryptBlock(ours, block.data(), table);
        test::OpensslEncryptBlock(theirs, block.data(), key.data());
        ASSERT_EQ(test::ToHex(ours, 8), test::ToHex(theirs, 8))
            << "key " << test::ToHex(key) << " block " << test::ToHex(block);
        FreeSubkeyTable(&table);
    }
}

} // namespace
} // namespace noc
