// SPDX-License-Identifier: MIT
// The lanes: the inline default, and the pool of threads behind the same
// table.
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <system_error>
#include <thread>
#include <vector>

#include "nocturo/lanes.h"
#include "nocturo/services.h"

namespace plat {
namespace {

using namespace std::chrono_literals;

// Spins until flag is set or a generous time has passed, so that a fault
// shows as a failure rather than a hung run.
bool AwaitSet(const std::atomic<bool> &flag) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(Lanes, NothingInstalledRunsEachTaskInOrderOnTheCaller) {
    const plat::Installed inline_(plat::Services{.lanes = &plat::InlineLanes()});
    Lanes &lanes = plat::LanesInForce();
    EXPECT_EQ(lanes.Count(), 1u);
    std::vector<unsigned> order;
    const std::thread::id caller = std::this_thread::get_id();
    bool elsewhere = false;
    lanes.RunAll(4, [&](unsigned i) {
        order.push_back(i);
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
    });
    EXPECT_EQ(order, (std::vector<unsigned>{0, 1, 2, 3}));
    EXPECT_FALSE(elsewhere);
}

TEST(ThreadLanes, EveryTaskRunsOnceBeforeRunAllReturns) {
    struct Case {
        unsigned lanes, tasks;
    };
    const Case cases[] = {{1, 0}, {1, 5}, {4, 0}, {4, 1}, {4, 3}, {4, 4}, {4, 50}, {15, 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.lanes << " lanes, " << c.tasks << " tasks");
        ThreadLanes pool(c.lanes);
        EXPECT_EQ(pool.Count(), c.lanes);
        // Many batches one after the other, as a job's pieces come: a helper
        // late for one batch must not run into the next.
        for (int batch = 0; batch < 200; ++batch) {
            std::vector<std::atomic<int>> runs(c.tasks);
            pool.RunAll(c.tasks, [&](unsigned i) {
                std::this_thread::yield();
                runs[i].fetch_add(1);
            });
            for (unsigned i = 0; i < c.tasks; ++i)
                ASSERT_EQ(runs[i].load(), 1) << "task " << i << " of batch " << batch;
        }
    }
}

TEST(ThreadLanes, TheTasksOfABatchRunAtOnce) {
    ThreadLanes pool(4);
    std::atomic<unsigned> arrived{0};
    std::atomic<bool> all{false};
    std::atomic<unsigned> sawAll{0};
    pool.RunAll(4, [&](unsigned) {
        if (arrived.fetch_add(1) + 1 == 4)
            all = true;
        if (AwaitSet(all))
            sawAll.fetch_add(1);
    });
    EXPECT_EQ(sawAll.load(), 4u) << "each task waited for the other three";
}

TEST(ThreadLanes, ASecondCallerMeanwhileRunsItsBatchItself) {
    ThreadLanes pool(4);
    std::atomic<bool> secondDone{false};
    bool secondOnItsOwnThread = true;
    std::thread second;
    pool.RunAll(2, [&](unsigned i) {
        if (i != 0)
            return;
        second = std::thread([&] {
            const std::thread::id self = std::this_thread::get_id();
            pool.RunAll(3, [&](unsigned) {
                if (std::this_thread::get_id() != self)
                    secondOnItsOwnThread = false;
            });
            secondDone = true;
        });
        EXPECT_TRUE(AwaitSet(secondDone)) << "the second batch waited for the first";
    });
    second.join();
    EXPECT_TRUE(secondOnItsOwnThread);
}

TEST(ThreadLanes, AStarterThatFailsLeavesTheLanesItCouldStart) {
    unsigned started = 0;
    ThreadLanes pool(5, [&](std::function<void()> work) {
        if (started == 2)
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        ++started;
        return std::thread(std::move(work));
    });
    EXPECT_EQ(pool.Count(), 3u) << "the caller and the two helpers";
    std::atomic<unsigned> runs{0};
    pool.RunAll(9, [&](unsigned) { runs.fetch_add(1); });
    EXPECT_EQ(runs.load(), 9u);
}

} // namespace
} // namespace plat
