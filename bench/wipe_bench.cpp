// SPDX-License-Identifier: MIT
// Wiping a secret beside OpenSSL's own wipe, on the size the cipher's fast
// paths and the file job wipe most often.
#include <cstdint>

#include <benchmark/benchmark.h>
#include <openssl/crypto.h>

#include "nocturo/wipe.h"

namespace {

constexpr std::size_t kWipeBytes = 1024;

void WipeOurs(benchmark::State &state) {
    alignas(32) std::uint8_t buffer[kWipeBytes];
    for (auto _ : state) {
        benchmark::DoNotOptimize(buffer);
        noc::SecureWipe(buffer, sizeof buffer);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kWipeBytes));
}

void WipeOpenssl(benchmark::State &state) {
    alignas(32) std::uint8_t buffer[kWipeBytes];
    for (auto _ : state) {
        benchmark::DoNotOptimize(buffer);
        OPENSSL_cleanse(buffer, sizeof buffer);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kWipeBytes));
}

} // namespace

BENCHMARK(WipeOurs)->Name("SecureWipe/ours");
BENCHMARK(WipeOpenssl)->Name("SecureWipe/openssl");
