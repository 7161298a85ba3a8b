// SPDX-License-Identifier: MIT
// DES block and CFB-64 stream throughput, each beside OpenSSL on the same data.
//
// Names are <figure>/<side>; bench/compare pairs "ours" with "openssl".

// OpenSSL 3 deprecates the low-level DES calls; they are the point of
// comparison here.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/des.h>

#include "nocturo/des.h"
#include "nocturo/filejob.h"
#include "nocturo/keying.h"

namespace {

constexpr std::size_t kStreamBytes = 64u << 20; // 64 MiB
// What the file job hands CfbCrypt at a time, so the figure is the one a
// file sees.
constexpr std::uint32_t kPiece = noc::kPieceSize;
static_assert(kStreamBytes % kPiece == 0);
const std::uint8_t kKey[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};

const std::vector<std::uint8_t> &Plaintext() {
    static const std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> d(kStreamBytes);
        std::mt19937 engine(12345);
        for (auto &b : d) {
            b = static_cast<std::uint8_t>(engine() >> 24);
        }
        return d;
    }();
    return data;
}

// The ciphertext of Plaintext(), for the decrypting runs.
const std::vector<std::uint8_t> &Ciphertext() {
    static const std::vector<std::uint8_t> data = [] {
        const auto &plain = Plaintext();
        std::vector<std::uint8_t> c(plain.size());
        DES_cblock key;
        std::memcpy(key, kKey, 8);
        DES_key_schedule ks;
        DES_set_key_unchecked(&key, &ks);
        DES_cblock iv = {};
        int num = 0;
        DES_cfb64_encrypt(plain.data(), c.data(), static_cast<long>(plain.size()), &ks, &iv, &num,
                          DES_ENCRYPT);
        return c;
    }();
    return data;
}

// Each block encrypts the previous result, as a chained mode does, so the
// figure is the latency of one block.
void BlockOurs(benchmark::State &state) {
    noc::SubkeyTable *table = nullptr;
    noc::MakeSubkeyTable(&table, kKey);
    std::uint8_t block[8] = {};
    for (auto _ : state) {
        noc::DesEncryptBlock(block, block, table);
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8);
    noc::FreeSubkeyTable(&table);
}

void BlockOpenssl(benchmark::State &state) {
    DES_cblock key;
    std::memcpy(key, kKey, 8);
    DES_key_schedule ks;
    DES_set_key_unchecked(&key, &ks);
    DES_cblock block = {};
    for (auto _ : state) {
        DES_ecb_encrypt(&block, &block, &ks, DES_ENCRYPT);
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8);
}

void CfbOurs(benchmark::State &state, std::int32_t direction) {
    const auto &in = direction == 0 ? Plaintext() : Ciphertext();
    std::vector<std::uint8_t> out(in.size());
    noc::SubkeyTable *table = nullptr;
    noc::MakeSubkeyTable(&table, kKey);
    for (auto _ : state) {
        noc::CfbState s{{0, 0, 0, 0, 0, 0, 0, 0}, 8};
        for (std::size_t at = 0; at < in.size(); at += kPiece) {
            s.keystreamLeft = noc::CfbCrypt(out.data() + at, in.data() + at, kPiece,
                                            s.feedbackRegister, s.keystreamLeft, table, direction);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
    noc::FreeSubkeyTable(&table);
    const auto &expected = direction == 0 ? Ciphertext() : Plaintext();
    if (out != expected) {
        state.SkipWithError("output differs from OpenSSL's");
    }
}

void CfbOpenssl(benchmark::State &state, int enc) {
    const auto &in = enc == DES_ENCRYPT ? Plaintext() : Ciphertext();
    std::vector<std::uint8_t> out(in.size());
    DES_cblock key;
    std::memcpy(key, kKey, 8);
    DES_key_schedule ks;
    DES_set_key_unchecked(&key, &ks);
    for (auto _ : state) {
        DES_cblock iv = {};
        int num = 0;
        for (std::size_t at = 0; at < in.size(); at += kPiece) {
            DES_cfb64_encrypt(in.data() + at, out.data() + at, kPiece, &ks, &iv, &num, enc);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}

BENCHMARK(BlockOurs)->Name("DesEncryptBlock/ours");
BENCHMARK(BlockOpenssl)->Name("DesEncryptBlock/openssl");
BENCHMARK_CAPTURE(CfbOurs, encrypt, 0)->Name("CfbEncrypt/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CfbOpenssl, encrypt, DES_ENCRYPT)
    ->Name("CfbEncrypt/openssl")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CfbOurs, decrypt, 1)->Name("CfbDecrypt/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CfbOpenssl, decrypt, DES_DECRYPT)
    ->Name("CfbDecrypt/openssl")
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
