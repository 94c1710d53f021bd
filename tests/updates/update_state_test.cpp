#include "updates/update_state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace brivon::updates {
namespace {

TEST(UpdaterLock, RefusedDuringAnInstallAndFreeAfterItFails) {
    UpdateState state;
    **state.installing().lock() = true;
    auto during = state.lock_updater();
    ASSERT_FALSE(during);
    EXPECT_EQ(during.error().text, "Wait for the update to finish.");
    **state.installing().lock() = false;  // the install failed
    EXPECT_TRUE(state.lock_updater());
}

TEST(UpdaterLock, PoisonedLockAnswersBusy) {
    UpdateState state;
    try {
        auto guard = state.installing().lock();
        throw std::runtime_error("install crashed");
    } catch (const std::runtime_error&) {
    }
    auto refused = state.lock_updater();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "The updater is busy.");
}

TEST(UpdaterLock, TwoTakersAreServedOneAfterTheOther) {
    UpdateState state;
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    auto take = [&] {
        for (int i = 0; i < 50; ++i) {
            auto guard = state.lock_updater();
            ASSERT_TRUE(guard);
            const int now = ++inside;
            most = std::max(most.load(), now);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            --inside;
        }
    };
    std::thread a(take);
    std::thread b(take);
    a.join();
    b.join();
    EXPECT_EQ(most.load(), 1);
}

}  // namespace
}  // namespace brivon::updates
