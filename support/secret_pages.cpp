// SPDX-License-Identifier: MIT
#include "nocturo/secret_pages.h"

#include <atomic>

namespace noc {
namespace {

// Keeps one process-wide callback in an atomic pointer, so installing it and using it may happen
// on different threads.
std::atomic<SecretPagesMethod> methodInForce{nullptr};

} // namespace

SecretPagesMethod SetSecretPagesMethod(SecretPagesMethod method) {
    return methodInForce.exchange(method);
}

void KeepPagesSecret(void *begin, std::size_t size) {
    // A single load serves both the test and the call, so a concurrent change to null cannot fall
    // between them.
    if (const SecretPagesMethod method = methodInForce.load(); method != nullptr && size != 0)
        method(begin, size);
}

} // namespace noc
