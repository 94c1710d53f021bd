// The quit and restart paths with a real updater state: the lock is honoured,
// the capture stop runs on a helper thread before the loop is asked to end,
// and the lock stays held until the process would be gone.

#include "shell/exit_control.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace brivon::shell {
namespace {

using namespace std::chrono_literals;

struct Record {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> steps;
    std::thread::id stop_thread;
    std::optional<ExitKind> ended;

    void add(std::string step) {
        std::lock_guard lock(mutex);
        steps.push_back(std::move(step));
        changed.notify_all();
    }
    bool wait_for_end(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [this] { return ended.has_value(); });
    }
};

class ExitControlTest : public ::testing::Test {
protected:
    ExitControlTest() {
        control_ = std::make_unique<ExitControl>(
            updates_,
            [this] {
                record_.stop_thread = std::this_thread::get_id();
                record_.add("stop capture");
            },
            [this](ExitKind kind) {
                std::lock_guard lock(record_.mutex);
                record_.steps.push_back(kind == ExitKind::Quit ? "quit" : "restart");
                record_.ended = kind;
                record_.changed.notify_all();
            });
    }

    void set_installing(bool installing) {
        auto guard = updates_.installing().lock();
        ASSERT_TRUE(guard.has_value());
        **guard = installing;
    }

    updates::UpdateState updates_;
    Record record_;
    std::unique_ptr<ExitControl> control_;
};

TEST_F(ExitControlTest, QuitStopsTheCaptureOnAHelperThreadThenEndsTheLoop) {
    control_->quit();
    ASSERT_TRUE(record_.wait_for_end(10s));
    EXPECT_EQ(record_.steps, (std::vector<std::string>{"stop capture", "quit"}));
    EXPECT_NE(record_.stop_thread, std::this_thread::get_id());
}

TEST_F(ExitControlTest, QuitKeepsTheUpdaterLockUntilTheEnd) {
    control_->quit();
    ASSERT_TRUE(record_.wait_for_end(10s));
    // An install that starts now must wait: the lock is still held.
    auto taker = std::async(std::launch::async, [this] { return updates_.lock_updater().has_value(); });
    EXPECT_EQ(taker.wait_for(300ms), std::future_status::timeout);
    control_.reset();  // the process is gone: the lock goes with it
    EXPECT_TRUE(taker.get());
}

TEST_F(ExitControlTest, QuitDuringAnInstallDoesNothing) {
    set_installing(true);
    control_->quit();
    control_->quit();
    // Give a helper every chance to act wrongly.
    EXPECT_FALSE(record_.wait_for_end(500ms));
    EXPECT_TRUE(record_.steps.empty());
    // Once the install has failed, quitting works again.
    set_installing(false);
    control_->quit();
    ASSERT_TRUE(record_.wait_for_end(10s));
    EXPECT_EQ(record_.steps, (std::vector<std::string>{"stop capture", "quit"}));
}

// A quit (or an ending signal) during the install step is kept for its end:
// the installed program is in place, and the program ends instead of
// starting it, as it was asked to.
TEST_F(ExitControlTest, AQuitDuringTheInstallStepEndsTheProgramWhenTheInstallEnds) {
    set_installing(true);
    control_->quit();
    EXPECT_FALSE(record_.wait_for_end(300ms));
    std::thread install([this] { control_->restart_after_install(); });
    ASSERT_TRUE(record_.wait_for_end(10s));
    install.join();
    EXPECT_EQ(record_.steps, (std::vector<std::string>{"stop capture", "quit"}));
}

TEST_F(ExitControlTest, QuitWaitsForAStartThatHoldsTheLock) {
    auto holder = std::make_unique<std::promise<void>>();
    auto release = holder->get_future();
    std::promise<void> held;
    std::thread start([this, &held, release = std::move(release)]() mutable {
        auto guard = updates_.lock_updater();
        held.set_value();
        release.wait();
    });
    held.get_future().wait();
    control_->quit();  // returns at once: nothing waits on the caller's thread
    EXPECT_FALSE(record_.wait_for_end(300ms));
    holder->set_value();
    start.join();
    ASSERT_TRUE(record_.wait_for_end(10s));
    EXPECT_EQ(*record_.ended, ExitKind::Quit);
}

TEST_F(ExitControlTest, RestartIsRefusedWithTheUpdaterTextDuringAnInstall) {
    set_installing(true);
    const auto refused = control_->restart();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text, updates::kWaitForUpdateText);
    EXPECT_TRUE(record_.steps.empty());
}

TEST_F(ExitControlTest, RestartIsRefusedWhenTheLockIsPoisoned) {
    try {
        auto guard = updates_.installing().lock();
        throw 1;
    } catch (int) {
    }
    const auto refused = control_->restart();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text, updates::kUpdaterBusyText);
}

TEST_F(ExitControlTest, RestartStopsTheCaptureAndEndsTheLoopForARestart) {
    ASSERT_TRUE(control_->restart().has_value());
    ASSERT_TRUE(record_.wait_for_end(10s));
    EXPECT_EQ(record_.steps, (std::vector<std::string>{"stop capture", "restart"}));
}

TEST_F(ExitControlTest, AQuitUnderWayIgnoresFurtherRequests) {
    control_->quit();
    control_->quit();
    ASSERT_TRUE(record_.wait_for_end(10s));
    control_->quit();
    std::this_thread::sleep_for(100ms);
    std::lock_guard lock(record_.mutex);
    EXPECT_EQ(record_.steps, (std::vector<std::string>{"stop capture", "quit"}));
}

}  // namespace
}  // namespace brivon::shell
