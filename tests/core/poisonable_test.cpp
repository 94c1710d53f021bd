#include "core/poisonable.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace brivon {
namespace {

TEST(Poisonable, GuardGivesTheDataAndReleasesTheLock) {
    Poisonable<std::vector<int>> shared;
    {
        auto guard = shared.lock();
        ASSERT_TRUE(guard);
        (*guard)->push_back(7);
    }
    auto again = shared.lock();
    ASSERT_TRUE(again);
    EXPECT_EQ((**again).size(), 1u);
    EXPECT_FALSE(shared.is_poisoned());
}

TEST(Poisonable, GuardReleasedDuringUnwindingPoisonsForGood) {
    Poisonable<int> shared;
    try {
        auto guard = shared.lock();
        ASSERT_TRUE(guard);
        **guard = 1;
        throw std::runtime_error("half way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(shared.is_poisoned());
    EXPECT_FALSE(shared.lock().has_value());
    EXPECT_FALSE(shared.lock().has_value()) << "a poisoned lock is never repaired";
}

TEST(Poisonable, GuardTakenWhileAnotherExceptionUnwindsStillPoisonsOnlyOnItsOwnUnwinding) {
    // A guard taken and released inside a destructor that runs during
    // unwinding ended normally: it must not poison.
    Poisonable<int> shared;
    struct Cleanup {
        Poisonable<int>& shared;
        ~Cleanup() {
            auto guard = shared.lock();
            if (guard) **guard = 2;
        }
    };
    try {
        Cleanup cleanup{shared};
        throw std::runtime_error("outer");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(shared.is_poisoned());
    auto guard = shared.lock();
    ASSERT_TRUE(guard);
    EXPECT_EQ(**guard, 2);
}

TEST(Poisonable, ExcludesOtherThreads) {
    Poisonable<long> counter;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                auto guard = counter.lock();
                ++**guard;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(**counter.lock(), 80000);
}

}  // namespace
}  // namespace brivon
