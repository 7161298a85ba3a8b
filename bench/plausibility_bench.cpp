// SPDX-License-Identifier: MIT
// What the plausibility check costs per container, beside what two of its
// parts cost alone in the same run: OpenSSL restoring the same sample (the
// least any tool pays to look at the bytes), and the content lookup of the
// machine's type database on it. Names are Plausibility/<kind>/<side>.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <openssl/des.h>

#include "nocturo/container.h"
#include "nocturo/filejob.h"
#include "nocturo/keying.h"
#include "nocturo/plausibility.h"
#include "nocturo/posix.h"
#include "nocturo/services.h"

namespace {

constexpr char kPassword[] = "bench password";

// The first bytes of a JPEG and of a text, then data that looks like theirs.
std::string Plain(bool jpeg) {
    std::string plain;
    if (jpeg) {
        plain = std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0\1\1\0\0\1\0\1\0\0", 20);
        std::uint32_t x = 7;
        while (plain.size() < 65536) {
            x = x * 1103515245u + 12345u;
            plain.push_back(static_cast<char>(x >> 24));
        }
    } else {
        while (plain.size() < 65536)
            plain += "The quarterly figures were read out and approved without change.\n";
    }
    return plain;
}

// A container on disk, as the job writes it.
std::string Seal(bool jpeg) {
    const std::u16string stored = jpeg ? u"/home/ana/holiday.jpg" : u"/home/ana/minutes.txt";
    const std::string plain = Plain(jpeg);
    noc::SubkeyTable *table = nullptr;
    std::uint8_t key[8] = {};
    std::string password = kPassword;
    (void)noc::PrepareSessionKey(&table, key, password.data());
    std::string body(plain.size(), '\0');
    std::uint8_t reg[8] = {};
    (void)noc::CfbCrypt(reinterpret_cast<std::uint8_t *>(body.data()),
                        reinterpret_cast<const std::uint8_t *>(plain.data()),
                        static_cast<std::uint32_t>(plain.size()), reg, 8, table, 0);
    noc::FreeSubkeyTable(&table);
    std::string bytes(4, '\0');
    bytes[0] = static_cast<char>(stored.size());
    for (const char16_t c : stored)
        bytes += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    const std::string path =
        "/tmp/nocturo-bench-" + std::to_string(::getpid()) + (jpeg ? "-jpeg" : "-text") + ".noc";
    std::FILE *file = std::fopen(path.c_str(), "wb");
    (void)std::fwrite(bytes.data(), 1, bytes.size(), file);
    (void)std::fwrite(body.data(), 1, body.size(), file);
    (void)std::fclose(file);
    return path;
}

void Ours(benchmark::State &state, bool jpeg, bool right) {
    const std::string path = Seal(jpeg);
    std::u16string wide;
    (void)plat::FromUtf8(path, &wide);
    const plat::Installed installed(plat::Services{.files = &plat::posix::RealFiles(),
                                                   .fileTypes = &plat::posix::SystemFileTypes()});
    const noc::Verdict expected = right ? noc::Verdict::LooksRight : noc::Verdict::LooksWrong;
    for (auto _ : state) {
        std::string password = right ? kPassword : "not the password";
        char16_t stored[noc::kNameCapacity];
        char16_t reason[noc::kReasonCapacity];
        noc::Plausibility plausibility;
        if (noc::VerifyContainer(wide.c_str(), password.data(), stored, &plausibility, reason) !=
                noc::VerifyResult::Judged ||
            plausibility.verdict != expected) {
            state.SkipWithError("not the verdict expected");
            break;
        }
        benchmark::DoNotOptimize(plausibility);
    }
    (void)::unlink(path.c_str());
}

void Openssl(benchmark::State &state) {
    const std::string plain = Plain(true).substr(0, noc::kSampleSize);
    std::string out(plain.size(), '\0');
    DES_cblock key = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
    for (auto _ : state) {
        DES_key_schedule schedule;
        DES_set_key_unchecked(&key, &schedule);
        DES_cblock iv = {};
        int num = 0;
        DES_cfb64_encrypt(reinterpret_cast<const unsigned char *>(plain.data()),
                          reinterpret_cast<unsigned char *>(out.data()),
                          static_cast<long>(plain.size()), &schedule, &iv, &num, DES_DECRYPT);
        benchmark::DoNotOptimize(out.data());
    }
}

void Libmagic(benchmark::State &state, bool jpeg) {
    const std::string sample = Plain(jpeg).substr(0, noc::kSampleSize);
    plat::FileTypes &types = plat::posix::SystemFileTypes();
    for (auto _ : state) {
        plat::FileTypes::Content content;
        benchmark::DoNotOptimize(types.TypeOfContent(sample.data(), sample.size(), &content));
    }
}

} // namespace

BENCHMARK_CAPTURE(Ours, jpeg_right, true, true)
    ->Name("Plausibility/jpeg_right/ours")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, jpeg_wrong, true, false)
    ->Name("Plausibility/jpeg_wrong/ours")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, text_right, false, true)
    ->Name("Plausibility/text_right/ours")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, text_wrong, false, false)
    ->Name("Plausibility/text_wrong/ours")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(Openssl)->Name("Plausibility/sample/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Libmagic, jpeg, true)
    ->Name("Plausibility/jpeg/libmagic")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Libmagic, text, false)
    ->Name("Plausibility/text/libmagic")
    ->Unit(benchmark::kMicrosecond);
