// SPDX-License-Identifier: MIT
// The bitsliced key search (des_search.h), written once over the lane type V
// of des_bitslice_kernel.h and compiled in each path's source file beside its
// DesEncryptBlocks, with that file's lane operations and transpositions.
//
// Here every lane has a key of its own. Keys are loaded into 64 key planes the
// way blocks are (key bit n on plane Plane(n)); the parity planes are never
// read. A round's 48 subkey bits are then key planes picked by PC-1, the
// shifts and PC-2, the same for every key: kSubkeyPlane, made at compile time.
// The first DES's output planes, moved by one (see EncryptBatch), are the
// second DES's key planes.
//
// Like the kernel, all of it sits in an anonymous namespace, so that each
// path's file keeps its own copy compiled for its own instruction set.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "des_bitslice_kernel.h"
#include "nocturo/des_search.h"
#include "nocturo/wipe.h"

namespace noc::fastdes {

// What one call of a path's search is asked: a single batch of at most its
// lane count of candidates.
struct SearchJob {
    // The lanes' keys, count of them; null for the key range at rangeBase.
    const std::uint8_t *keys;
    // With twoDes, the first DES's plaintexts, count of them; null for eight
    // 0x20 bytes on every lane.
    const std::uint8_t *blocks;
    // keys are first keys: a lane's key for the keystream is the first DES's
    // output.
    bool twoDes;
    // For the key range, lane j holds the key of number rangeBase + j; a
    // multiple of the lane count.
    std::uint64_t rangeBase;
    std::size_t count;
    const KeystreamTarget *targets;
    std::size_t targetCount;
};

// Each path's search, defined in the path's own source file. Sets bit j of
// hits[j / 64] for each lane j that hits, for every lane of the path (64, 128
// or 256), and clears the others. Lanes at count and above hold keys of zero
// bytes and may hit as well: the caller drops them.
void SearchPortable(const SearchJob &job, std::uint64_t *hits);
void SearchSse2(const SearchJob &job, std::uint64_t *hits);
void SearchAvx2(const SearchJob &job, std::uint64_t *hits);

// Each path's DesEncryptEach of one batch: count at most its lane count.
void EncryptEachPortable(const std::uint8_t *keys, const std::uint8_t *blocks, std::size_t count,
                         std::uint8_t *out);
void EncryptEachSse2(const std::uint8_t *keys, const std::uint8_t *blocks, std::size_t count,
                     std::uint8_t *out);
void EncryptEachAvx2(const std::uint8_t *keys, const std::uint8_t *blocks, std::size_t count,
                     std::uint8_t *out);

// The widest path's lanes: the hits of one batch fit in this many words.
inline constexpr std::size_t kMostSearchLanes = 256;

namespace {

// ------------------------------------------------------------ key schedule

// kSubkeyPlane[r][6 * s + k]: the key plane that feeds input k of S-box s in
// round r + 1. C and D, rotated left by the shifts so far, give PC-2's
// positions; PC-1 says which key bit each of those is.
constexpr std::array<std::array<std::uint8_t, 48>, 16> SubkeyPlanes() {
    std::array<std::array<std::uint8_t, 48>, 16> planes{};
    int shift = 0;
    for (std::size_t r = 0; r < 16; ++r) {
        shift += kShifts[r];
        for (std::size_t i = 0; i < 48; ++i) {
            const int c = kPc2[i] - 1; // 0..55: C is 0..27, D is 28..55
            const int half = c < 28 ? 0 : 28;
            const int rotated = half + (c - half + shift) % 28;
            planes[r][i] = static_cast<std::uint8_t>(Plane(kPc1[rotated]));
        }
    }
    return planes;
}
inline constexpr std::array<std::array<std::uint8_t, 48>, 16> kSubkeyPlane = SubkeyPlanes();
// S1's key bits in rounds 1 and 16 as the literature tabulates the schedule.
static_assert(kSubkeyPlane[0][0] == Plane(10) && kSubkeyPlane[0][1] == Plane(51) &&
              kSubkeyPlane[0][5] == Plane(17) && kSubkeyPlane[15][0] == Plane(18) &&
              kSubkeyPlane[15][5] == Plane(25));

// Round keys read straight from the lanes' key planes.
template <class V> struct PlaneKeys {
    const V *planes;
    template <int S, int K> V Bit(int round) const {
        return planes[kSubkeyPlane[static_cast<std::size_t>(round)][6 * S + K]];
    }
};

// ------------------------------------------------------------------ rounds

// The first count rounds of DES in place, as EncryptBatch runs them: round
// r + 1 changes half r % 2. After 16, half 0 holds L16 and half 1 R16; after
// 15, half 0 holds L16 (which is R15) already and half 1 waits for round 16.
template <class V, class Keys> inline void Rounds(V *x, const Keys &keys, int count) {
    int round = 0;
    for (; round + 2 <= count; round += 2) {
        Feistel<V, 0>(x, keys, round, std::make_index_sequence<8>{});
        Feistel<V, 1>(x, keys, round + 1, std::make_index_sequence<8>{});
    }
    if (round < count) {
        Feistel<V, 0>(x, keys, round, std::make_index_sequence<8>{});
    }
}

template <class V, class Keys> inline void LastRound(V *x, const Keys &keys) {
    Feistel<V, 1>(x, keys, 15, std::make_index_sequence<8>{});
}

// ------------------------------------------------------------------ planes

// A block's bit p (of its bytes read as a little-endian word) lands on plane
// p when blocks are loaded. After the rounds, the output block's bit p sits
// on plane p ^ 1: the halves still have to trade places (see EncryptBatch).
constexpr int OutputPlane(int p) {
    return p ^ 1;
}

// The output bits that 15 rounds have settled: those on half 0's planes
// (OutputPlane is its own inverse).
constexpr std::uint64_t SettledAfterFifteen() {
    std::uint64_t bits = 0;
    for (const int plane : kHalf[0]) {
        bits |= std::uint64_t{1} << OutputPlane(plane);
    }
    return bits;
}
inline constexpr std::uint64_t kSettledAfterFifteen = SettledAfterFifteen();

inline std::uint64_t LittleEndian(const std::uint8_t bytes[8]) {
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i) {
        word = word << 8 | bytes[i];
    }
    return word;
}

// Planes of count blocks (or keys), the lanes past count zero.
template <class V> void LoadPlanes(V *planes, const std::uint8_t *bytes, std::size_t count) {
    constexpr std::size_t kLanes = 8 * sizeof(V);
    if (count == kLanes) {
        BatchIo<V>::In(planes, bytes);
        return;
    }
    V pad[64] = {}; // 8 bytes per lane, as the planes are
    std::memcpy(pad, bytes, 8 * count);
    BatchIo<V>::In(planes, reinterpret_cast<const std::uint8_t *>(pad));
    WipeLanes(pad, 64);
}

// Planes of one block on every lane: each plane all zeros or all ones.
template <class V> void SplatBlock(V *planes, std::uint64_t block) {
    for (int p = 0; p < 64; ++p) {
        planes[p] = Lanes<V>::Splat(0 - ((block >> p) & 1));
    }
}

// Bit b of every lane's own number j, for b below log2 of the lane count:
// the key range's low number bits. Made once, by loading blocks whose words
// are 0, 1, 2, ..., so that it holds for the path's own order of lanes.
template <class V> struct LaneNumbers { V bit[8]; };
template <class V> const LaneNumbers<V> &LaneNumberPlanes() {
    static const LaneNumbers<V> numbers = [] {
        constexpr std::size_t kLanes = 8 * sizeof(V);
        V words[64];
        for (std::size_t j = 0; j < kLanes; ++j) {
            std::uint8_t *block = reinterpret_cast<std::uint8_t *>(words) + 8 * j;
            std::memset(block, 0, 8);
            block[0] = static_cast<std::uint8_t>(j); // kLanes <= 256
        }
        V planes[64];
        BatchIo<V>::In(planes, reinterpret_cast<const std::uint8_t *>(words));
        LaneNumbers<V> n;
        for (int b = 0; b < 8; ++b) {
            n.bit[b] = planes[b];
        }
        return n;
    }();
    return numbers;
}

// The key plane of key number bit j (0..55): byte 7 - j / 7, above its
// parity bit (see DesKeyOfNumber).
constexpr int NumberBitPlane(int j) {
    return 8 * (7 - j / 7) + j % 7 + 1;
}

// Key planes for lane j holding the key of number base + j: the low bits are
// the lanes' own numbers, the others those of base on every lane.
template <class V> void RangeKeyPlanes(V *key, std::uint64_t base) {
    constexpr int kLowBits = std::countr_zero(8 * sizeof(V));
    const LaneNumbers<V> &numbers = LaneNumberPlanes<V>();
    for (int b = 0; b < 8; ++b) {
        key[8 * b] = Lanes<V>::Splat(0); // parity: never read
    }
    for (int j = 0; j < 56; ++j) {
        key[NumberBitPlane(j)] =
            j < kLowBits ? numbers.bit[j] : Lanes<V>::Splat(0 - ((base >> j) & 1));
    }
}

// ------------------------------------------------------------------- check

// The lanes whose output block agrees with value on the bits in bits (both
// little-endian words of block bytes). Random keys halve at each bit, so a
// batch usually has no lane left after a dozen: the check stops then, and
// looks at whether any is left only every few bits, a branch being dearer
// than an AND.
template <class V> V Agreeing(const V *x, std::uint64_t value, std::uint64_t bits, V agree) {
    using L = Lanes<V>;
    for (int checked = 1; bits != 0; ++checked) {
        const int p = std::countr_zero(bits);
        bits &= bits - 1;
        // A branch on the target's bit, the same at every batch, where a
        // lane vector of it would cost a broadcast a bit.
        const V plane = x[OutputPlane(p)];
        agree = ((value >> p) & 1) != 0 ? agree & plane : agree & ~plane;
        if (checked % 4 == 0 && !L::Any(agree)) {
            break;
        }
    }
    return agree;
}

// The lanes that match some target, the second DES having run 15 rounds on
// x. The bits that 15 rounds settle are looked at first; round 16 runs only
// when some lane agrees on all of those for a target that needs more (text's
// top bits are all settled, its byte-order marks' are not). Round 16 leaves
// the settled planes as they are, so each of the first kKept targets then
// looks only at its other bits, on the lanes it kept.
template <class V, class Keys>
V Matching(V *x, const Keys &keys, const KeystreamTarget *targets, std::size_t targetCount) {
    using L = Lanes<V>;
    constexpr std::size_t kKept = 8; // more than a container's types have
    const V all = L::Splat(~std::uint64_t{0});
    V kept[kKept];
    V near = L::Splat(0);
    V needLast = L::Splat(0); // near lanes of targets with unsettled bits
    for (std::size_t t = 0; t < targetCount; ++t) {
        const std::uint64_t mask = LittleEndian(targets[t].mask);
        const V agree =
            Agreeing(x, LittleEndian(targets[t].value), mask & kSettledAfterFifteen, all);
        if (t < kKept) {
            kept[t] = agree;
        }
        near |= agree;
        if ((mask & ~kSettledAfterFifteen) != 0) {
            needLast |= agree;
        }
    }
    if (!L::Any(near)) {
        return near;
    }
    if (L::Any(needLast)) {
        LastRound(x, keys);
    }
    V match = L::Splat(0);
    for (std::size_t t = 0; t < targetCount; ++t) {
        const std::uint64_t value = LittleEndian(targets[t].value);
        const std::uint64_t mask = LittleEndian(targets[t].mask);
        if (t >= kKept) {
            match |= Agreeing(x, value, mask, all);
        } else if (L::Any(kept[t])) {
            match |= Agreeing(x, value, mask & ~kSettledAfterFifteen, kept[t]);
        }
    }
    WipeLanes(kept, std::min(targetCount, kKept));
    return match;
}

// Which lane sits at each bit of a lane vector as Store lays it out: each
// path has its own order. The lanes' own numbers (LaneNumberPlanes) say it,
// bit by bit, once.
template <class V> struct LaneOrder { std::uint8_t laneAt[8 * sizeof(V)]; };
template <class V> const LaneOrder<V> &LaneOrderOf() {
    static const LaneOrder<V> order = [] {
        constexpr std::size_t kLanes = 8 * sizeof(V);
        constexpr int kLowBits = std::countr_zero(kLanes);
        const LaneNumbers<V> &numbers = LaneNumberPlanes<V>();
        std::uint8_t bits[8][sizeof(V)]; // kLowBits of them used
        for (int b = 0; b < kLowBits; ++b) {
            Lanes<V>::Store(bits[b], numbers.bit[b]);
        }
        LaneOrder<V> o{};
        for (std::size_t k = 0; k < kLanes; ++k) {
            unsigned lane = 0;
            for (int b = 0; b < kLowBits; ++b) {
                const unsigned bit = (static_cast<unsigned>(bits[b][k / 8]) >> (k % 8)) & 1u;
                lane |= bit << b;
            }
            o.laneAt[k] = static_cast<std::uint8_t>(lane);
        }
        return o;
    }();
    return order;
}

// Bit j of hits[j / 64] from lane j of match. With a weak target most
// batches have a hit, so this reads the lanes' order from a table rather
// than transposing 64 planes to find them.
template <class V> void LaneBits(std::uint64_t *hits, V match) {
    constexpr std::size_t kLanes = 8 * sizeof(V);
    for (std::size_t w = 0; w < kLanes / 64; ++w) {
        hits[w] = 0;
    }
    if (!Lanes<V>::Any(match)) {
        return;
    }
    std::uint8_t bytes[sizeof(V)];
    Lanes<V>::Store(bytes, match);
    const LaneOrder<V> &order = LaneOrderOf<V>();
    for (std::size_t i = 0; i < sizeof(V); ++i) {
        for (unsigned bits = bytes[i]; bits != 0; bits &= bits - 1) {
            const unsigned lane =
                order.laneAt[8 * i + static_cast<std::size_t>(std::countr_zero(bits))];
            hits[lane / 64] |= std::uint64_t{1} << (lane % 64);
        }
    }
}

// ------------------------------------------------------------------ search

template <class V> void SearchWith(const SearchJob &job, std::uint64_t *hits) {
    V key[64];
    V x[64];
    if (job.keys == nullptr) {
        RangeKeyPlanes(key, job.rangeBase);
    } else {
        LoadPlanes(key, job.keys, job.count);
    }
    if (job.twoDes) {
        if (job.blocks == nullptr) {
            SplatBlock(x, 0x2020202020202020u);
        } else {
            LoadPlanes(x, job.blocks, job.count);
        }
        Rounds(x, PlaneKeys<V>{key}, 16);
        // The output, each bit brought to where a loaded key keeps it.
        for (int p = 0; p < 64; ++p) {
            key[p] = x[OutputPlane(p)];
        }
    }
    SplatBlock(x, 0); // keystream block 0 is DES of the zero block
    Rounds(x, PlaneKeys<V>{key}, 15);
    const V match = Matching(x, PlaneKeys<V>{key}, job.targets, job.targetCount);
    LaneBits(hits, match);
    WipeLanes(key, 64);
    WipeLanes(x, 64);
}

// One batch of blocks, each under its lane's key. Sixteen rounds in place
// leave the halves to trade places, which Out does as it transposes.
template <class V>
void EncryptEachWith(const std::uint8_t *keys, const std::uint8_t *blocks, std::size_t count,
                     std::uint8_t *out) {
    constexpr std::size_t kLanes = 8 * sizeof(V);
    V key[64];
    V x[64];
    LoadPlanes(key, keys, count);
    LoadPlanes(x, blocks, count);
    Rounds(x, PlaneKeys<V>{key}, 16);
    if (count == kLanes) {
        BatchIo<V>::Out(out, x);
    } else {
        V pad[64]; // 8 bytes per lane, as the planes are
        BatchIo<V>::Out(reinterpret_cast<std::uint8_t *>(pad), x);
        std::memcpy(out, pad, 8 * count);
        WipeLanes(pad, 64);
    }
    WipeLanes(key, 64);
    WipeLanes(x, 64);
}

} // namespace
} // namespace noc::fastdes
