// SPDX-License-Identifier: MIT
// DesEncryptBlocks: the choice of path, and the portable 64-lane path, with
// its key search (des_search_kernel.h).
//
// Nothing is cached between calls: the round keys are taken from the caller's
// table on every call (see TableKeys and MaskKeys). A cache would have to
// compare the whole table (a freed table's address can come back with another
// key), and it would keep round keys alive after FreeSubkeyTable has wiped
// their table.
#include <atomic>

#include "des_bitslice_kernel.h"
#include "des_search_kernel.h"
#include "nocturo/des_fast.h"

namespace noc {
namespace fastdes {

void EncryptBlocksPortable(std::uint8_t *out, const std::uint8_t *in, std::size_t count,
                           const SubkeyTable *table) {
    EncryptBlocksWith<std::uint64_t>(out, in, count, TableKeys<std::uint64_t>{table});
}

void SBoxTablePortable(int sbox, std::uint8_t out[64]) {
    SBoxTableWith<std::uint64_t>(sbox, out);
}

void SearchPortable(const SearchJob &job, std::uint64_t *hits) {
    SearchWith<std::uint64_t>(job, hits);
}

void EncryptEachPortable(const std::uint8_t *keys, const std::uint8_t *blocks, std::size_t count,
                         std::uint8_t *out) {
    EncryptEachWith<std::uint64_t>(keys, blocks, count, out);
}

namespace {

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
    switch (fastdes::Current()) {
#if defined(__x86_64__)
    case DesBlocksPath::Avx2:
        fastdes::EncryptBlocksAvx2(output, input, count, table);
        break;
    case DesBlocksPath::Sse2:
        fastdes::EncryptBlocksSse2(output, input, count, table);
        break;
#endif
    default:
        fastdes::EncryptBlocksPortable(output, input, count, table);
        break;
    }
}

bool DesBitsliceSBoxTable(DesBlocksPath path, int sbox, std::uint8_t out[64]) {
    if (sbox < 1 || sbox > 8 || !fastdes::Available(path)) {
        return false;
    }
    switch (path) {
#if defined(__x86_64__)
    case DesBlocksPath::Avx2:
        fastdes::SBoxTableAvx2(sbox - 1, out);
        break;
    case DesBlocksPath::Sse2:
        fastdes::SBoxTableSse2(sbox - 1, out);
        break;
#endif
    default:
        fastdes::SBoxTablePortable(sbox - 1, out);
        break;
    }
    return true;
}

} // namespace noc
