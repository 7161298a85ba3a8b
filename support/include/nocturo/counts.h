// SPDX-License-Identifier: MIT
// A buffer's capacity handed to a system call that counts in a narrower type.
#pragma once

#include <cstddef>
#include <limits>

namespace noc {

// Clamped to what Count holds, so a call is only ever offered less than the
// buffer has room for, never a count that wrapped round.
template <class Count> constexpr Count ClampedCount(std::size_t capacity) {
    constexpr auto most = static_cast<std::size_t>(std::numeric_limits<Count>::max());
    return static_cast<Count>(capacity > most ? most : capacity);
}

} // namespace noc
