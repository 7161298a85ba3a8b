// DesEncryptBlocks: the choice of path, the round key masks, and the portable
// 64-lane path.
#include <atomic>

#include "des_bitslice_kernel.h"
#include "nocturo/des_fast.h"
#include "nocturo/wipe.h"

namespace noc {
namespace fastdes {

void EncryptBlocksPortable(std::uint8_t *out, const std::uint8_t *in, std::size_t count,
                           const std::uint32_t *keys) {
    Batch<std::uint64_t> batch;
    std::uint8_t pad[8 * 64];
    EncryptBlocksWith(batch, pad, out, in, count, keys);
    SecureWipe(&batch, sizeof batch);
    SecureWipe(pad, sizeof pad);
}

void SboxTablePortable(int sbox, std::uint8_t out[64]) {
    SboxTableWith<std::uint64_t>(sbox, out);
}

namespace {

// Where the six bits of S-box s sit in a SubkeyTable entry: word s % 2, and
// this byte of it, first bit at bit 5 (the packed layout of des.h).
constexpr int kGroupByte[8] = {0, 3, 3, 2, 2, 1, 1, 0};

// One all-zeros or all-ones mask per round key bit. Rebuilt on every call,
// which costs a few hundred cycles against some thousands for one batch:
// a cache would have to compare the whole table anyway (a pointer can be
// reused by another table after a free), and it would keep round keys alive
// after FreeSubkeyTable has wiped the table they came from.
void ExpandKeys(std::uint32_t *keys, const SubkeyTable *table) {
    for (int round = 0; round < 16; ++round) {
        const SubkeyEntry &e = table->entry[15 - round];
        for (int s = 0; s < 8; ++s) {
            const std::uint32_t group = e.word[s % 2] >> (8 * kGroupByte[s]);
            for (int k = 0; k < 6; ++k) {
                *keys++ = 0u - ((group >> (5 - k)) & 1u);
            }
        }
    }
}

constexpr int kUnchosen = -1;
std::atomic<int> chosen{kUnchosen};

bool Available(DesBlocksPath path) {
    switch (path) {
    case DesBlocksPath::Portable:
        return true;
#if defined(__x86_64__)
    case DesBlocksPath::Sse2:
        return true;
    case DesBlocksPath::Avx2:
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
#endif
    default:
        return false;
    }
}

DesBlocksPath Current() {
    int path = chosen.load(std::memory_order_relaxed);
    if (path == kUnchosen) {
        path = static_cast<int>(BestDesBlocksPath());
        chosen.store(path, std::memory_order_relaxed);
    }
    return static_cast<DesBlocksPath>(path);
}

} // namespace
} // namespace fastdes

bool DesBlocksPathAvailable(DesBlocksPath path) {
    return fastdes::Available(path);
}

DesBlocksPath BestDesBlocksPath() {
    if (fastdes::Available(DesBlocksPath::Avx2)) {
        return DesBlocksPath::Avx2;
    }
    if (fastdes::Available(DesBlocksPath::Sse2)) {
        return DesBlocksPath::Sse2;
    }
    return DesBlocksPath::Portable;
}

bool SetDesBlocksPath(DesBlocksPath path) {
    if (!fastdes::Available(path)) {
        return false;
    }
    fastdes::chosen.store(static_cast<int>(path), std::memory_order_relaxed);
    return true;
}

DesBlocksPath DesBlocksPathInUse() {
    return fastdes::Current();
}

void DesEncryptBlocks(std::uint8_t *output, const std::uint8_t *input, std::size_t count,
                      const SubkeyTable *table) {
    if (count == 0) {
        return;
    }
    std::uint32_t keys[fastdes::kKeyMasks];
    fastdes::ExpandKeys(keys, table);
    switch (fastdes::Current()) {
#if defined(__x86_64__)
    case DesBlocksPath::Avx2:
        fastdes::EncryptBlocksAvx2(output, input, count, keys);
        break;
    case DesBlocksPath::Sse2:
        fastdes::EncryptBlocksSse2(output, input, count, keys);
        break;
#endif
    default:
        fastdes::EncryptBlocksPortable(output, input, count, keys);
        break;
    }
    SecureWipe(keys, sizeof keys);
}

bool DesBitsliceSboxTable(DesBlocksPath path, int sbox, std::uint8_t out[64]) {
    if (sbox < 1 || sbox > 8 || !fastdes::Available(path)) {
        return false;
    }
    switch (path) {
#if defined(__x86_64__)
    case DesBlocksPath::Avx2:
        fastdes::SboxTableAvx2(sbox - 1, out);
        break;
    case DesBlocksPath::Sse2:
        fastdes::SboxTableSse2(sbox - 1, out);
        break;
#endif
    default:
        fastdes::SboxTablePortable(sbox - 1, out);
        break;
    }
    return true;
}

} // namespace noc
