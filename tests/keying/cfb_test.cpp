// SPDX-License-Identifier: MIT
// The CFB-64 stream: the FIPS 81 example, how keystreamLeft and the register
// carry a block across pieces, and in-place encryption.
#include <cstring>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "nocturo/des.h"
#include "nocturo/keying.h"
#include "test_support.h"

namespace noc {
namespace {

using test::Bytes;
using test::FromHex;
using test::ToHex;

// Holds one key and its subkey table for the stream tests. Run is the usual way through a stream:
// it feeds the data to CfbCrypt piece by piece and carries the register and keystreamLeft from one
// call to the next in the caller's CfbState, so a test can inspect the end state. Tests that need
// the value returned by a single call use CfbCrypt directly.
class Stream : public ::testing::Test {
  protected:
    void SetUp() override {
        MakeSubkeyTable(&table_, key_.data());
        ASSERT_NE(table_, nullptr);
    }
    void TearDown() override { FreeSubkeyTable(&table_); }

    // Runs data through the stream in pieces of the given sizes (the rest
    // as one last piece), from state, and returns the joined output.
    Bytes Run(const Bytes &data, const std::vector<std::uint32_t> &pieces, CfbState &state,
              std::int32_t direction) const {
        Bytes out(data.size());
        std::size_t at = 0;
        auto piece = [&](std::uint32_t n) {
            // The result has to go into the next call; with the old value the next piece would
            // start at the wrong byte of the block.
            state.keystreamLeft =
                CfbCrypt(out.data() + at, data.data() + at, n, state.feedbackRegister,
                         state.keystreamLeft, table_, direction);
            EXPECT_LE(state.keystreamLeft, 8u);
            at += n;
        };
        for (const std::uint32_t n : pieces) {
            piece(n);
        }
        // Runs even when nothing is left, as an empty piece. The sizes in pieces must not add up
        // to more than data holds, or this unsigned subtraction wraps.
        piece(static_cast<std::uint32_t>(data.size() - at));
        return out;
    }

    Bytes Keystream0() const { // DES(key, 0): the first keystream block
        Bytes block(8, 0);
        // Encrypted in place: the block of zeros is both input and output.
        DesEncryptBlock(block.data(), block.data(), table_);
        return block;
    }

    // SetUp builds the table from this key; a test that changes it must also remake the table.
    Bytes key_ = FromHex("0123456789ABCDEF");
    SubkeyTable *table_ = nullptr;
};

CfbState Start() {
    // With 8 left at a block boundary the register counts as not yet encrypted, so the first byte
    // triggers its encryption.
    return CfbState{{0, 0, 0, 0, 0, 0, 0, 0}, 8};
}

TEST_F(Stream, Fips81ExampleInOnePieceAndInSeveral) {
    const auto rows = test::ReadVectors("cfb64-examples.tsv");
    ASSERT_FALSE(rows.empty());
    // The cuts add up to at most 23 bytes, so each example must be at least that long. They
    // include single bytes, empty pieces, and cuts on and across block ends.
    const std::vector<std::vector<std::uint32_t>> splits = {
        {}, {1, 1, 1, 1, 1, 1, 1, 1, 1}, {3, 5, 8}, {7, 0, 2, 9}, {8, 8}, {0, 0, 23}, {16, 7}};
    for (const auto &row : rows) {
        key_ = FromHex(row[0]);
        // The table from SetUp or from the row before must go before its pointer is overwritten;
        // TearDown frees the last one.
        FreeSubkeyTable(&table_);
        MakeSubkeyTable(&table_, key_.data());
        ASSERT_NE(table_, nullptr);
        const Bytes iv = FromHex(row[1]);
        const Bytes plain = FromHex(row[2]);
        const Bytes cipher = FromHex(row[3]);
        for (const auto &split : splits) {
            for (const std::int32_t direction : {0, 1}) {
                // Each run starts again from the example's initial register, because the run
                // before has advanced its own.
                CfbState state{};
                std::memcpy(state.feedbackRegister, iv.data(), 8);
                state.keystreamLeft = 8;
                const Bytes out = Run(direction == 0 ? plain : cipher, split, state, direction);
                EXPECT_EQ(ToHex(out), ToHex(direction == 0 ? cipher : plain))
                    << "direction " << direction << ", " << split.size() << " cuts";
            }
        }
    }
}

TEST_F(Stream, EmptyPieceChangesNothingAndTurnsZeroIntoEight) {
    const Bytes reg = FromHex("F00DFACEC0FFEE11");
    for (std::uint32_t left = 0; left <= 8; ++left) {
        std::uint8_t r[8];
        std::memcpy(r, reg.data(), 8);
        // An empty piece may come with null pointers. The values 1 to 8 come back as they are, and
        // 0 comes back as 8.
        EXPECT_EQ(CfbCrypt(nullptr, nullptr, 0, r, left, table_, 0), left == 0 ? 8u : left);
        EXPECT_EQ(ToHex(r, 8), ToHex(reg)) << "keystreamLeft " << left;
    }
}

TEST_F(Stream, ResultAndRegisterAfterEachKindOfPiece) {
    // From the start state, pieces of these sizes, and the result after the
    // last one. The register must then hold the unused keystream of the
    // current block (none for 0 and 8), then the ciphertext of that block
    // so far, checked against one call over the whole stream.
    struct Case {
        std::vector<std::uint32_t> pieces;
        std::uint32_t result;
    };
    // A piece that just uses up keystream left by an earlier one returns 8, while one that ends
    // with a whole block of its own returns 0. So {3, 5} gives 8, but {1, 15} gives 0: 7 bytes
    // finish the old block and 8 form a new one. A trailing empty piece turns the 0 of {8} into 8.
    const Case cases[] = {
        {{8}, 0},       {{3}, 5},    {{3, 5}, 8},  {{3, 2}, 3},
        {{3, 6}, 7},    {{16}, 0},   {{9}, 7},     {{1, 15}, 0},
        {{5, 3, 0}, 8}, {{8, 0}, 8}, {{20, 4}, 8}, {{2, 2, 2, 2, 2}, 6},
        {{7, 1, 1}, 7},
    };
    test::ByteSource source(81);
    // The longest case uses 24 bytes, so the plaintext bytes read beyond its total exist.
    const Bytes plain = source.Take(64);
    CfbState whole = Start();
    const Bytes reference = Run(plain, {}, whole, 0);

    for (const auto &c : cases) {
        const std::uint32_t total = std::accumulate(c.pieces.begin(), c.pieces.end(), 0u);
        SCOPED_TRACE(::testing::Message() << "pieces totalling " << total);
        CfbState state = Start();
        Bytes out(total);
        std::size_t at = 0;
        for (const std::uint32_t n : c.pieces) {
            state.keystreamLeft = CfbCrypt(out.data() + at, plain.data() + at, n,
                                           state.feedbackRegister, state.keystreamLeft, table_, 0);
            at += n;
        }
        EXPECT_EQ(state.keystreamLeft, c.result);
        EXPECT_EQ(ToHex(out), ToHex(reference.data(), total));

        // Keystream of the current block = next plaintext XOR reference
        // ciphertext; then the block's ciphertext so far.
        const std::uint32_t k = c.result % 8;
        Bytes expected(8);
        for (std::uint32_t i = 0; i < k; ++i) {
            expected[i] = static_cast<std::uint8_t>(plain[total + i] ^ reference[total + i]);
        }
        for (std::uint32_t i = k; i < 8; ++i) {
            // For {3, 2} the total is 5 and k is 3, so positions 3 to 7 take reference bytes 0 to
            // 4. total - 8 may wrap below zero, but adding i brings it back, since total + k is a
            // multiple of 8 and at least 8.
            expected[i] = reference[total - 8 + i];
        }
        EXPECT_EQ(ToHex(state.feedbackRegister, 8), ToHex(expected));
    }
}

TEST_F(Stream, ZeroAndEightAtABlockEndContinueAlike) {
    test::ByteSource source(8);
    const Bytes plain = source.Take(21);
    CfbState state = Start();
    std::uint8_t first[8];
    ASSERT_EQ(CfbCrypt(first, plain.data(), 8, state.feedbackRegister, 8, table_, 0), 0u);
    // At a block end the register is exactly the ciphertext block just produced.
    EXPECT_EQ(ToHex(state.feedbackRegister, 8), ToHex(first, 8));
    for (const std::uint32_t left : {0u, 8u}) {
        // A copy for each value, since the call below advances the register.
        CfbState copy = state;
        copy.keystreamLeft = left;
        CfbState reference = Start();
        const Bytes all = Run(plain, {}, reference, 0);
        Bytes rest(13);
        EXPECT_EQ(
            CfbCrypt(rest.data(), plain.data() + 8, 13, copy.feedbackRegister, left, table_, 0),
            3u);
        EXPECT_EQ(ToHex(rest), ToHex(all.data() + 8, 13)) << "keystreamLeft " << left;
    }
}

TEST_F(Stream, ShortStreamIsXoredWithTheFirstKeystreamBlock) {
    const Bytes plain = {'s', 'h', 'o', 'r', 't'};
    CfbState state = Start();
    const Bytes out = Run(plain, {}, state, 0);
    const Bytes k = Keystream0();
    for (std::size_t i = 0; i < plain.size(); ++i) {
        // XOR with the keystream is all that happens within the first block; feedback matters only
        // from the second one on.
        EXPECT_EQ(out[i], plain[i] ^ k[i]);
    }
    // Five of the eight keystream bytes are used.
    EXPECT_EQ(state.keystreamLeft, 3u);
}

TEST_F(Stream, InPlaceEncryptionGivesTheSameBytes) {
    test::ByteSource source(1);
    const Bytes plain = source.Take(1000);
    const std::vector<std::uint32_t> pieces = {0, 5, 64, 3, 100, 8, 1};
    CfbState separate = Start();
    const Bytes expected = Run(plain, pieces, separate, 0);

    Bytes buffer = plain;
    CfbState state = Start();
    std::size_t at = 0;
    // Runs once more than there are pieces: the listed sizes cover 181 bytes, and the extra round
    // takes the remaining 819, just as Run does.
    for (std::size_t i = 0; i <= pieces.size(); ++i) {
        const auto n =
            i < pieces.size() ? pieces[i] : static_cast<std::uint32_t>(plain.size() - at);
        state.keystreamLeft = CfbCrypt(buffer.data() + at, buffer.data() + at, n,
                                       state.feedbackRegister, state.keystreamLeft, table_, 0);
        at += n;
    }
    EXPECT_EQ(ToHex(buffer), ToHex(expected));
    EXPECT_EQ(state.keystreamLeft, separate.keystreamLeft);
    // Equal output is not enough, since a register spoiled by the overlap would only show in a
    // later piece.
    EXPECT_EQ(ToHex(state.feedbackRegister, 8), ToHex(separate.feedbackRegister, 8));
}

TEST_F(Stream, SlicesOfAPieceDecryptInAnyOrderAsTheWholePieceDoes) {
    // The piece before sets where the stream stands: at a block boundary
    // (0, 8, 16) or with some keystream left in the register.
    const std::uint32_t before[] = {0, 1, 3, 7, 8, 13, 16};
    // Empty, inside the keystream left, block ends, and long enough for the
    // wide path in every slice.
    const std::uint32_t lengths[] = {0, 1, 5, 7, 8, 9, 16, 17, 63, 200, 4096, 4099};
    test::ByteSource source(13);
    // Random bytes serve as ciphertext, because every byte string decrypts to something. The size
    // covers the longest start offset plus the longest piece.
    const Bytes cipher = source.Take(16 + 4099);
    for (const std::uint32_t first : before) {
        CfbState start = Start();
        Bytes scratch(first);
        start.keystreamLeft = CfbCrypt(scratch.data(), cipher.data(), first, start.feedbackRegister,
                                       start.keystreamLeft, table_, 1);
        const std::uint8_t *piece = cipher.data() + first;
        for (const std::uint32_t length : lengths) {
            // Each length works on a copy, so start still describes the beginning of the piece
            // when the slices need it.
            CfbState serial = start;
            Bytes expected(length);
            serial.keystreamLeft = CfbCrypt(expected.data(), piece, length, serial.feedbackRegister,
                                            serial.keystreamLeft, table_, 1);
            for (const std::uint32_t slices : {1u, 2u, 3u, 8u}) {
                SCOPED_TRACE(::testing::Message() << first << " bytes before, piece of " << length
                                                  << ", " << slices << " slices");
                // Last slice first: one that wrote past its end would spoil
                // the slices already done.
                Bytes out(length, 0xA5);
                CfbState after{};
                // The test before the decrement lets the unsigned index count down to 0 and stop
                // without wrapping.
                for (std::uint32_t i = slices; i-- > 0;) {
                    // Every slice gets the whole piece and the same start state, not the result of
                    // another slice, which is what makes the order free.
                    const CfbState end =
                        CfbDecryptSlice(out.data(), piece, length, start, slices, i, table_);
                    // Only the last slice ends where the piece ends, so its returned state is the
                    // one to compare with the serial run.
                    if (i == slices - 1)
                        after = end;
                }
                // Also shows that the slices together cover the piece: a byte that none of them
                // wrote would still be 0xA5.
                EXPECT_EQ(ToHex(out), ToHex(expected));
                EXPECT_EQ(after.keystreamLeft, serial.keystreamLeft);
                EXPECT_EQ(ToHex(after.feedbackRegister, 8), ToHex(serial.feedbackRegister, 8));
            }
        }
    }
}

TEST(XorBytes, OutputMayBeEitherSource) {
    const Bytes a = {0x00, 0xFF, 0x0F, 0x80};
    const Bytes b = {0xAA, 0x55, 0xFF, 0x81};
    // Byte by byte, FF ^ 55 = AA, 0F ^ FF = F0 and 80 ^ 81 = 01.
    const Bytes expected = {0xAA, 0xAA, 0xF0, 0x01};
    Bytes first = a;
    XorBytes(first.data(), first.data(), b.data(), 4);
    EXPECT_EQ(first, expected);
    Bytes second = b;
    XorBytes(second.data(), a.data(), second.data(), 4);
    EXPECT_EQ(second, expected);
    XorBytes(nullptr, nullptr, nullptr, 0); // writes nothing
}

} // namespace
} // namespace noc
