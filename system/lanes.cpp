// SPDX-License-Identifier: MIT
#include "nocturo/lanes.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

namespace plat {
namespace {

// The caller, done with its own task, waits awake for the others, which are
// of a size with it and end moments later: that spares it a wake-up. The
// helpers sleep between batches. A job's pieces come several hundred
// microseconds apart, and helpers that waited awake for them tripled the CPU
// time of a large decrypt, to save a few per cent of its time to memory and
// none to the disk.
constexpr auto kLinger = std::chrono::microseconds(500);

template <typename Done> bool Linger(Done done) {
    const auto until = std::chrono::steady_clock::now() + kLinger;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

class Inline final : public Lanes {
  public:
    unsigned Count() override { return 1; }
    void RunAll(unsigned count, const std::function<void(unsigned)> &task) override {
        for (unsigned i = 0; i < count; ++i)
            task(i);
    }
};

} // namespace

Lanes &InlineLanes() {
    static Inline lanes;
    return lanes;
}

ThreadLanes::ThreadLanes(unsigned lanes, const Starter &start) {
    for (unsigned i = 1; i < lanes; ++i) {
        std::function<void()> work = [this] { Help(); };
        try {
            helpers_.push_back(start ? start(std::move(work)) : std::thread(std::move(work)));
        } catch (const std::system_error &) {
            break; // as many as the system would give
        }
    }
}

ThreadLanes::~ThreadLanes() {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    posted_.notify_all();
    for (std::thread &helper : helpers_)
        helper.join();
}

unsigned ThreadLanes::Count() {
    return static_cast<unsigned>(helpers_.size()) + 1;
}

void ThreadLanes::RunAll(unsigned count, const std::function<void(unsigned)> &task) {
    std::unique_lock<std::mutex> mine(callers_, std::defer_lock);
    if (count < 2 || helpers_.empty() || !mine.try_lock()) {
        for (unsigned i = 0; i < count; ++i)
            task(i);
        return;
    }
    {
        const std::lock_guard<std::mutex> guard(lock_);
        task_ = &task;
        count_ = count;
        next_ = 0;
        unfinished_ = count;
    }
    // The caller takes a task too: wake only as many as are missing.
    const std::size_t wanted = std::min<std::size_t>(count - 1, helpers_.size());
    for (std::size_t woken = 0; woken < wanted; ++woken)
        posted_.notify_one();
    Take(task, count);
    // A helper still inside may yet read the batch: it is ours until it leaves.
    const auto drained = [this] { return unfinished_ == 0 && busy_ == 0; };
    (void)Linger(drained);
    std::unique_lock<std::mutex> guard(lock_);
    drained_.wait(guard, drained);
    task_ = nullptr;
    count_ = 0;
}

void ThreadLanes::Take(const std::function<void(unsigned)> &task, unsigned count) {
    std::unique_lock<std::mutex> guard(lock_);
    while (next_ < count) {
        const unsigned i = next_++;
        guard.unlock();
        task(i);
        guard.lock();
        --unfinished_;
    }
}

void ThreadLanes::Help() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        posted_.wait(guard, [this] { return stopping_ || (task_ != nullptr && next_ < count_); });
        if (stopping_)
            return;
        const std::function<void(unsigned)> &task = *task_;
        const unsigned count = count_;
        ++busy_;
        guard.unlock();
        Take(task, count);
        guard.lock();
        --busy_;
        if (unfinished_ == 0 && busy_ == 0)
            drained_.notify_one();
    }
}

} // namespace plat
