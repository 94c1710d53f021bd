#include "core/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>

namespace brivon {
namespace {

TEST(WorkerPool, BlockingTasksDoNotHoldUpLaterOnes) {
    // Four tasks that each wait for all four to have started: only possible
    // when the pool grows past its two resident workers.
    WorkerPool pool(2, 8);
    std::latch all_started(4);
    std::atomic<int> done{0};
    for (int i = 0; i < 4; ++i) {
        pool.submit([&] {
            all_started.arrive_and_wait();
            ++done;
        });
    }
    pool.wait_idle();
    EXPECT_EQ(done.load(), 4);
}

TEST(WorkerPool, ThrowingTaskLeavesThePoolWorking) {
    WorkerPool pool(1, 1);
    std::atomic<int> done{0};
    pool.submit([] { throw 42; });
    pool.submit([&] { ++done; });
    pool.wait_idle();
    EXPECT_EQ(done.load(), 1);
}

TEST(WorkerPool, DestructorWaitsForQueuedWork) {
    std::atomic<int> done{0};
    {
        WorkerPool pool(1, 1);
        for (int i = 0; i < 50; ++i) pool.submit([&] { ++done; });
    }
    EXPECT_EQ(done.load(), 50);
}

}  // namespace
}  // namespace brivon
