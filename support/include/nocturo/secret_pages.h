// SPDX-License-Identifier: MIT
// Secrets in static storage (the prompt's buffers), kept out of core dumps
// and swap where the platform can do that.
//
// A layer without access to the system hands such memory to the method in
// force; a platform that can protect pages installs one at start-up, before
// any secret exists. Without one nothing is done, as in the tests of the
// layers above.
#pragma once

#include <cstddef>

namespace noc {

// Called with memory that holds secrets for the life of the program; it
// acts on whole pages, so neighbouring memory may share the protection.
using SecretPagesMethod = void (*)(void *begin, std::size_t size);

// Installs method (null: none) and returns the one it replaces.
SecretPagesMethod SetSecretPagesMethod(SecretPagesMethod method);

// Hands [begin, begin + size) to the method in force, if any.
void KeepPagesSecret(void *begin, std::size_t size);

} // namespace noc
