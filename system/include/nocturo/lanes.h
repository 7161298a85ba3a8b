// SPDX-License-Identifier: MIT
// Work that splits into independent tasks: how many of them the machine can
// run at once, and running a batch of them.
//
// Until a backend installs a table, there is one lane and every task runs
// on the calling thread, one after the other, as on the handheld.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {

class Lanes {
  public:
    virtual ~Lanes() = default;
    // How many tasks can run at once; at least 1.
    virtual unsigned Count() = 0;
    // Runs task(0) .. task(count - 1), in any order and possibly at once,
    // and returns when every one has returned. A task must not throw.
    virtual void RunAll(unsigned count, const std::function<void(unsigned)> &task) = 0;
};

// One lane, inline: every task on the calling thread, one after the other,
// as on the handheld. In force until a program installs others
// (nocturo/services.h).
Lanes &InlineLanes();

// Lanes on threads started once and kept until the pool is destroyed; the
// thread that calls RunAll is one of the lanes, so a pool of one starts no
// thread. While one caller's batch runs, another caller's runs inline on its
// own thread rather than waiting for the pool.
class ThreadLanes final : public Lanes {
  public:
    // How a helper thread is started: a program that keeps signals away
    // from its workers passes its own starter.
    using Starter = std::function<std::thread(std::function<void()>)>;

    explicit ThreadLanes(unsigned lanes, const Starter &start = {});
    ~ThreadLanes() override;
    ThreadLanes(const ThreadLanes &) = delete;
    ThreadLanes &operator=(const ThreadLanes &) = delete;

    unsigned Count() override;
    void RunAll(unsigned count, const std::function<void(unsigned)> &task) override;

  private:
    void Help();
    void Take(const std::function<void(unsigned)> &task, unsigned count);

    std::mutex callers_; // held by the one batch on the pool
    std::mutex lock_;    // guards what follows
    std::condition_variable posted_;
    std::condition_variable drained_;
    const std::function<void(unsigned)> *task_ = nullptr;
    unsigned count_ = 0;
    unsigned next_ = 0;
    // Changed under lock_ only; read without it by the caller while it waits
    // awake for its batch to end.
    std::atomic<unsigned> unfinished_{0};
    std::atomic<unsigned> busy_{0}; // helpers between taking the batch and leaving it
    bool stopping_ = false;
    std::vector<std::thread> helpers_;
};

} // namespace plat
