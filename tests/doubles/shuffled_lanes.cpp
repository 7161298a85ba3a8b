// SPDX-License-Identifier: MIT
#include "nocturo/shuffled_lanes.h"

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace plat::fake {

// Fills order with 0 to count - 1, permutes it according to how many batches came before and calls
// task for each entry; seeding with start_ + batches_ makes every later batch's order repeatable.
void ShuffledLanes::RunAll(unsigned count, const std::function<void(unsigned)> &task) {
    std::vector<unsigned> order(count);
    std::iota(order.begin(), order.end(), 0u);
    if (batches_ == 0) {
        std::reverse(order.begin(), order.end());
    } else {
        std::mt19937 random(start_ + batches_);
        std::shuffle(order.begin(), order.end(), random);
    }
    ++batches_;
    largest_ = std::max(largest_, count);
    for (const unsigned i : order)
        task(i);
}

} // namespace plat::fake
