// SPDX-License-Identifier: MIT
// Random CFB-64 streams cut into random pieces, both directions, against one
// call over the whole stream and against OpenSSL.
#include <vector>

#include <gtest/gtest.h>

#include "nocturo/des.h"
#include "nocturo/keying.h"
#include "openssl_des.h"
#include "test_support.h"

namespace noc {
namespace {

using test::Bytes;

// Cuts of up to longest bytes, else of the four kinds below.
Bytes RunPieces(const Bytes &data, const SubkeyTable *table, std::int32_t direction,
                test::ByteSource &cuts, bool onePiece, std::uint32_t longest = 1100) {
    Bytes out(data.size());
    CfbState state{{0, 0, 0, 0, 0, 0, 0, 0}, 8};
    std::size_t at = 0;
    while (at < data.size() || (!onePiece && cuts.Below(4) == 0)) {
        std::uint32_t n = static_cast<std::uint32_t>(data.size() - at);
        if (!onePiece) {
            // Empty pieces, short ones ending inside a block, and long ones.
            const std::uint32_t kind = cuts.Below(4);
            const std::uint32_t bound = kind == 0 ? 1 : kind == 1 ? 9 : kind == 2 ? 40 : longest;
            n = std::min(n, cuts.Below(bound));
        }
        state.keystreamLeft = CfbCrypt(out.data() + at, data.data() + at, n, state.feedbackRegister,
                                       state.keystreamLeft, table, direction);
        at += n;
    }
    return out;
}

TEST(CfbAgainstOpenssl, RandomStreamsInRandomPiecesBothWays) {
    test::ByteSource source(64);
    test::ByteSource cuts(1024);
    const std::uint8_t zero[8] = {};
    for (int n = 0; n < 300; ++n) {
        const Bytes key = source.Take(8);
        const Bytes plain = source.Take(source.Below(3000));
        SCOPED_TRACE(::testing::Message() << "stream " << n << ", " << plain.size() << " bytes");
        SubkeyTable *table = nullptr;
        MakeSubkeyTable(&table, key.data());
        ASSERT_NE(table, nullptr);

        const Bytes expected = test::OpensslCfb64(plain, key.data(), zero, true);
        ASSERT_EQ(RunPieces(plain, table, 0, cuts, true), expected);
        ASSERT_EQ(RunPieces(plain, table, 0, cuts, false), expected);
        // Any non-zero direction decrypts; the other side cuts differently.
        for (const std::int32_t direction : {1, -7}) {
            ASSERT_EQ(RunPieces(expected, table, direction, cuts, true), plain);
            ASSERT_EQ(RunPieces(expected, table, direction, cuts, false), plain);
        }
        ASSERT_EQ(test::OpensslCfb64(expected, key.data(), zero, false), plain);
        FreeSubkeyTable(&table);
    }
}

TEST(CfbAgainstOpenssl, LongStreamsInPiecesPastTheFileJobsBothWays) {
    // The file job's pieces are 64 KiB: cuts up to a little past that, in
    // streams of several such pieces.
    test::ByteSource source(65);
    test::ByteSource cuts(4096);
    const std::uint8_t zero[8] = {};
    constexpr std::uint32_t kLongest = 64 * 1024 + 100;
    for (int n = 0; n < 12; ++n) {
        const Bytes key = source.Take(8);
        const Bytes plain = source.Take(source.Below(5 * 64 * 1024));
        SCOPED_TRACE(::testing::Message() << "stream " << n << ", " << plain.size() << " bytes");
        SubkeyTable *table = nullptr;
        MakeSubkeyTable(&table, key.data());
        ASSERT_NE(table, nullptr);
        const Bytes expected = test::OpensslCfb64(plain, key.data(), zero, true);
        ASSERT_EQ(RunPieces(plain, table, 0, cuts, false, kLongest), expected);
        ASSERT_EQ(RunPieces(expected, table, 1, cuts, false, kLongest), plain);
        FreeSubkeyTable(&table);
    }
}

} // namespace
} // namespace noc
