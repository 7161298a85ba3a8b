// SPDX-License-Identifier: MIT
// Helpers for the engine and stream tests: reference vector files, hex, a
// deterministic byte source, and heap methods a test can watch or starve.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "nocturo/heap.h"

namespace noc::test {

using Bytes = std::vector<std::uint8_t>;

Bytes FromHex(const std::string &hex);
std::string ToHex(const std::uint8_t *data, std::size_t size);
inline std::string ToHex(const Bytes &b) {
    return ToHex(b.data(), b.size());
}

// The rows of a tab-separated file in the reference vector folder, comment
// lines dropped. Fails the calling test when the file cannot be read.
std::vector<std::vector<std::string>> ReadVectors(const std::string &name);

// A fixed-start generator, so a failing case can be run again.
class ByteSource {
  public:
    explicit ByteSource(std::uint32_t start) : engine_(start) {}
    Bytes Take(std::size_t n);
    std::uint32_t Below(std::uint32_t bound); // 0 .. bound - 1
  private:
    std::mt19937 engine_;
};

// Installs heap methods for the lifetime of the object: allocation fails for
// the calls numbered in failing (1 = the first), and every block released is
// copied first so a test can look at what went back to the heap.
class WatchedHeap {
  public:
    explicit WatchedHeap(std::vector<int> failing = {});
    ~WatchedHeap();
    WatchedHeap(const WatchedHeap &) = delete;
    WatchedHeap &operator=(const WatchedHeap &) = delete;

    int allocations() const;                    // calls so far, failed ones included
    int live() const;                           // blocks handed out and not yet released
    const std::vector<Bytes> &released() const; // contents at release, in order

  private:
    HeapMethods previous_;
};

} // namespace noc::test
