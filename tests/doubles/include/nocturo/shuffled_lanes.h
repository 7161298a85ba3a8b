// SPDX-License-Identifier: MIT
// Lanes that claim count lanes and run a batch's tasks one at a time on the
// calling thread, in an order drawn from a start number (the first batch reversed),
// so a caller that leans on task order or on the tasks of a batch running
// at once fails reproducibly.
#pragma once

#include <cstdint>
#include <functional>

#include "nocturo/lanes.h"

namespace plat::fake {

class ShuffledLanes final : public Lanes {
  public:
    explicit ShuffledLanes(unsigned count, std::uint32_t start = 1)
        : count_(count), start_(start) {}
    unsigned Count() override { return count_; }
    void RunAll(unsigned count, const std::function<void(unsigned)> &task) override;

    unsigned batches() const { return batches_; }
    unsigned largest() const { return largest_; }

  private:
    unsigned count_;
    std::uint32_t start_;
    unsigned batches_ = 0;
    unsigned largest_ = 0; // the most tasks one batch had
};

} // namespace plat::fake
