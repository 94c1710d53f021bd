// The watch's life without a display: generations, pause, stop and the
// process scan on the watch thread.

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "fake_tools.hpp"
#include "support/temp_dir.hpp"
#include "watch/watch.hpp"
#include "watch_test_support.hpp"

namespace brivon::watch {
namespace {

using testing::TempDir;
using testing::wait_for_watch;
using testing::without_apps;

class WatchLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        // No X server answers here: input cannot be watched.
        setenv("DISPLAY", ":65000", 1);
    }
};

bool has_thread_named(const std::string& name) {
    DIR* tasks = opendir("/proc/self/task");
    bool found = false;
    while (const dirent* task = readdir(tasks)) {
        std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
        std::string line;
        if (std::getline(comm, line) && line == name) found = true;
    }
    closedir(tasks);
    return found;
}

TEST_F(WatchLifecycle, WithoutADisplayInputIsUnchecked) {
    WatchState state;
    start_watch(state);
    bool named = false;
    for (int i = 0; i < 500 && !named; ++i) {
        named = has_thread_named("brivon-ai-watch");
        if (!named) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(named);
    const auto value = finish_watch(state);
    ASSERT_TRUE(value);
    EXPECT_EQ(without_apps(*value), "input:unchecked");
    EXPECT_FALSE(has_thread_named("brivon-ai-watch"));
}

TEST_F(WatchLifecycle, NeverStartedGivesNoValue) {
    WatchState state;
    EXPECT_FALSE(stop_watch(state));
    end_watch_thread(state);
}

TEST_F(WatchLifecycle, StartWhileRunningKeepsTheGeneration) {
    WatchState state;
    start_watch(state);
    start_watch(state);
    auto data = read_watch(state);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->generation, 1u);
    finish_watch(state);
    start_watch(state);
    EXPECT_EQ(read_watch(state)->generation, 2u);
    // Stopping twice gives the value twice; the second stop finds it stopped.
    EXPECT_TRUE(stop_watch(state));
    EXPECT_TRUE(stop_watch(state));
    end_watch_thread(state);
}

TEST_F(WatchLifecycle, NewGenerationForgetsTheLastRecording) {
    WatchState state;
    start_watch(state);
    {
        auto data = state.data().lock();
        (*data)->apps_seen.insert("codex");
        (*data)->input.far_clicks = 3;
        (*data)->input.stroke_points.push_back({1, 1});
    }
    EXPECT_EQ(without_apps(*finish_watch(state)), "input:unchecked,path:teleport");
    start_watch(state);
    const auto data = read_watch(state);
    EXPECT_FALSE(data->apps_seen.contains("codex"));
    EXPECT_EQ(data->input.far_clicks, 0u);
    EXPECT_TRUE(data->input.stroke_points.empty());
    finish_watch(state);
}

TEST_F(WatchLifecycle, ToolsAreNotedOnlyWhileNotPaused) {
    TempDir dir;
    WatchState state;
    start_watch(state, WatchOptions{std::chrono::milliseconds(100)});
    set_watch_paused(state, true);
    {
        // Runs only while the recording is paused.
        auto tool = testing::run_named_sleep(dir.path() / "openclaw");
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
    set_watch_paused(state, false);
    // Started during the recording: the next scan notes it.
    auto comet = testing::run_named_sleep(dir.path() / "Comet.exe");
    EXPECT_TRUE(wait_for_watch(state, [](const WatchData& d) { return d.apps_seen.contains("comet"); }));
    const auto value = finish_watch(state);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->find("app:openclaw"), std::string::npos) << *value;
    EXPECT_NE(value->find("app:comet"), std::string::npos) << *value;
}

TEST_F(WatchLifecycle, PoisonedStateStopsEverything) {
    WatchState state;
    start_watch(state);
    try {
        auto data = state.data().lock();
        throw std::runtime_error("a crash while holding the lock");
    } catch (const std::runtime_error&) {
    }
    // The thread notices at its next turn and ends by itself.
    end_watch_thread(state);
    EXPECT_FALSE(stop_watch(state));
    start_watch(state);
    EXPECT_FALSE(has_thread_named("brivon-ai-watch"));
    set_watch_paused(state, true);
    EXPECT_FALSE(read_watch(state));
}

}  // namespace
}  // namespace brivon::watch
