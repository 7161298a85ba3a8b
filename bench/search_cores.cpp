// SPDX-License-Identifier: MIT
// The key search on every core, beside the raw kernel on every core, in the
// same run: what bench/compare's recover_ lines are made of.
//
//   nocturo_bench_search [seconds per figure (2)] [rounds (5)] [container]
//
// Each round measures, one after the other, on a ThreadLanes pool of one lane
// per core:
//   kernel_blocks_per_s   DesEncryptBlocks on 256 blocks at a time, every lane
//                         its own buffers under one table
//   candidates_per_s      DesSearchPasswords on candidates of eight
//                         characters, the path's lane count a call
//   candidates_per_s_one_core   the same on the calling thread alone
//   keys_per_s            DesSearchKeyRange, each lane its own stretch of the
//                         key space
// and, given a container whose password the mask does not hold, what
// nocturo-cli recover runs, the Search on every lane with the machine's
// tables and secret heap:
//   engine_candidates_per_s     the mask ?l?l?l?l?l?l?d?d
//   engine_candidates_per_s_one_core   the same on one lane
//   engine_keys_per_s     every key
//   container_candidates_per_s, container_keys_per_s   the raw figures'
//                         searches again on the container's own targets (text
//                         has four, one of 8 bits), which cost the kernel more
// and prints them as one JSON object, every figure a list of the rounds.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "nocturo/des.h"
#include "nocturo/des_fast.h"
#include "nocturo/des_search.h"
#include "nocturo/lanes.h"
#include "nocturo/mask.h"
#include "nocturo/search.h"
#include "nocturo/services.h"
#include "nocturo/system.h"

namespace {

using Clock = std::chrono::steady_clock;

// Eight characters, as the raw figures' candidates; more of them than a
// figure's seconds reach.
constexpr char kEngineMask[] = "?l?l?l?l?l?l?d?d";

// A target none of these candidates meets, every bit known: as in a search,
// each batch's check ends early.
noc::KeystreamTarget Target() {
    noc::KeystreamTarget t{};
    for (int i = 0; i < 8; ++i) {
        t.value[i] = static_cast<std::uint8_t>(0x5A ^ (37 * i));
        t.mask[i] = 0xFF;
    }
    return t;
}

// Passwords of eight characters, a call's worth at a time, as first keys:
// six lowercase letters, moved on by one for each call, then every pair of
// two hex digits, one pair a lane. A lane's key is then one OR of the
// letters' word with its pair's, which the compiler vectorises: the figure is
// the search's rather than the making of candidates.
class Candidates8 {
  public:
    explicit Candidates8(unsigned start) {
        for (int c = 5; c >= 0; --c) {
            letters_ |= std::uint64_t{Shifted('a' + start % 26)} << (8 * c);
            start /= 26;
        }
        const char hex[] = "0123456789abcdef";
        for (std::size_t i = 0; i < 256; ++i) {
            pairs_[i] = std::uint64_t{Shifted(static_cast<unsigned char>(hex[i / 16]))} << 48 |
                        std::uint64_t{Shifted(static_cast<unsigned char>(hex[i % 16]))} << 56;
        }
    }
    // Fills count <= 256 first keys, byte c of a key at bits 8c of its word.
    void Fill(std::uint64_t *firstKeys, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            firstKeys[i] = letters_ | pairs_[i];
        }
        Advance();
    }

  private:
    static constexpr unsigned Shifted(unsigned character) { return character << 1 & 0xFF; }
    void Advance() {
        for (int c = 5; c >= 0; --c) {
            const int shift = 8 * c;
            if (((letters_ >> shift) & 0xFF) < Shifted('z')) {
                letters_ += std::uint64_t{2} << shift;
                return;
            }
            letters_ &= ~(std::uint64_t{0xFF} << shift);
            letters_ |= std::uint64_t{Shifted('a')} << shift;
        }
    }
    std::uint64_t letters_ = 0;
    std::uint64_t pairs_[256];
};

// Runs work(lane, stop) on every lane of pool until seconds have passed;
// returns the items the lanes report done per second of the whole run.
double Rate(plat::Lanes &pool, unsigned lanes, double seconds,
            const std::function<std::uint64_t(unsigned, Clock::time_point)> &work) {
    std::atomic<std::uint64_t> total{0};
    const auto start = Clock::now();
    const auto stop =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    pool.RunAll(lanes, [&](unsigned lane) { total += work(lane, stop); });
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(total.load()) / elapsed;
}

// Whether to look at the clock: every few batches, so reading it costs
// nothing of note.
bool TimeUp(std::uint64_t batches, Clock::time_point stop) {
    return batches % 8 == 0 && Clock::now() >= stop;
}

std::uint64_t KernelBlocks(const noc::SubkeyTable *table, Clock::time_point stop) {
    constexpr std::size_t kBlocks = 256;
    std::vector<std::uint8_t> in(8 * kBlocks, 0x5C);
    std::vector<std::uint8_t> out(8 * kBlocks);
    std::uint64_t batches = 0;
    do {
        noc::DesEncryptBlocks(out.data(), in.data(), kBlocks, table);
        in[0] = out[0]; // each batch depends on the one before
        ++batches;
    } while (!TimeUp(batches, stop));
    return batches * kBlocks;
}

using Targets = std::vector<noc::KeystreamTarget>;

std::uint64_t Candidates(unsigned lane, const Targets &targets, Clock::time_point stop,
                         std::uint64_t &sink) {
    static_assert(std::endian::native == std::endian::little, "keys are stored as words");
    const std::size_t lanes = noc::DesSearchLanes();
    std::vector<std::uint64_t> firstKeys(lanes);
    std::uint64_t hits[4] = {};
    Candidates8 candidates(lane * 10'000'000u);
    std::uint64_t seen = 0; // kept here: lanes writing beside one another would share a line
    std::uint64_t batches = 0;
    do {
        candidates.Fill(firstKeys.data(), lanes);
        noc::DesSearchPasswords(reinterpret_cast<const std::uint8_t *>(firstKeys.data()), nullptr,
                                lanes, targets.data(), targets.size(), hits);
        seen |= hits[0];
        ++batches;
    } while (!TimeUp(batches, stop));
    sink |= seen;
    return batches * lanes;
}

std::uint64_t RangeKeys(unsigned lane, const Targets &targets, Clock::time_point stop,
                        std::uint64_t &sink) {
    const std::size_t lanes = noc::DesSearchLanes();
    std::uint64_t hits[4] = {};
    std::uint64_t first = std::uint64_t{lane} << 48;
    std::uint64_t seen = 0;
    std::uint64_t batches = 0;
    do {
        noc::DesSearchKeyRange(first, lanes, targets.data(), targets.size(), hits);
        seen |= hits[0];
        first += lanes;
        ++batches;
    } while (!TimeUp(batches, stop));
    sink |= seen;
    return batches * lanes;
}

// The search of nocturo-cli recover for seconds on lanes, then cancelled:
// the numbers its chunks done hold, per second. Empty mask: every key.
double EngineRate(const noc::recovery::SearchContainer &container, const std::string &mask,
                  plat::Lanes &lanes, double seconds) {
    using namespace noc::recovery;
    const plat::Installed installed{plat::Services{.lanes = &lanes}};
    std::vector<SearchContainer> containers{container};
    std::unique_ptr<Search> search;
    if (mask.empty()) {
        search = std::make_unique<Search>(std::move(containers));
    } else {
        search = std::make_unique<Search>(
            std::move(containers),
            [mask] {
                MaskRequest request;
                request.mask = mask;
                return MakeMaskSource(request, 1252).source;
            },
            false);
    }
    const auto start = Clock::now();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        search->Cancel();
    });
    const SearchEnd end = search->Run();
    stopper.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (end != SearchEnd::Cancelled) {
        std::fprintf(stderr, "the engine's search ended before its time: a wrong container?\n");
        std::exit(1);
    }
    return static_cast<double>(search->Progress().tried) / elapsed;
}

std::string List(const std::vector<double> &values) {
    std::string s = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%s%.6g", i == 0 ? "" : ", ", values[i]);
        s += number;
    }
    return s + "]";
}

} // namespace

int main(int argc, char **argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    plat::ThreadLanes pool(cores);
    const unsigned lanes = pool.Count(); // as many as the system gave
    // As nocturo-cli starts: key tables in secret pages, the machine's files
    // and types.
    plat::GuardSecrets();
    (void)plat::Install(plat::MachineServices());
    std::optional<noc::recovery::SearchContainer> container;
    if (argc > 3) {
        std::u16string path;
        for (const char *c = argv[3]; *c != 0; ++c) {
            path.push_back(static_cast<unsigned char>(*c)); // an ASCII path
        }
        noc::recovery::TargetResult prepared =
            noc::recovery::PrepareContainer(path.c_str(), nullptr);
        if (prepared.error != noc::recovery::TargetError::None) {
            std::fprintf(stderr, "%s: not a container the search can take\n", argv[3]);
            return 1;
        }
        container = std::move(prepared.container);
    }

    const std::uint8_t key[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
    noc::SubkeyTable *table = nullptr;
    noc::MakeSubkeyTable(&table, key);
    if (table == nullptr) {
        return 1;
    }
    std::vector<double> kernel;
    std::vector<double> candidates;
    std::vector<double> oneCore;
    std::vector<double> keys;
    std::vector<double> engine;
    std::vector<double> engineOneCore;
    std::vector<double> engineKeys;
    std::vector<double> containerCandidates;
    std::vector<double> containerKeys;
    std::vector<std::uint64_t> sinks(lanes);
    std::vector<std::uint64_t> containerSinks(lanes); // its targets hit: not hits_seen's
    const Targets target{Target()};
    for (int r = 0; r < rounds; ++r) {
        if (container) {
            // The engine, and the kernel alone on the container's own targets.
            const Targets &own = container->targets;
            engine.push_back(EngineRate(*container, kEngineMask, pool, seconds));
            engineOneCore.push_back(
                EngineRate(*container, kEngineMask, plat::InlineLanes(), seconds));
            engineKeys.push_back(EngineRate(*container, "", pool, seconds));
            containerCandidates.push_back(
                Rate(pool, lanes, seconds, [&](unsigned lane, Clock::time_point stop) {
                    return Candidates(lane, own, stop, containerSinks[lane]);
                }));
            containerKeys.push_back(
                Rate(pool, lanes, seconds, [&](unsigned lane, Clock::time_point stop) {
                    return RangeKeys(lane, own, stop, containerSinks[lane]);
                }));
        }
        kernel.push_back(Rate(pool, lanes, seconds, [&](unsigned, Clock::time_point stop) {
            return KernelBlocks(table, stop);
        }));
        candidates.push_back(Rate(pool, lanes, seconds, [&](unsigned lane, Clock::time_point stop) {
            return Candidates(lane, target, stop, sinks[lane]);
        }));
        oneCore.push_back(
            Rate(plat::InlineLanes(), 1, seconds, [&](unsigned lane, Clock::time_point stop) {
                return Candidates(lane, target, stop, sinks[lane]);
            }));
        keys.push_back(Rate(pool, lanes, seconds, [&](unsigned lane, Clock::time_point stop) {
            return RangeKeys(lane, target, stop, sinks[lane]);
        }));
    }
    noc::FreeSubkeyTable(&table);
    std::uint64_t sink = 0;
    for (const std::uint64_t s : sinks) {
        sink |= s;
    }
    const char *paths[] = {"portable", "sse2", "avx2"};
    std::printf("{\"cores\": %u, \"path\": \"%s\", \"lanes_per_call\": %zu, \"hits_seen\": %s,\n"
                " \"kernel_blocks_per_s\": %s,\n \"candidates_per_s\": %s,\n"
                " \"candidates_per_s_one_core\": %s,\n \"keys_per_s\": %s,\n"
                " \"engine_candidates_per_s\": %s,\n \"engine_candidates_per_s_one_core\": %s,\n"
                " \"engine_keys_per_s\": %s,\n \"container_candidates_per_s\": %s,\n"
                " \"container_keys_per_s\": %s}\n",
                lanes, paths[static_cast<int>(noc::DesBlocksPathInUse())], noc::DesSearchLanes(),
                sink != 0 ? "true" : "false", List(kernel).c_str(), List(candidates).c_str(),
                List(oneCore).c_str(), List(keys).c_str(), List(engine).c_str(),
                List(engineOneCore).c_str(), List(engineKeys).c_str(),
                List(containerCandidates).c_str(), List(containerKeys).c_str());
    return 0;
}
