// SPDX-License-Identifier: MIT
#include "nocturo/lanes.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

namespace plat {
namespace {

// A job's pieces come one after another, some hundred microseconds apart:
// a lane that waits this long awake for the next batch, or for the end of
// its own, is spared being woken, which costs as much as a slice.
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

Inline inlineLanes;
Lanes *installed = &inlineLanes;

} // namespace

Lanes *InstallLanes(Lanes *table) {
    Lanes *previous = installed;
    installed = table != nullptr ? table : &inlineLanes;
    return previous;
}

Lanes &lanes() {
    return *installed;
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
        ++batches_;
    }
    // The caller takes a task too, and helpers still awake take theirs
    // unasked: wake only as many as are missing. One that falls asleep
    // meanwhile leaves its share to the others.
    const std::size_t wanted = std::min<std::size_t>(count - 1, helpers_.size());
    for (std::size_t awake = lingering_; awake < wanted; ++awake)
        posted_.notify_one();
    (void)Take(task, count);
    // A helper still inside may yet read the batch: it is ours until it leaves.
    const auto drained = [this] { return unfinished_ == 0 && busy_ == 0; };
    (void)Linger(drained);
    std::unique_lock<std::mutex> guard(lock_);
    drained_.wait(guard, drained);
    task_ = nullptr;
    count_ = 0;
}

bool ThreadLanes::Take(const std::function<void(unsigned)> &task, unsigned count) {
    std::unique_lock<std::mutex> guard(lock_);
    bool took = false;
    while (next_ < count) {
        took = true;
        const unsigned i = next_++;
        guard.unlock();
        task(i);
        guard.lock();
        --unfinished_;
    }
    return took;
}

void ThreadLanes::Help() {
    std::unique_lock<std::mutex> guard(lock_);
    // Only a helper that had a share of the last batch stays awake for the
    // next: the others would spin for batches that do not need them.
    bool hadShare = false;
    for (;;) {
        if (hadShare) {
            const std::uint64_t seen = batches_;
            ++lingering_;
            guard.unlock();
            (void)Linger([this, seen] { return batches_ != seen; });
            guard.lock();
            --lingering_;
        }
        posted_.wait(guard, [this] { return stopping_ || (task_ != nullptr && next_ < count_); });
        if (stopping_)
            return;
        const std::function<void(unsigned)> &task = *task_;
        const unsigned count = count_;
        ++busy_;
        guard.unlock();
        hadShare = Take(task, count);
        guard.lock();
        --busy_;
        if (unfinished_ == 0 && busy_ == 0)
            drained_.notify_one();
    }
}

} // namespace plat
