// SPDX-License-Identifier: MIT
#include "test_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

namespace noc::test {

// Converts hex, reads vector files, draws repeatable bytes and stands in for the heap. The heap
// part works through one file-wide pointer: a WatchedHeap sets it before installing the two
// watched functions, which count, record and copy through it. Only one WatchedHeap may therefore
// live at a time, and its counters must be read before it is destroyed.
Bytes FromHex(const std::string &hex) {
    Bytes out;
    // A lone dash stands for no bytes. It also keeps the column count, since ReadVectors drops an
    // empty field at the end of a row.
    if (hex == "-") {
        return out;
    }
    // Comparing i + 1 with the size keeps an empty string out of the loop, where size() - 1 would
    // wrap round.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

std::string ToHex(const std::uint8_t *data, std::size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < size; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

std::vector<std::vector<std::string>> ReadVectors(const std::string &name) {
    const std::string path = std::string(NOCTURO_VECTORS_DIR) + "/" + name;
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t')) {
            fields.push_back(field);
        }
        rows.push_back(fields);
    }
    return rows;
}

Bytes ByteSource::Take(std::size_t n) {
    Bytes out(n);
    for (auto &b : out) {
        // Each byte is the top eight bits of one draw, so Take(3) followed by Take(5) yields the
        // same bytes as Take(8).
        b = static_cast<std::uint8_t>(engine_() >> 24);
    }
    return out;
}

std::uint32_t ByteSource::Below(std::uint32_t bound) {
    return static_cast<std::uint32_t>(engine_() % bound);
}

namespace {

struct HeapWatch {
    std::vector<int> failing;
    int allocations = 0;
    std::map<void *, std::size_t> blocks;
    std::vector<Bytes> released;
};
HeapWatch *watch = nullptr;

void *WatchedAllocate(std::size_t size) {
    ++watch->allocations;
    // The counter has already moved, so numbering starts at 1: with {2} the second call fails and
    // the third succeeds. A failed call is counted but leaves no entry in blocks.
    if (std::find(watch->failing.begin(), watch->failing.end(), watch->allocations) !=
        watch->failing.end()) {
        return nullptr;
    }
    void *block = std::malloc(size);
    watch->blocks[block] = size;
    return block;
}

void WatchedRelease(void *block) {
    const auto it = watch->blocks.find(block);
    if (it == watch->blocks.end()) {
        ADD_FAILURE() << "release of a block this heap never handed out";
        return;
    }
    const auto *bytes = static_cast<const std::uint8_t *>(block);
    // The copy must come before free, after which the contents may no longer be read.
    watch->released.emplace_back(bytes, bytes + it->second);
    watch->blocks.erase(it);
    std::free(block);
}

} // namespace

WatchedHeap::WatchedHeap(std::vector<int> failing) {
    watch = new HeapWatch{std::move(failing), 0, {}, {}};
    const HeapMethods methods{WatchedAllocate, WatchedRelease};
    previous_ = SetHeapMethods(&methods);
}

WatchedHeap::~WatchedHeap() {
    // The earlier methods go back first, so that no later allocation reaches the record deleted
    // below.
    SetHeapMethods(&previous_);
    for (auto &[block, size] : watch->blocks) {
        std::free(block);
    }
    delete watch;
    watch = nullptr;
}

int WatchedHeap::allocations() const {
    return watch->allocations;
}
int WatchedHeap::live() const {
    return static_cast<int>(watch->blocks.size());
}
const std::vector<Bytes> &WatchedHeap::released() const {
    return watch->released;
}

} // namespace noc::test
