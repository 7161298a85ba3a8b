// SPDX-License-Identifier: MIT
// The bitsliced key search on one core, beside the raw kernel it runs on, in
// the same run, each path forced:
//
//   DesEncryptBlocks256/<path>: DesEncryptBlocks on 256 blocks, so the AVX2
//     path runs its 256-lane kernel (its 128-block figure, in
//     fastdes_bench.cpp, is the 128-lane one).
//   DesSearchPasswords/<path>: one call's worth of candidates of up to eight
//     characters (two DES each); DesSearchPasswords16/<path> the same with
//     characters 9 to 16.
//   DesSearchKeys/<path>, DesSearchKeyRange/<path>: final keys, one DES each,
//     given or numbered.
//
// items_per_second counts candidates (blocks for the raw kernel); des_per_second
// counts DES blocks.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "nocturo/des.h"
#include "nocturo/des_fast.h"
#include "nocturo/des_search.h"

namespace {

const std::uint8_t kKey[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};

std::vector<std::uint8_t> Bytes(std::size_t n, unsigned seed) {
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>((i + seed) * 2654435761u >> 13);
    }
    return b;
}

// A target no candidate here meets, with every bit known: the usual case of a
// search, where the check ends early on every batch.
noc::KeystreamTarget Target() {
    noc::KeystreamTarget t{};
    for (int i = 0; i < 8; ++i) {
        t.value[i] = static_cast<std::uint8_t>(0x5A ^ (37 * i));
        t.mask[i] = 0xFF;
    }
    return t;
}

// Forces path for the run and puts the one before back afterwards.
class ForcedPath {
  public:
    ForcedPath(benchmark::State &state, int path) : before_(noc::DesBlocksPathInUse()) {
        ok_ = noc::SetDesBlocksPath(static_cast<noc::DesBlocksPath>(path));
        if (!ok_) {
            state.SkipWithError("path not available here");
        }
    }
    ~ForcedPath() { (void)noc::SetDesBlocksPath(before_); }
    ForcedPath(const ForcedPath &) = delete;
    ForcedPath &operator=(const ForcedPath &) = delete;
    bool ok() const { return ok_; }

  private:
    noc::DesBlocksPath before_;
    bool ok_ = false;
};

void Count(benchmark::State &state, std::size_t candidates, int desPerCandidate) {
    const auto items = static_cast<double>(state.iterations()) * static_cast<double>(candidates);
    state.SetItemsProcessed(static_cast<std::int64_t>(items));
    state.counters["des_per_second"] =
        benchmark::Counter(items * desPerCandidate, benchmark::Counter::kIsRate);
}

void Blocks256(benchmark::State &state, int path) {
    const ForcedPath forced(state, path);
    if (!forced.ok()) {
        return;
    }
    constexpr std::size_t kBlocks = 256;
    noc::SubkeyTable *table = nullptr;
    noc::MakeSubkeyTable(&table, kKey);
    const auto in = Bytes(8 * kBlocks, 1);
    std::vector<std::uint8_t> out(in.size());
    for (auto _ : state) {
        noc::DesEncryptBlocks(out.data(), in.data(), kBlocks, table);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Count(state, kBlocks, 1);
    noc::FreeSubkeyTable(&table);
}

void Passwords(benchmark::State &state, int path, bool withBlocks) {
    const ForcedPath forced(state, path);
    if (!forced.ok()) {
        return;
    }
    const std::size_t lanes = noc::DesSearchLanes();
    const auto firstKeys = Bytes(8 * lanes, 2);
    const auto blocks = Bytes(8 * lanes, 3);
    const noc::KeystreamTarget target = Target();
    std::uint64_t hits[4];
    for (auto _ : state) {
        noc::DesSearchPasswords(firstKeys.data(), withBlocks ? blocks.data() : nullptr, lanes,
                                &target, 1, hits);
        benchmark::DoNotOptimize(hits);
    }
    Count(state, lanes, 2);
}

void Keys(benchmark::State &state, int path) {
    const ForcedPath forced(state, path);
    if (!forced.ok()) {
        return;
    }
    const std::size_t lanes = noc::DesSearchLanes();
    const auto keys = Bytes(8 * lanes, 4);
    const noc::KeystreamTarget target = Target();
    std::uint64_t hits[4];
    for (auto _ : state) {
        noc::DesSearchKeys(keys.data(), lanes, &target, 1, hits);
        benchmark::DoNotOptimize(hits);
    }
    Count(state, lanes, 1);
}

void KeyRange(benchmark::State &state, int path) {
    const ForcedPath forced(state, path);
    if (!forced.ok()) {
        return;
    }
    const std::size_t lanes = noc::DesSearchLanes();
    const noc::KeystreamTarget target = Target();
    std::uint64_t hits[4];
    std::uint64_t first = 0x123456789A00u;
    for (auto _ : state) {
        noc::DesSearchKeyRange(first, lanes, &target, 1, hits);
        benchmark::DoNotOptimize(hits);
        first += lanes;
    }
    Count(state, lanes, 1);
}

constexpr int kPortable = static_cast<int>(noc::DesBlocksPath::Portable);
constexpr int kSse2 = static_cast<int>(noc::DesBlocksPath::Sse2);
constexpr int kAvx2 = static_cast<int>(noc::DesBlocksPath::Avx2);

} // namespace

BENCHMARK_CAPTURE(Blocks256, portable, kPortable)->Name("DesEncryptBlocks256/portable");
BENCHMARK_CAPTURE(Blocks256, sse2, kSse2)->Name("DesEncryptBlocks256/sse2");
BENCHMARK_CAPTURE(Blocks256, avx2, kAvx2)->Name("DesEncryptBlocks256/avx2");
BENCHMARK_CAPTURE(Passwords, portable, kPortable, false)->Name("DesSearchPasswords/portable");
BENCHMARK_CAPTURE(Passwords, sse2, kSse2, false)->Name("DesSearchPasswords/sse2");
BENCHMARK_CAPTURE(Passwords, avx2, kAvx2, false)->Name("DesSearchPasswords/avx2");
BENCHMARK_CAPTURE(Passwords, portable, kPortable, true)->Name("DesSearchPasswords16/portable");
BENCHMARK_CAPTURE(Passwords, sse2, kSse2, true)->Name("DesSearchPasswords16/sse2");
BENCHMARK_CAPTURE(Passwords, avx2, kAvx2, true)->Name("DesSearchPasswords16/avx2");
BENCHMARK_CAPTURE(Keys, portable, kPortable)->Name("DesSearchKeys/portable");
BENCHMARK_CAPTURE(Keys, sse2, kSse2)->Name("DesSearchKeys/sse2");
BENCHMARK_CAPTURE(Keys, avx2, kAvx2)->Name("DesSearchKeys/avx2");
BENCHMARK_CAPTURE(KeyRange, portable, kPortable)->Name("DesSearchKeyRange/portable");
BENCHMARK_CAPTURE(KeyRange, sse2, kSse2)->Name("DesSearchKeyRange/sse2");
BENCHMARK_CAPTURE(KeyRange, avx2, kAvx2)->Name("DesSearchKeyRange/avx2");
