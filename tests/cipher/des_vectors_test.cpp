// SPDX-License-Identifier: MIT
// Published single-block DES answers, each also encrypted in place.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "nocturo/des.h"
#include "test_support.h"

namespace noc {
namespace {

using test::Bytes;
using test::FromHex;
using test::ToHex;

// Encrypts each row of a tab-separated vector file and compares the result with the ciphertext in
// its last column. Every instance reads the whole file and keeps the rows whose first column is
// its own kind; for each it builds a subkey table, encrypts into a separate buffer, then over the
// input itself, and frees the table. A kind that no instance names would be skipped by all of
// them, so a plain test checks the file for such rows.
class KnownAnswers : public ::testing::TestWithParam<std::string> {};

TEST_P(KnownAnswers, EveryRowOfItsKindEncryptsToThePublishedCiphertext) {
    int rows = 0;
    for (const auto &row : test::ReadVectors("des-known-answers.tsv")) {
        ASSERT_EQ(row.size(), 4u);
        if (row[0] != GetParam()) {
            continue;
        }
        ++rows;
        const Bytes key = FromHex(row[1]);
        const Bytes plain = FromHex(row[2]);
        SCOPED_TRACE("key " + row[1] + " plaintext " + row[2]);

        SubkeyTable *table = nullptr;
        MakeSubkeyTable(&table, key.data());
        ASSERT_NE(table, nullptr);
        std::uint8_t out[8];
        DesEncryptBlock(out, plain.data(), table);
        EXPECT_EQ(ToHex(out, 8), row[3]);

        std::uint8_t inPlace[8];
        std::memcpy(inPlace, plain.data(), 8);
        DesEncryptBlock(inPlace, inPlace, table);
        EXPECT_EQ(ToHex(inPlace, 8), row[3]) << "in place";
        FreeSubkeyTable(&table);
    }
    // A misspelt kind matches no row and would otherwise pass without encrypting anything.
    EXPECT_GT(rows, 0) << "no rows of kind " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Des, KnownAnswers,
                         ::testing::Values("variable-plaintext", "variable-key",
                                           "substitution-table", "fips81-ecb"),
                         [](const auto &param) {
                             std::string name = param.param;
                             // GoogleTest does not accept a dash in a parameter name, so
                             // "fips81-ecb" becomes "fips81ecb".
                             std::erase(name, '-');
                             return name;
                         });

TEST(KnownAnswers, FileHoldsOnlyKnownKinds) {
    for (const auto &row : test::ReadVectors("des-known-answers.tsv")) {
        EXPECT_TRUE(row[0] == "variable-plaintext" || row[0] == "variable-key" ||
                    row[0] == "substitution-table" || row[0] == "fips81-ecb")
            << row[0];
    }
}

} // namespace
} // namespace noc
