// SPDX-License-Identifier: MIT
// The fast DES paths beside OpenSSL, on one file-job piece (1024 bytes, 128
// blocks) kept in cache, so the figures are the engines' and not memory's.
//
//   DesEncryptBlocks/<path>: 128 independent blocks, each path forced;
//     /ours is the path chosen at start-up, /openssl DES_ecb_encrypt on each.
//     128 blocks take the AVX2 path's 128-lane kernel, at half its speed.
//   DesEncryptBlocksWide/ours, /openssl: the same on 256 blocks, two pieces'
//     worth, which the AVX2 path runs in its 256-lane kernel.
//   CfbChain/ours: DesCfbEncryptChain over the 128 blocks; /openssl
//     DES_cfb64_encrypt of the same 1024 bytes.

// OpenSSL 3 deprecates the low-level DES calls; they are the point of
// comparison here.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/des.h>

#include "nocturo/des.h"
#include "nocturo/des_fast.h"

namespace {

constexpr std::size_t kBlocks = 128;
const std::uint8_t kKey[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};

std::vector<std::uint8_t> Piece(std::size_t blocks = kBlocks) {
    std::vector<std::uint8_t> p(8 * blocks);
    for (std::size_t i = 0; i < p.size(); ++i) {
        p[i] = static_cast<std::uint8_t>(i * 131 + 7);
    }
    return p;
}

void BlocksOurs(benchmark::State &state, int path, std::size_t blocks) {
    const noc::DesBlocksPath before = noc::DesBlocksPathInUse();
    if (path >= 0 && !noc::SetDesBlocksPath(static_cast<noc::DesBlocksPath>(path))) {
        state.SkipWithError("path not available here");
        return;
    }
    noc::SubkeyTable *table = nullptr;
    noc::MakeSubkeyTable(&table, kKey);
    const auto in = Piece(blocks);
    std::vector<std::uint8_t> out(in.size());
    for (auto _ : state) {
        noc::DesEncryptBlocks(out.data(), in.data(), blocks, table);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
    noc::FreeSubkeyTable(&table);
    (void)noc::SetDesBlocksPath(before);
}

void BlocksOpenssl(benchmark::State &state, std::size_t blocks) {
    DES_cblock key;
    std::memcpy(key, kKey, 8);
    DES_key_schedule ks;
    DES_set_key_unchecked(&key, &ks);
    const auto in = Piece(blocks);
    std::vector<std::uint8_t> out(in.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < in.size(); i += 8) {
            DES_cblock block;
            std::memcpy(block, in.data() + i, 8);
            DES_ecb_encrypt(&block, &block, &ks, DES_ENCRYPT);
            std::memcpy(out.data() + i, block, 8);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}

void ChainOurs(benchmark::State &state) {
    noc::SubkeyTable *table = nullptr;
    noc::MakeSubkeyTable(&table, kKey);
    const auto in = Piece();
    std::vector<std::uint8_t> out(in.size());
    std::uint8_t keystream[8] = {};
    for (auto _ : state) {
        noc::DesCfbEncryptChain(out.data(), in.data(), kBlocks, keystream, table);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
    noc::FreeSubkeyTable(&table);
}

void ChainOpenssl(benchmark::State &state) {
    DES_cblock key;
    std::memcpy(key, kKey, 8);
    DES_key_schedule ks;
    DES_set_key_unchecked(&key, &ks);
    const auto in = Piece();
    std::vector<std::uint8_t> out(in.size());
    DES_cblock iv = {};
    int num = 0;
    for (auto _ : state) {
        DES_cfb64_encrypt(in.data(), out.data(), static_cast<long>(in.size()), &ks, &iv, &num,
                          DES_ENCRYPT);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}

} // namespace

BENCHMARK_CAPTURE(BlocksOurs, automatic, -1, kBlocks)->Name("DesEncryptBlocks/ours");
BENCHMARK_CAPTURE(BlocksOurs, portable, static_cast<int>(noc::DesBlocksPath::Portable), kBlocks)
    ->Name("DesEncryptBlocks/portable");
BENCHMARK_CAPTURE(BlocksOurs, sse2, static_cast<int>(noc::DesBlocksPath::Sse2), kBlocks)
    ->Name("DesEncryptBlocks/sse2");
BENCHMARK_CAPTURE(BlocksOurs, avx2, static_cast<int>(noc::DesBlocksPath::Avx2), kBlocks)
    ->Name("DesEncryptBlocks/avx2");
BENCHMARK_CAPTURE(BlocksOpenssl, piece, kBlocks)->Name("DesEncryptBlocks/openssl");
BENCHMARK_CAPTURE(BlocksOurs, wide, -1, 2 * kBlocks)->Name("DesEncryptBlocksWide/ours");
BENCHMARK_CAPTURE(BlocksOpenssl, wide, 2 * kBlocks)->Name("DesEncryptBlocksWide/openssl");
BENCHMARK(ChainOurs)->Name("CfbChain/ours");
BENCHMARK(ChainOpenssl)->Name("CfbChain/openssl");
