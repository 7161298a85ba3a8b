// SPDX-License-Identifier: MIT
// The fast DES paths against the FIPS 46-3 S-box tables and against OpenSSL.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#define OPENSSL_SUPPRESS_DEPRECATED // the single-DES API is all we compare with
#include <openssl/des.h>

#include "nocturo/des.h"
#include "nocturo/des_fast.h"
#include "nocturo/heap.h"
#include "paths.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// FIPS 46-3 S-boxes as printed, one hex digit per entry, four rows each.
const char *const kFipsSBoxes[8][4] = {
    {"E4D12FB83A6C5907", "0F74E2D1A6CB9538", "41E8D62BFC973A50", "FC8249175B3EA06D"},
    {"F18E6B34972DC05A", "3D47F28EC01A69B5", "0E7BA4D158C6932F", "D8A13F42B67C05E9"},
    {"A09E63F51DC7B428", "D709346A285ECBF1", "D6498F30B12C5AE7", "1AD069874FE3B52C"},
    {"7DE3069A1285BC4F", "D8B56F03472C1AE9", "A690CB7DF13E5284", "3F06A1D8945BC72E"},
    {"2C417AB6853FD0E9", "EB2C47D150FA3986", "421BAD78F9C5630E", "B8C71E2D6F09A453"},
    {"C1AF92680D34E75B", "AF427C9561DE0B38", "9EF528C3704A1DB6", "432C95FABE17608D"},
    {"4B2EF08D3C975A61", "D0B7491AE35C2F86", "14BDC37EAF680592", "6BD814A7950FE23C"},
    {"D2846FB1A93E50C7", "1FD8A374C56B0E92", "7B419CE206ADF358", "21E74A8DFC90356B"},
};

unsigned FipsSBox(int s, unsigned x) {
    // The outer two of the six input bits pick the row and the middle four the column; s counts
    // from 0. For s = 0 and x = 27 (011011) the row is 1 and the column 13, which gives 5.
    const unsigned row = ((x >> 4) & 2) | (x & 1);
    const char digit = kFipsSBoxes[s][row][(x >> 1) & 15];
    // Letters must be upper case, as they are in the tables: 'A' gives 10 and 'F' gives 15.
    return static_cast<unsigned>(digit <= '9' ? digit - '0' : digit - 'A' + 10);
}

// A table from MakeSubkeyTable, released through FreeSubkeyTable.
class Table {
  public:
    explicit Table(const std::uint8_t key[8]) {
        noc::MakeSubkeyTable(&table_, key);
        if (table_ == nullptr) {
            // A fatal ASSERT cannot be used in a constructor, so the failure is only recorded and
            // get() returns null.
            ADD_FAILURE() << "no subkey table";
        }
    }
    ~Table() { noc::FreeSubkeyTable(&table_); }
    // A copy would free the same table a second time.
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;
    noc::SubkeyTable *get() const { return table_; }

  private:
    noc::SubkeyTable *table_ = nullptr;
};

// Reference result: each 8-byte block encrypted on its own. Bytes after the last whole block would
// stay zero in the output, so callers pass multiples of 8.
Bytes OpensslEcb(const std::uint8_t key[8], const Bytes &in) {
    DES_cblock k;
    std::memcpy(k, key, 8);
    DES_key_schedule ks;
    // The unchecked form takes keys with wrong parity and weak keys, which random and patterned
    // test keys may be.
    DES_set_key_unchecked(&k, &ks);
    Bytes out(in.size());
    for (std::size_t i = 0; i + 8 <= in.size(); i += 8) {
        DES_cblock block, result;
        std::memcpy(block, in.data() + i, 8);
        DES_ecb_encrypt(&block, &result, &ks, DES_ENCRYPT);
        std::memcpy(out.data() + i, result, 8);
    }
    return out;
}

// Reference stream from an all-zero register, encrypted in a single call.
Bytes OpensslCfb64(const std::uint8_t key[8], const Bytes &in) {
    DES_cblock k;
    std::memcpy(k, key, 8);
    DES_key_schedule ks;
    DES_set_key_unchecked(&k, &ks);
    DES_cblock iv = {0};
    // Zero means that no keystream is in hand, so the first byte makes OpenSSL encrypt the
    // register.
    int num = 0;
    Bytes out(in.size());
    DES_cfb64_encrypt(in.data(), out.data(), static_cast<long>(in.size()), &ks, &iv, &num,
                      DES_ENCRYPT);
    return out;
}

Bytes Random(std::mt19937 &rng, std::size_t n) {
    Bytes b(n);
    for (auto &x : b) {
        // One generator step per byte, of which the low 8 bits are kept. Adding or moving a call
        // therefore changes all data drawn after it.
        x = static_cast<std::uint8_t>(rng());
    }
    return b;
}

// Lets a failed comparison print as readable hex text instead of a list of numbers.
std::string Hex(const Bytes &b) {
    static const char *digits = "0123456789abcdef";
    std::string s;
    for (auto x : b) {
        s += digits[x >> 4];
        s += digits[x & 15];
    }
    return s;
}

TEST_P(EachPath, SBoxCircuitsMatchTheFipsTablesOnEveryInput) {
    for (int s = 1; s <= 8; ++s) {
        // One output for each of the 64 six-bit inputs, in the order of the input value.
        std::uint8_t got[64];
        ASSERT_TRUE(noc::DesBitsliceSBoxTable(GetParam(), s, got));
        for (unsigned x = 0; x < 64; ++x) {
            // The library numbers the boxes from 1, FipsSBox from 0.
            EXPECT_EQ(got[x], FipsSBox(s - 1, x)) << "S" << s << " input " << x;
        }
    }
}

// Every count up to past two of the widest batches, so each path meets whole
// batches, a short last batch and both together; the bytes after the last
// block must stay untouched.
TEST_P(EachPath, BlocksMatchOpensslForEveryCount) {
    std::mt19937 rng(4631);
    for (std::size_t count = 0; count <= 300; ++count) {
        const Bytes key = Random(rng, 8);
        const Bytes in = Random(rng, 8 * count);
        const Bytes want = OpensslEcb(key.data(), in);
        Table table(key.data());
        // The 16 extra bytes are a guard filled with 0xA5, checked below for writes past the last
        // block. With count 0 the guard is the whole buffer.
        Bytes out(8 * count + 16, 0xA5);
        noc::DesEncryptBlocks(out.data(), in.data(), count, table.get());
        EXPECT_EQ(Hex(Bytes(out.begin(), out.begin() + static_cast<long>(8 * count))), Hex(want))
            << count << " blocks";
        EXPECT_EQ(Hex(Bytes(out.end() - 16, out.end())), Hex(Bytes(16, 0xA5)))
            << "written past " << count << " blocks";
    }
}

TEST_P(EachPath, BlocksInPlaceEqualOutOfPlace) {
    std::mt19937 rng(77);
    // The sizes sit on and next to multiples of 64, where a batch is full, one block short or one
    // block over.
    for (std::size_t count : {1u, 63u, 64u, 127u, 128u, 129u, 256u, 257u, 600u}) {
        const Bytes key = Random(rng, 8);
        Bytes data = Random(rng, 8 * count);
        // Computed before the call, which overwrites its own input.
        const Bytes want = OpensslEcb(key.data(), data);
        Table table(key.data());
        noc::DesEncryptBlocks(data.data(), data.data(), count, table.get());
        EXPECT_EQ(Hex(data), Hex(want)) << count << " blocks";
    }
}

// Bytes with the top bit set are ordinary values, and the two unused top bits
// of each subkey byte must not reach any S-box.
TEST_P(EachPath, TopBitsInKeysBlocksAndTables) {
    const std::array<std::array<std::uint8_t, 8>, 5> keys = {{
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
        {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
        {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10},
        {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
        {0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1, 0xFE},
    }};
    Bytes in;
    for (std::uint8_t fill :
         {std::uint8_t{0xFF}, std::uint8_t{0x80}, std::uint8_t{0x00}, std::uint8_t{0x7F}}) {
        in.insert(in.end(), 8, fill);
    }
    in.insert(in.end(), {0x80, 0x01, 0xFE, 0x7F, 0xC0, 0x3F, 0xAA, 0x55});
    // Five blocks: four filled with a single byte value and one of mixed bytes.
    const std::size_t count = in.size() / 8;
    for (const auto &key : keys) {
        const Bytes want = OpensslEcb(key.data(), in);
        Table table(key.data());
        Bytes out(in.size());
        noc::DesEncryptBlocks(out.data(), in.data(), count, table.get());
        EXPECT_EQ(Hex(out), Hex(want));

        // A copy of the struct, so the table under test stays as MakeSubkeyTable left it.
        noc::SubkeyTable dirty = *table.get();
        for (auto &e : dirty.entry) {
            // The mask sets bits 6 and 7 in each of the word's four bytes and leaves the six
            // subkey bits below alone: a byte of 0x15 becomes 0xD5.
            e.word[0] |= 0xC0C0C0C0u;
            e.word[1] |= 0xC0C0C0C0u;
        }
        Bytes out2(in.size());
        noc::DesEncryptBlocks(out2.data(), in.data(), count, &dirty);
        EXPECT_EQ(Hex(out2), Hex(want)) << "unused subkey bits took part";
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, EachPath, NOC_ALL_DES_PATHS, PathName);

TEST(DesBlocksPath, ChoosingAPath) {
    const noc::DesBlocksPath best = noc::BestDesBlocksPath();
    EXPECT_TRUE(noc::DesBlocksPathAvailable(best));
    EXPECT_TRUE(noc::DesBlocksPathAvailable(noc::DesBlocksPath::Portable));
    // Holds after the path tests too, because their TearDown puts the best path back.
    EXPECT_EQ(noc::DesBlocksPathInUse(), best);
    for (auto path :
         {noc::DesBlocksPath::Portable, noc::DesBlocksPath::Sse2, noc::DesBlocksPath::Avx2}) {
        const bool ok = noc::SetDesBlocksPath(path);
        EXPECT_EQ(ok, noc::DesBlocksPathAvailable(path));
        if (ok) {
            EXPECT_EQ(noc::DesBlocksPathInUse(), path);
        } else {
            // A refused path must not be in use afterwards, so the setter may not store it before
            // checking.
            EXPECT_NE(noc::DesBlocksPathInUse(), path) << "an unavailable path was taken";
        }
    }
    // A number cast to the enum type must be refused like an unavailable path.
    EXPECT_FALSE(noc::SetDesBlocksPath(static_cast<noc::DesBlocksPath>(7)));
    std::uint8_t out[64];
    // Valid box numbers are 1 to 8; these two are the nearest ones outside.
    EXPECT_FALSE(noc::DesBitsliceSBoxTable(noc::DesBlocksPath::Portable, 0, out));
    EXPECT_FALSE(noc::DesBitsliceSBoxTable(noc::DesBlocksPath::Portable, 9, out));
    // The choice is global to the process, so tests that run later would otherwise inherit the
    // last path set in the loop.
    ASSERT_TRUE(noc::SetDesBlocksPath(best));
}

// The chain from the all-zero register: its first keystream block is DES of
// eight zero bytes. Over a stream of whole blocks it must give what OpenSSL's
// CFB-64 gives, and leave the keystream of the block after.
TEST(DesCfbEncryptChain, MatchesOpensslCfb64) {
    std::mt19937 rng(9001);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 40; ++n) {
        lengths.push_back(n);
    }
    for (std::size_t n : {127u, 128u, 129u, 1000u}) {
        lengths.push_back(n);
    }
    for (std::size_t blocks : lengths) {
        const Bytes key = Random(rng, 8);
        const Bytes in = Random(rng, 8 * blocks);
        const Bytes want = OpensslCfb64(key.data(), in);
        Table table(key.data());
        // The chain expects a keystream block that is already encrypted, so the caller does the
        // first encryption of the register.
        Bytes keystream = OpensslEcb(key.data(), Bytes(8, 0));
        Bytes out(in.size());
        noc::DesCfbEncryptChain(out.data(), in.data(), blocks, keystream.data(), table.get());
        EXPECT_EQ(Hex(out), Hex(want)) << blocks << " blocks";
        // In CFB the last ciphertext block is the next register, and encrypting it gives the
        // keystream handed on. With no blocks the register is still the zero block, so the
        // keystream must come back unchanged.
        const Bytes last = blocks == 0 ? Bytes(8, 0) : Bytes(want.end() - 8, want.end());
        EXPECT_EQ(Hex(keystream), Hex(OpensslEcb(key.data(), last))) << blocks << " blocks";
    }
}

// Each block boundary folds the key's first, second and last subkeys into
// the next block's first round. Many keys, three blocks each (two
// boundaries), a third of them with the top bit of every byte set.
TEST(DesCfbEncryptChain, ManyKeysAcrossBlockBoundaries) {
    std::mt19937 rng(4646);
    for (int n = 0; n < 500; ++n) {
        Bytes key = Random(rng, 8);
        Bytes in = Random(rng, 8 * 3);
        if (n % 3 == 0) {
            for (auto &b : key) {
                b |= 0x80;
            }
            for (auto &b : in) {
                b |= 0x80;
            }
        }
        Table table(key.data());
        Bytes keystream = OpensslEcb(key.data(), Bytes(8, 0));
        Bytes out(in.size());
        noc::DesCfbEncryptChain(out.data(), in.data(), 3, keystream.data(), table.get());
        const Bytes want = OpensslCfb64(key.data(), in);
        ASSERT_EQ(Hex(out), Hex(want)) << "key " << Hex(key);
        ASSERT_EQ(Hex(keystream), Hex(OpensslEcb(key.data(), Bytes(want.end() - 8, want.end()))))
            << "key " << Hex(key);
    }
}

// Cut into two calls at every point, in place, the chain gives the bytes of
// one call: all its state is in the keystream block it hands on.
TEST(DesCfbEncryptChain, SplitAndInPlaceEqualOneCall) {
    std::mt19937 rng(12);
    const Bytes key = Random(rng, 8);
    const Bytes in = Random(rng, 8 * 20);
    const Bytes want = OpensslCfb64(key.data(), in);
    Table table(key.data());
    // Cuts 0 and 20 make one of the two calls empty, which must leave the keystream as it is.
    for (std::size_t cut = 0; cut <= 20; ++cut) {
        Bytes data = in;
        Bytes keystream = OpensslEcb(key.data(), Bytes(8, 0));
        noc::DesCfbEncryptChain(data.data(), data.data(), cut, keystream.data(), table.get());
        // Works only because the first call left in keystream the block that the second one starts
        // with.
        noc::DesCfbEncryptChain(data.data() + 8 * cut, data.data() + 8 * cut, 20 - cut,
                                keystream.data(), table.get());
        EXPECT_EQ(Hex(data), Hex(want)) << "cut after " << cut << " blocks";
    }
}

TEST(DesCfbEncryptChain, TopBitsInKeysAndTables) {
    const std::uint8_t key[8] = {0xFF, 0x80, 0xFE, 0xC1, 0x9D, 0xF0, 0x8F, 0xE3};
    Bytes in(8 * 6, 0xFF);
    // Three blocks of 0xFF are followed by three of 0x80, so every plaintext byte has its top bit
    // set.
    std::fill(in.begin() + 24, in.end(), 0x80);
    const Bytes want = OpensslCfb64(key, in);
    Table table(key);
    noc::SubkeyTable dirty = *table.get();
    for (auto &e : dirty.entry) {
        e.word[0] |= 0xC0C0C0C0u;
        e.word[1] |= 0xC0C0C0C0u;
    }
    for (const noc::SubkeyTable *t : {static_cast<const noc::SubkeyTable *>(table.get()),
                                      static_cast<const noc::SubkeyTable *>(&dirty)}) {
        // Made anew for each table, since the chain overwrites it.
        Bytes keystream = OpensslEcb(key, Bytes(8, 0));
        Bytes out(in.size());
        noc::DesCfbEncryptChain(out.data(), in.data(), 6, keystream.data(), t);
        EXPECT_EQ(Hex(out), Hex(want)) << (t == &dirty ? "with unused subkey bits set" : "");
    }
}

// A table freed and another made in the very same block must give the new
// key's results: nothing may be remembered by address.
alignas(16) std::uint8_t reusedBlock[sizeof(noc::SubkeyTable)];
// Hands out the one static block whatever was handed out before, so just one table may be alive at
// a time. A request too large for it gets null.
void *SameBlock(std::size_t size) {
    return size <= sizeof reusedBlock ? reusedBlock : nullptr;
}
// Nothing to release: the block is static and is handed out again in the next round.
void KeepBlock(void *) {}

TEST(FastDes, TableFreedAndRemadeAtTheSameAddress) {
    const noc::HeapMethods same = {SameBlock, KeepBlock};
    // The former methods are kept so that the end of the test can put them back for the tests
    // after it.
    const noc::HeapMethods previous = noc::SetHeapMethods(&same);
    std::mt19937 rng(5);
    const Bytes in = Random(rng, 8 * 130);
    const noc::SubkeyTable *first = nullptr;
    for (int round = 0; round < 3; ++round) {
        const Bytes key = Random(rng, 8);
        noc::SubkeyTable *table = nullptr;
        noc::MakeSubkeyTable(&table, key.data());
        ASSERT_NE(table, nullptr);
        if (first == nullptr) {
            first = table;
        }
        // Without the same address in every round the test would pass without testing anything.
        ASSERT_EQ(table, first) << "the heap double gave another block";

        Bytes out(in.size());
        noc::DesEncryptBlocks(out.data(), in.data(), 130, table);
        EXPECT_EQ(Hex(out), Hex(OpensslEcb(key.data(), in))) << "key " << round;

        Bytes keystream = OpensslEcb(key.data(), Bytes(8, 0));
        // The second way to use the table, checked in the same round because either could hold on
        // to something from the earlier key.
        noc::DesCfbEncryptChain(out.data(), in.data(), 130, keystream.data(), table);
        EXPECT_EQ(Hex(out), Hex(OpensslCfb64(key.data(), in))) << "key " << round;
        noc::FreeSubkeyTable(&table);
    }
    // Comes after the last FreeSubkeyTable, so every table is released through the same methods
    // that allocated it.
    noc::SetHeapMethods(&previous);
}

} // namespace
