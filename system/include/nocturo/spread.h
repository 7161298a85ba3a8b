// SPDX-License-Identifier: MIT
// One search spread over several processes, perhaps on several machines,
// that an existing engine started together (mpirun). Each process is one
// place of the spread: it takes its own share of the work, tells the others
// what it finds and hears what they find, and all of them end together.
//
// Until a backend installs a table, the process is the only place.
//
// Every call comes from one thread, the one that called Begin (the
// program's main thread): the backends need not be safe for threads, and
// the workers of a search never reach them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// The most a message told to the other places holds.
inline constexpr std::size_t kSpreadMessage = 256;

class Spread {
  public:
    virtual ~Spread() = default;
    // Joins the other places; false, with the backend's words, when this
    // process cannot. Before any other call, once.
    virtual bool Begin(std::string *why) = 0;
    // This process's place, from 0, and how many there are.
    [[nodiscard]] virtual unsigned Place() = 0;
    [[nodiscard]] virtual unsigned Places() = 0;
    // Every place gives as many figures and every place gets their sums.
    // Each place makes the same calls in the same order; it waits for all.
    virtual std::vector<std::uint64_t> Sum(const std::vector<std::uint64_t> &figures) = 0;
    // Tells every other place a message of at most kSpreadMessage bytes,
    // without waiting. The table holds it in secret memory until each has
    // heard it: it may hold a password found.
    virtual void Tell(const std::uint8_t *message, std::size_t size) = 0;
    // One message another place told, copied into buffer (kSpreadMessage
    // bytes, the caller's secret memory): its size, 0 when none waits.
    virtual std::size_t Hear(std::uint8_t *buffer) = 0;
    // Gives this place's count so far, for place 0's progress line. At
    // place 0: the sum of every place's latest; elsewhere, own.
    virtual std::uint64_t Tally(std::uint64_t own) = 0;
    // Waits for every place to come here, hearing what is told meanwhile:
    // after it, every message told anywhere waits for Hear where it went.
    // Before the last Sum, once.
    virtual void Finish() = 0;
};

// The process alone: place 0 of 1, nothing to tell or hear. In force
// until a program installs another (nocturo/services.h).
Spread &LoneSpread();

// The backend this build's programs install: MPI's in a build with
// NOCTURO_MPI, otherwise LoneSpread.
Spread &BuiltSpread();

} // namespace plat
