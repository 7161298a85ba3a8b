// SPDX-License-Identifier: MIT
// Properties of DES that catch faults the vectors can miss: parity bits,
// weak and semi-weak keys, complementation, and the table's life on the heap.
#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "nocturo/des.h"
#include "test_support.h"

namespace noc {
namespace {

using test::Bytes;
using test::FromHex;

// Tests DES through relations that must hold between keys, blocks and tables, without relying on
// known ciphertexts. Table owns one subkey table for a scope, so most tests build it from a key,
// encrypt, and let the destructor free it. The weak-key tests share kWeakKeys as their independent
// list, matching entries by verdict and ignoring each byte's low bit. The last two tests handle
// the raw pointer themselves and watch the heap to see when the table is allocated, wiped and
// released.
struct Table {
    explicit Table(const std::uint8_t key[8]) { MakeSubkeyTable(&handle, key); }
    ~Table() { FreeSubkeyTable(&handle); }
    // A copy would hold the same handle, and both destructors would free it.
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;
    Bytes Encrypt(const Bytes &block) const {
        Bytes out(8);
        DesEncryptBlock(out.data(), block.data(), handle);
        return out;
    }
    // Set to null before the constructor body runs, so MakeSubkeyTable starts from a null handle.
    SubkeyTable *handle = nullptr;
};

bool SameTable(const SubkeyTable *a, const SubkeyTable *b) {
    return std::memcmp(a, b, sizeof(SubkeyTable)) == 0;
}

struct WeakCase {
    const char *key; // as FIPS 74 prints it, odd parity
    // From 1 to 16, different for each entry; 0 is the answer for an ordinary key.
    int verdict;
    int partner; // verdict of the semi-weak partner, 0 for a weak key
};

// Partners name each other: the entry with verdict 16 points to 15, and 15 points back to 16. They
// are looked up by verdict, so the order of the rows does not matter.
constexpr WeakCase kWeakKeys[] = {
    {"E001E001F101F101", 16, 15}, {"01E001E001F101F1", 15, 16}, {"FE1FFE1FFE0EFE0E", 14, 13},
    {"1FFE1FFE0EFE0EFE", 13, 14}, {"E01FE01FF10EF10E", 12, 11}, {"1FE01FE00EF10EF1", 11, 12},
    {"01FE01FE01FE01FE", 10, 9},  {"FE01FE01FE01FE01", 9, 10},  {"011F011F010E010E", 8, 7},
    {"1F011F010E010E01", 7, 8},   {"E0FEE0FEF1FEF1FE", 6, 5},   {"FEE0FEE0FEF1FEF1", 5, 6},
    {"0101010101010101", 4, 0},   {"FEFEFEFEFEFEFEFE", 3, 0},   {"E0E0E0E0F1F1F1F1", 2, 0},
    {"1F1F1F1F0E0E0E0E", 1, 0},
};

// Bit i of lowBits becomes the low bit of byte i: 0x5A sets it in bytes 1, 3, 4 and 6 and clears
// it in the others. The key is taken by value, so the caller's copy keeps its own bits.
Bytes WithLowBits(Bytes key, std::uint8_t lowBits) {
    for (std::size_t i = 0; i < 8; ++i) {
        key[i] = static_cast<std::uint8_t>((key[i] & 0xFE) | ((lowBits >> i) & 1));
    }
    return key;
}

TEST(Parity, LowBitsChangeNeitherTableNorVerdictNorCiphertext) {
    test::ByteSource source(7);
    for (int n = 0; n < 200; ++n) {
        const Bytes key = source.Take(8);
        const Bytes block = source.Take(8);
        const Table base(key.data());
        // All parity bits clear, all set, a fixed mixture, and a random one for each key.
        for (const std::uint32_t lowBits : {0x00u, 0xFFu, 0x5Au, source.Below(256)}) {
            const Bytes other = WithLowBits(key, static_cast<std::uint8_t>(lowBits));
            const Table t(other.data());
            EXPECT_TRUE(SameTable(base.handle, t.handle)) << test::ToHex(other);
            EXPECT_EQ(IsWeakKey(other.data()), IsWeakKey(key.data()));
            EXPECT_EQ(t.Encrypt(block), base.Encrypt(block));
        }
    }
}

TEST(WeakKeys, EveryEntryGivesItsVerdictWhateverItsLowBits) {
    test::ByteSource source(74);
    for (const auto &c : kWeakKeys) {
        const Bytes key = FromHex(c.key);
        for (int n = 0; n < 16; ++n) {
            const auto lowBits = static_cast<std::uint8_t>(n == 0   ? 0u
                                                           : n == 1 ? 0xFFu
                                                                    : source.Below(256));
            const Bytes k = WithLowBits(key, lowBits);
            EXPECT_EQ(IsWeakKey(k.data()), c.verdict) << test::ToHex(k);
        }
    }
    const std::uint8_t zero[8] = {};
    EXPECT_EQ(IsWeakKey(zero), 4);
}

TEST(WeakKeys, OneFlippedSignificantBitMakesAnOrdinaryKey) {
    for (const auto &c : kWeakKeys) {
        for (std::size_t byte = 0; byte < 8; ++byte) {
            // Starts at bit 1 because bit 0 is parity, and flipping that would leave the key weak.
            for (int bit = 1; bit < 8; ++bit) {
                Bytes k = FromHex(c.key);
                k[byte] ^= static_cast<std::uint8_t>(1 << bit);
                EXPECT_EQ(IsWeakKey(k.data()), 0) << test::ToHex(k);
            }
        }
    }
    test::ByteSource source(3);
    for (int n = 0; n < 1000; ++n) {
        const Bytes k = source.Take(8);
        // Looks the key up with the low bits cleared on both sides, so the expected answer comes
        // from the list and not from IsWeakKey. Random keys will hardly ever be listed; this
        // mainly guards against false alarms.
        const bool listed = std::any_of(std::begin(kWeakKeys), std::end(kWeakKeys), [&](auto &c) {
            return WithLowBits(FromHex(c.key), 0) == WithLowBits(k, 0);
        });
        EXPECT_EQ(IsWeakKey(k.data()) != 0, listed) << test::ToHex(k);
    }
}

TEST(WeakKeys, WeakTablesRepeatOneSubkeyAndEncryptTwiceToIdentity) {
    test::ByteSource source(12);
    for (const auto &c : kWeakKeys) {
        if (c.partner != 0) {
            continue;
        }
        const Table t(FromHex(c.key).data());
        // An entry is two 32-bit words, hence the 8 bytes. Decryption is encryption with the
        // subkeys in reverse order, so when all sixteen are equal the two are the same operation
        // and a second encryption restores the block.
        for (int e = 1; e < 16; ++e) {
            EXPECT_EQ(std::memcmp(&t.handle->entry[e], &t.handle->entry[0], 8), 0)
                << c.key << " entry " << e;
        }
        for (int n = 0; n < 8; ++n) {
            const Bytes block = source.Take(8);
            EXPECT_EQ(t.Encrypt(t.Encrypt(block)), block) << c.key;
        }
    }
}

TEST(WeakKeys, SemiWeakPartnersHoldReversedSubkeysAndUndoEachOther) {
    test::ByteSource source(13);
    for (const auto &c : kWeakKeys) {
        if (c.partner == 0) {
            continue;
        }
        const auto partner = std::find_if(std::begin(kWeakKeys), std::end(kWeakKeys),
                                          [&](auto &p) { return p.verdict == c.partner; });
        ASSERT_NE(partner, std::end(kWeakKeys));
        const Table a(FromHex(c.key).data());
        const Table b(FromHex(partner->key).data());
        // Entry 0 of one table must equal entry 15 of the other, and so on through all sixteen.
        // That makes encrypting under the partner the same as decrypting under the first key.
        for (int e = 0; e < 16; ++e) {
            EXPECT_EQ(std::memcmp(&a.handle->entry[e], &b.handle->entry[15 - e], 8), 0)
                << c.key << " entry " << e;
        }
        // Two distinct subkeys in each table, nothing else.
        int distinct = 0;
        // Counts an entry only if no earlier one equals it, so a table of the form A B B A gives
        // 2.
        for (int e = 0; e < 16; ++e) {
            bool seen = false;
            for (int f = 0; f < e; ++f) {
                seen = seen || std::memcmp(&a.handle->entry[e], &a.handle->entry[f], 8) == 0;
            }
            distinct += seen ? 0 : 1;
        }
        EXPECT_EQ(distinct, 2) << c.key;
        for (int n = 0; n < 8; ++n) {
            const Bytes block = source.Take(8);
            EXPECT_EQ(b.Encrypt(a.Encrypt(block)), block) << c.key;
        }
    }
}

// Inverting both the key and the block cancels out where DES combines a half block with a subkey
// by XOR, so the round function gives the same output. The inversion survives only in the halves,
// and so in the whole ciphertext.
TEST(Complementation, ComplementedKeyAndBlockGiveComplementedCiphertext) {
    test::ByteSource source(5);
    for (int n = 0; n < 300; ++n) {
        Bytes key = source.Take(8);
        Bytes block = source.Take(8);
        // The temporary table lives until the end of this statement, and Encrypt returns its own
        // bytes, so nothing refers to the freed table.
        const Bytes out = Table(key.data()).Encrypt(block);
        for (auto &b : key) {
            b = static_cast<std::uint8_t>(~b);
        }
        for (auto &b : block) {
            b = static_cast<std::uint8_t>(~b);
        }
        Bytes complemented = Table(key.data()).Encrypt(block);
        for (auto &b : complemented) {
            b = static_cast<std::uint8_t>(~b);
        }
        EXPECT_EQ(complemented, out);
    }
}

TEST(SubkeyTableLife, FreeWipesAllOfItBeforeReleaseAndASecondFreeDoesNothing) {
    // Must be in place before the table is made, so that both its allocation and its release are
    // recorded.
    const test::WatchedHeap heap;
    const Bytes key = FromHex("133457799BBCDFF1");
    SubkeyTable *table = nullptr;
    MakeSubkeyTable(&table, key.data());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(heap.live(), 1);
    const Bytes nothing(sizeof(SubkeyTable), 0);
    // Shows that the table held something other than zeros, without which the check on the
    // released bytes would prove nothing.
    ASSERT_NE(Bytes(reinterpret_cast<std::uint8_t *>(table),
                    reinterpret_cast<std::uint8_t *>(table) + sizeof(SubkeyTable)),
              nothing);

    FreeSubkeyTable(&table);
    EXPECT_EQ(table, nullptr);
    ASSERT_EQ(heap.released().size(), 1u);
    // The contents are those recorded at release, so the wipe must come before the block goes back
    // to the heap; the test never reads freed memory.
    EXPECT_EQ(heap.released()[0], nothing);
    EXPECT_EQ(heap.live(), 0);

    // The first call set the handle to null, which is what lets this one pass without a second
    // release.
    FreeSubkeyTable(&table);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(heap.released().size(), 1u);
}

TEST(SubkeyTableLife, ExhaustedHeapLeavesNoTable) {
    const test::WatchedHeap heap({1});
    const Bytes key = FromHex("0123456789ABCDEF");
    SubkeyTable *table = nullptr;
    MakeSubkeyTable(&table, key.data());
    EXPECT_EQ(table, nullptr);
    // One allocation was tried and none is live, so the null handle comes from the failed request
    // and not from a skipped one.
    EXPECT_EQ(heap.allocations(), 1);
    EXPECT_EQ(heap.live(), 0);
    FreeSubkeyTable(&table); // harmless on the null handle
    EXPECT_TRUE(heap.released().empty());
}

} // namespace
} // namespace noc
