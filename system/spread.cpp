// SPDX-License-Identifier: MIT
#include "nocturo/spread.h"

namespace plat {
namespace {

class Lone final : public Spread {
  public:
    bool Begin(std::string * /*why*/) override { return true; }
    unsigned Place() override { return 0; }
    unsigned Places() override { return 1; }
    std::vector<std::uint64_t> Sum(const std::vector<std::uint64_t> &figures) override {
        return figures;
    }
    void Tell(const std::uint8_t * /*message*/, std::size_t /*size*/) override {}
    std::size_t Hear(std::uint8_t * /*buffer*/) override { return 0; }
    std::uint64_t Tally(std::uint64_t own) override { return own; }
    void Finish() override {}
};

} // namespace

Spread &LoneSpread() {
    static Lone lone;
    return lone;
}

} // namespace plat
