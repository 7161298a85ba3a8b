// SPDX-License-Identifier: MIT
// Overwriting secrets.
#pragma once

#include <cstddef>

namespace noc {

// Fills size bytes at p with zeros in a way the optimiser may not drop, even
// when the memory is never read again (a dead store is exactly what a wipe
// looks like to the compiler).
void SecureWipe(void *p, std::size_t size);

} // namespace noc
