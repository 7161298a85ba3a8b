// SPDX-License-Identifier: MIT
// The key search's calls: each cut into batches of the path in use, each
// batch's hits moved to the candidates' places. The batches themselves run in
// the paths' own files (des_search_kernel.h).
#include "nocturo/des_search.h"

#include <algorithm>
#include <bit>

#include "des_search_kernel.h"
#include "nocturo/des_fast.h"

namespace noc {
namespace {

constexpr std::uint64_t kNumbers = std::uint64_t{1} << 56; // the key numbers

std::size_t LanesOf(DesBlocksPath path) {
    switch (path) {
    case DesBlocksPath::Avx2:
        return 256;
    case DesBlocksPath::Sse2:
        return 128;
    default:
        return 64;
    }
}

void RunBatch(DesBlocksPath path, const fastdes::SearchJob &job, std::uint64_t *laneHits) {
    switch (path) {
#if defined(__x86_64__)
    case DesBlocksPath::Avx2:
        fastdes::SearchAvx2(job, laneHits);
        break;
    case DesBlocksPath::Sse2:
        fastdes::SearchSse2(job, laneHits);
        break;
#endif
    default:
        fastdes::SearchPortable(job, laneHits);
        break;
    }
}

void RunEach(DesBlocksPath path, const std::uint8_t *keys, const std::uint8_t *blocks,
             std::size_t count, std::uint8_t *out) {
    switch (path) {
#if defined(__x86_64__)
    case DesBlocksPath::Avx2:
        fastdes::EncryptEachAvx2(keys, blocks, count, out);
        break;
    case DesBlocksPath::Sse2:
        fastdes::EncryptEachSse2(keys, blocks, count, out);
        break;
#endif
    default:
        fastdes::EncryptEachPortable(keys, blocks, count, out);
        break;
    }
}

void ClearHits(std::uint64_t *hits, std::size_t count) {
    std::fill_n(hits, (count + 63) / 64, std::uint64_t{0});
}

// Lanes from .. from + n - 1 of a batch's hits become candidates at .. at +
// n - 1 of the caller's.
void MoveHits(std::uint64_t *hits, std::size_t at, const std::uint64_t *laneHits, std::size_t from,
              std::size_t n) {
    for (std::size_t w = 0; w < fastdes::kMostSearchLanes / 64; ++w) {
        for (std::uint64_t bits = laneHits[w]; bits != 0; bits &= bits - 1) {
            const std::size_t lane = 64 * w + static_cast<std::size_t>(std::countr_zero(bits));
            if (lane >= from && lane < from + n) {
                const std::size_t i = at + lane - from;
                hits[i / 64] |= std::uint64_t{1} << (i % 64);
            }
        }
    }
}

// Candidates given as keys (and blocks), a batch at a time.
void SearchGiven(const std::uint8_t *keys, const std::uint8_t *blocks, bool twoDes,
                 std::size_t count, const KeystreamTarget *targets, std::size_t targetCount,
                 std::uint64_t *hits) {
    ClearHits(hits, count);
    const DesBlocksPath path = DesBlocksPathInUse();
    const std::size_t lanes = LanesOf(path);
    for (std::size_t done = 0; done < count; done += lanes) {
        const std::size_t n = std::min(lanes, count - done);
        const fastdes::SearchJob job{
            keys + 8 * done, blocks == nullptr ? nullptr : blocks + 8 * done, twoDes, 0, n, targets,
            targetCount};
        std::uint64_t laneHits[fastdes::kMostSearchLanes / 64] = {};
        RunBatch(path, job, laneHits);
        MoveHits(hits, done, laneHits, 0, n);
    }
}

} // namespace

std::size_t DesSearchLanes() {
    return LanesOf(DesBlocksPathInUse());
}

void DesSearchPasswords(const std::uint8_t *firstKeys, const std::uint8_t *blocks,
                        std::size_t count, const KeystreamTarget *targets, std::size_t targetCount,
                        std::uint64_t *hits) {
    SearchGiven(firstKeys, blocks, true, count, targets, targetCount, hits);
}

void DesSearchKeys(const std::uint8_t *keys, std::size_t count, const KeystreamTarget *targets,
                   std::size_t targetCount, std::uint64_t *hits) {
    SearchGiven(keys, nullptr, false, count, targets, targetCount, hits);
}

void DesSearchKeyRange(std::uint64_t first, std::size_t count, const KeystreamTarget *targets,
                       std::size_t targetCount, std::uint64_t *hits) {
    ClearHits(hits, count);
    const DesBlocksPath path = DesBlocksPathInUse();
    const std::size_t lanes = LanesOf(path);
    std::uint64_t number = first % kNumbers;
    for (std::size_t done = 0; done < count;) {
        // Batches start at multiples of the lane count, so that the lanes'
        // own numbers are the low bits; a first elsewhere leaves lanes unused.
        const std::uint64_t base = number & ~std::uint64_t{lanes - 1};
        const std::size_t from = static_cast<std::size_t>(number - base);
        const std::size_t n = std::min(lanes - from, count - done);
        const fastdes::SearchJob job{nullptr, nullptr, false, base, lanes, targets, targetCount};
        std::uint64_t laneHits[fastdes::kMostSearchLanes / 64] = {};
        RunBatch(path, job, laneHits);
        MoveHits(hits, done, laneHits, from, n);
        done += n;
        number = (number + n) % kNumbers;
    }
}

void DesEncryptEach(const std::uint8_t *keys, const std::uint8_t *blocks, std::size_t count,
                    std::uint8_t *out) {
    const DesBlocksPath path = DesBlocksPathInUse();
    const std::size_t lanes = LanesOf(path);
    for (std::size_t done = 0; done < count; done += lanes) {
        RunEach(path, keys + 8 * done, blocks + 8 * done, std::min(lanes, count - done),
                out + 8 * done);
    }
}

void DesKeyOfNumber(std::uint64_t number, DesKey key) {
    for (int b = 0; b < 8; ++b) {
        key[b] = static_cast<std::uint8_t>(((number >> (7 * (7 - b))) & 0x7F) << 1);
    }
}

} // namespace noc
