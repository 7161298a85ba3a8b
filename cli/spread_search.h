// SPDX-License-Identifier: MIT
// nocturo-cli recover as one place of the spread in force (nocturo/spread.h):
// its share of the candidates, and the finds it tells and hears.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "nocturo/search.h"
#include "nocturo/spread.h"

namespace cli {

struct PlaceShareResult {
    std::uint64_t share = 0;
    std::uint64_t shares = 1;
};

// The place's part of a node's share (--node K/N, share from 0). Place p
// of P takes share + p * shares of shares * P: chunk c is then the node's
// exactly when c mod shares is share, so the places of one node together
// take its share whether the other nodes run under MPI or not.
[[nodiscard]] PlaceShareResult PlaceShare(std::uint64_t share, std::uint64_t shares, unsigned place,
                                          unsigned places);

// A session's name for one place: each keeps its own file, which a resumed
// run of as many places finds again.
[[nodiscard]] std::string PlaceSessionName(const std::string &name, unsigned place,
                                           unsigned places);

// The finds of every place. Found is called on the lane that found; every
// other call on the spread's thread.
class SpreadFinds {
  public:
    SpreadFinds(plat::Spread &spread, std::size_t containers);
    // On a lane: kept for the next Tick, which tells it.
    void Found(const noc::recovery::Opened &opened);
    // Tells what this place found since, hears what the others did; true
    // once every container has been opened somewhere.
    bool Tick();
    // This place's near misses, for place 0 to report, then the spread's
    // end: every find and near miss told anywhere is heard here after it.
    void Finish(const std::vector<noc::recovery::Opened> &close);
    // Those the other places found, and their near misses.
    [[nodiscard]] const std::vector<noc::recovery::Opened> &Heard() const { return heard_; }
    [[nodiscard]] const std::vector<noc::recovery::Opened> &HeardClose() const {
        return heardClose_;
    }
    [[nodiscard]] bool Everywhere() const;

  private:
    enum class Kind : std::uint8_t { Found = 1, Close = 2 };
    void Tell(Kind kind, const noc::recovery::Opened &opened);
    void HearAll();

    plat::Spread &spread_;
    std::vector<char> opened_; // a container's, anywhere
    std::mutex mutex_;         // guards fresh_
    std::vector<noc::recovery::Opened> fresh_;
    std::vector<noc::recovery::Opened> heard_;
    std::vector<noc::recovery::Opened> heardClose_;
};

} // namespace cli
