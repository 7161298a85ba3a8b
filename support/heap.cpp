// SPDX-License-Identifier: MIT
#include "nocturo/heap.h"

#include <cstdlib>

#include "nocturo/wipe.h"

namespace noc {
namespace {

// Routes heap requests through one replaceable pair of functions. The pair is a plain global
// without locking, so swap it only while no other thread uses the heap and no block from the old
// pair is still to be released.
void *DefaultAllocate(std::size_t size) {
    return std::malloc(size);
}
void DefaultRelease(void *block) {
    std::free(block);
}

constexpr HeapMethods kDefaultMethods{DefaultAllocate, DefaultRelease};
HeapMethods methodsInForce = kDefaultMethods;

} // namespace

HeapMethods SetHeapMethods(const HeapMethods *methods) {
    const HeapMethods previous = methodsInForce;
    methodsInForce = methods != nullptr ? *methods : kDefaultMethods;
    return previous;
}

void *HeapAllocate(std::size_t size) {
    return methodsInForce.allocate(size);
}

void HeapRelease(void *block) {
    // An installed release method never sees null, so it needs no test of its own.
    if (block != nullptr) {
        methodsInForce.release(block);
    }
}

HeapBlock::HeapBlock(std::size_t size)
    : data_(static_cast<unsigned char *>(HeapAllocate(size))), size_(size) {}

HeapBlock::~HeapBlock() {
    if (data_ == nullptr)
        return;
    SecureWipe(data_, used_ < size_ ? used_ : size_);
    HeapRelease(data_);
}

} // namespace noc
