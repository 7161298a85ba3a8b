// SPDX-License-Identifier: MIT
// CfbCrypt over the fast paths: the stream cut into pieces of every length up
// to the device's 1024 bytes and of the lengths around the file job's own
// piece, both ways, each DesEncryptBlocks path forced.
// Every cut must give OpenSSL's CFB-64 bytes, and after every piece the
// register and keystreamLeft must be what the byte-at-a-time definition of
// the state says they are.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#define OPENSSL_SUPPRESS_DEPRECATED // the single-DES API is all we compare with
#include <openssl/des.h>

#include "nocturo/des.h"
#include "nocturo/keying.h"
#include "paths.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::uint8_t kKey[8] = {0xF1, 0x3E, 0x80, 0x5B, 0xC7, 0x92, 0x0D, 0xE6};

// The state of a stream defined one byte at a time: the front keystreamLeft
// bytes of the register are unused keystream, the rest feedback; with none
// left, the register is the last ciphertext block and is encrypted before
// the next byte.
class ByteModel {
  public:
    explicit ByteModel(const std::uint8_t key[8]) {
        DES_cblock k;
        std::memcpy(k, key, 8);
        DES_set_key_unchecked(&k, &ks_);
    }
    void Step(std::uint8_t in, bool encrypting) {
        if (left_ == 0) {
            DES_cblock block;
            std::memcpy(block, reg_, 8);
            DES_ecb_encrypt(&block, &block, &ks_, DES_ENCRYPT);
            std::memcpy(reg_, block, 8);
            left_ = 8;
        }
        const std::uint8_t out = static_cast<std::uint8_t>(reg_[0] ^ in);
        std::memmove(reg_, reg_ + 1, 7);
        reg_[7] = encrypting ? out : in;
        --left_;
    }
    const std::uint8_t *reg() const { return reg_; }
    unsigned left() const { return left_; } // 0..7; CfbCrypt may say 8 for 0

  private:
    DES_key_schedule ks_;
    std::uint8_t reg_[8] = {};
    unsigned left_ = 0;
};

Bytes OpensslCfb64(const Bytes &in, int enc) {
    DES_cblock k;
    std::memcpy(k, kKey, 8);
    DES_key_schedule ks;
    DES_set_key_unchecked(&k, &ks);
    DES_cblock iv = {0};
    int num = 0;
    Bytes out(in.size());
    DES_cfb64_encrypt(in.data(), out.data(), static_cast<long>(in.size()), &ks, &iv, &num, enc);
    return out;
}

class CfbEachPath : public EachPath {};

struct Table {
    noc::SubkeyTable *t = nullptr;
    Table() { noc::MakeSubkeyTable(&t, kKey); }
    ~Table() { noc::FreeSubkeyTable(&t); }
};

// Cuts in into pieces of piece bytes (an empty piece after each one, too),
// checking the state after every piece; in place when asked (encrypting).
Bytes RunInPieces(const Bytes &in, std::uint32_t piece, std::int32_t direction, bool inPlace,
                  const noc::SubkeyTable *table) {
    Bytes out = inPlace ? in : Bytes(in.size());
    noc::CfbState s{{0, 0, 0, 0, 0, 0, 0, 0}, 8};
    ByteModel model(kKey);
    for (std::size_t at = 0; at < in.size();) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(piece, in.size() - at));
        const std::uint8_t *src = inPlace ? out.data() + at : in.data() + at;
        s.keystreamLeft = noc::CfbCrypt(out.data() + at, src, n, s.feedbackRegister,
                                        s.keystreamLeft, table, direction);
        s.keystreamLeft = noc::CfbCrypt(out.data() + at + n, src + n, 0, s.feedbackRegister,
                                        s.keystreamLeft, table, direction);
        for (std::uint32_t i = 0; i < n; ++i) {
            model.Step(in[at + i], direction == 0);
        }
        at += n;
        if (s.keystreamLeft % 8 != model.left() ||
            std::memcmp(s.feedbackRegister, model.reg(), 8) != 0) {
            ADD_FAILURE() << "state after " << at << " bytes in pieces of " << piece
                          << ", direction " << direction;
            break;
        }
    }
    return out;
}

TEST_P(CfbEachPath, CfbInPiecesOfEveryLengthUpTo1024BothWays) {
    std::mt19937 rng(2718);
    Bytes plain(3 * 1024 + 13);
    for (auto &b : plain) {
        b = static_cast<std::uint8_t>(rng());
    }
    const Bytes cipher = OpensslCfb64(plain, DES_ENCRYPT);
    ASSERT_EQ(OpensslCfb64(cipher, DES_DECRYPT), plain);
    Table table;
    ASSERT_NE(table.t, nullptr);
    for (std::uint32_t piece = 1; piece <= 1024; ++piece) {
        EXPECT_EQ(RunInPieces(plain, piece, 0, false, table.t), cipher) << "encrypting, " << piece;
        EXPECT_EQ(RunInPieces(cipher, piece, 1, false, table.t), plain) << "decrypting, " << piece;
        if (HasFailure()) {
            break; // one length is enough to show it
        }
    }
}

TEST_P(CfbEachPath, CfbInPlaceAroundBlockBoundaries) {
    std::mt19937 rng(31);
    Bytes plain(2 * 1024 + 5);
    for (auto &b : plain) {
        b = static_cast<std::uint8_t>(rng());
    }
    const Bytes cipher = OpensslCfb64(plain, DES_ENCRYPT);
    Table table;
    for (std::uint32_t piece : {7u, 8u, 9u, 127u, 128u, 129u, 1015u, 1016u, 1017u, 1023u, 1024u}) {
        EXPECT_EQ(RunInPieces(plain, piece, 0, true, table.t), cipher) << piece;
    }
}

TEST_P(CfbEachPath, CfbInPiecesAroundTheFileJobsPieceBothWays) {
    std::mt19937 rng(1618);
    constexpr std::uint32_t kPiece = 64 * 1024; // the file job's (filejob.h)
    Bytes plain(4 * kPiece + 13);
    for (auto &b : plain) {
        b = static_cast<std::uint8_t>(rng());
    }
    const Bytes cipher = OpensslCfb64(plain, DES_ENCRYPT);
    Table table;
    ASSERT_NE(table.t, nullptr);
    // Batches of 64, 128 and 256 blocks and what lies between them, up to
    // pieces a block or two past the job's.
    for (std::uint32_t piece : {2047u, 2048u, 2056u, 4095u, 4096u, 32768u + 3, kPiece - 8,
                                kPiece - 1, kPiece, kPiece + 1, kPiece + 8, kPiece + 17}) {
        EXPECT_EQ(RunInPieces(plain, piece, 0, false, table.t), cipher) << "encrypting, " << piece;
        EXPECT_EQ(RunInPieces(cipher, piece, 1, false, table.t), plain) << "decrypting, " << piece;
        EXPECT_EQ(RunInPieces(plain, piece, 0, true, table.t), cipher) << "in place, " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, CfbEachPath, NOC_ALL_DES_PATHS, PathName);

} // namespace
