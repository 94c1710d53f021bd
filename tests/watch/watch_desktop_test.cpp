// The watch over real input: XInput 2 raw events from a private X server,
// with input injected by xdotool, the way a program would.

// gtest first: Xlib defines macros such as None that clash with its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <string>
#include <thread>
#include <vector>

#include "commands/dispatcher.hpp"
#include "fake_tools.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/x_server.hpp"
#include "watch/commands.hpp"
#include "watch/watch.hpp"
#include "watch_test_support.hpp"

namespace brivon::watch {
namespace {

using testing::TempDir;
using testing::wait_for_watch;
using testing::without_apps;

void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto done = testing::run(argv);
    ASSERT_EQ(done.exit_code, 0) << done.err;
}

// xdotool arguments for count relative moves of (dx, dy), delay_s apart.
std::vector<std::string> moves(int count, int dx, int dy, const char* delay_s = "0.02") {
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) {
        if (i > 0) args.insert(args.end(), {"sleep", delay_s});
        args.insert(args.end(), {"mousemove_relative", "--", std::to_string(dx), std::to_string(dy)});
    }
    return args;
}

class WatchDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::shared_x_server(); }

    void SetUp() override {
        // Every test starts with the pointer in the middle of the screen.
        xdotool({"mousemove", "960", "540"});
    }

    void TearDown() override { finish_watch(state_); }

    // Starts the watch and waits until its first scan is done and input is
    // watched.
    void start(const WatchOptions& options = {}) {
        start_watch(state_, options);
        ASSERT_TRUE(wait_for_watch(state_, [](const WatchData& d) { return d.input_watched; }));
    }

    // Waits until the watch thread has been handed count events in all.
    void wait_seen(std::uint64_t count) {
        EXPECT_TRUE(wait_for_watch(state_, [count](const WatchData& d) { return d.input_events_seen >= count; }))
            << "seen " << read_watch(state_)->input_events_seen << " of " << count;
    }

    WatchData data() { return *read_watch(state_); }

    std::string stop() {
        const auto value = finish_watch(state_);
        EXPECT_TRUE(value);
        return value ? without_apps(*value) : "";
    }

    WatchState state_;
};

TEST_F(WatchDesktop, NothingInjectedIsClear) {
    start();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(stop(), "clear");
}

TEST_F(WatchDesktop, TwoInjectedPointerEventsAreNotSynthetic) {
    start();
    xdotool({"click", "1"});  // a press and a release
    wait_seen(2);
    EXPECT_EQ(data().input.injected_pointer_events, 2u);
    EXPECT_EQ(stop(), "clear");
}

TEST_F(WatchDesktop, ThreeInjectedPointerEventsAreSynthetic) {
    start();
    xdotool({"click", "1", "mousedown", "1"});
    wait_seen(3);
    EXPECT_EQ(stop(), "input:synthetic");
    xdotool({"mouseup", "1"});
}

TEST_F(WatchDesktop, NineteenInjectedKeyEventsAreNotSynthetic) {
    start();
    xdotool({"key", "--delay", "0", "a", "b", "c", "d", "e", "f", "g", "h", "i", "keydown", "j"});
    wait_seen(19);
    EXPECT_EQ(data().input.injected_key_events, 19u);
    EXPECT_EQ(stop(), "clear");
    xdotool({"keyup", "j"});
}

TEST_F(WatchDesktop, TwentyInjectedKeyEventsAreSynthetic) {
    start();
    xdotool({"key", "--delay", "0", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
    wait_seen(20);
    EXPECT_EQ(stop(), "input:synthetic");
}

TEST_F(WatchDesktop, NothingIsCountedWhilePaused) {
    start();
    set_watch_paused(state_, true);
    xdotool({"click", "1", "click", "1", "click", "1"});
    xdotool({"key", "--delay", "0", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
    std::vector<std::string> drag = moves(25, 12, 0);
    xdotool(drag);
    wait_seen(6 + 20 + 25);
    set_watch_paused(state_, false);
    const WatchData paused = data();
    EXPECT_EQ(paused.input.injected_pointer_events, 0u);
    EXPECT_EQ(paused.input.injected_key_events, 0u);
    EXPECT_EQ(paused.input.straight_strokes, 0u);
    EXPECT_EQ(stop(), "clear");
}

TEST_F(WatchDesktop, StraightDragCountsAsAStraightStroke) {
    start();
    // 25 moves of 12 pixels: a 300-pixel drag along one line.
    xdotool(moves(25, 12, 0));
    wait_seen(25);
    const auto value = finish_watch(state_);  // closes the open stroke
    EXPECT_EQ(read_watch(state_)->input.straight_strokes, 1u);
    // Every move came from the XTEST device; none looked like a warp.
    EXPECT_EQ(read_watch(state_)->input.injected_pointer_events, 25u);
    EXPECT_EQ(without_apps(*value), "input:synthetic");
}

TEST_F(WatchDesktop, DragWithOnePointOffTheLineIsNotStraight) {
    start();
    // The off point is given time of its own, so that it is never only
    // passed through between two position checks.
    auto args = moves(12, 12, 0);
    auto bump = moves(2, 12, 1, "0.08");  // one pixel down, then
    bump[9] = "-1";                       // one pixel back up
    auto rest = moves(11, 12, 0);
    args.insert(args.end(), {"sleep", "0.08"});
    args.insert(args.end(), bump.begin(), bump.end());
    args.insert(args.end(), {"sleep", "0.02"});
    args.insert(args.end(), rest.begin(), rest.end());
    xdotool(args);
    wait_seen(25);
    finish_watch(state_);
    EXPECT_EQ(read_watch(state_)->input.straight_strokes, 0u);
}

TEST_F(WatchDesktop, ThreeStraightDragsArePathLinear) {
    start();
    for (int dx : {12, -12, 12}) {
        xdotool(moves(25, dx, 0));
        // More than 150 ms without a move ends the stroke.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    wait_seen(75);
    EXPECT_EQ(stop(), "input:synthetic,path:linear");
}

TEST_F(WatchDesktop, InputIsSeenWhileAnotherClientGrabsThePointer) {
    // Drawing programs grab the pointer for the length of a stroke.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1920, 1080, 0, 0, 0);
    XSelectInput(display, window, PointerMotionMask | ButtonPressMask | KeyPressMask);
    XMapWindow(display, window);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int grabbed = GrabNotViewable;
    for (int i = 0; i < 100 && grabbed != GrabSuccess; ++i) {
        grabbed = XGrabPointer(display, window, False, PointerMotionMask | ButtonPressMask, GrabModeAsync,
                               GrabModeAsync, 0, 0, CurrentTime);
        if (grabbed != GrabSuccess) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(grabbed, GrabSuccess);
    ASSERT_EQ(XGrabKeyboard(display, window, False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
    XSync(display, False);

    start();
    xdotool(moves(25, 12, 0));
    xdotool({"key", "--delay", "0", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
    wait_seen(45);
    finish_watch(state_);
    EXPECT_EQ(read_watch(state_)->input.injected_pointer_events, 25u);
    EXPECT_EQ(read_watch(state_)->input.injected_key_events, 20u);
    EXPECT_EQ(read_watch(state_)->input.straight_strokes, 1u);
    XCloseDisplay(display);
}

TEST_F(WatchDesktop, WarpsAreInjectedPointerEvents) {
    start();
    // Each warp is seen by the next position check, without any click.
    for (const char* x : {"100", "1500", "400"}) {
        xdotool({"mousemove", x, "300"});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_TRUE(wait_for_watch(state_, [](const WatchData& d) { return d.input.injected_pointer_events >= 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(data().input.injected_pointer_events, 3u) << "each warp counts once";
    EXPECT_EQ(data().input.far_clicks, 0u);
    EXPECT_EQ(stop(), "input:synthetic");
}

TEST_F(WatchDesktop, ClicksAfterWarpsAreFarClicks) {
    start();
    xdotool({"click", "1"});  // the pointer's position is known from here
    for (const char* x : {"100", "1500", "400"}) xdotool({"mousemove", x, "300", "click", "1"});
    wait_seen(2 + 3 * 2);
    EXPECT_TRUE(wait_for_watch(state_, [](const WatchData& d) { return d.input.far_clicks >= 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(data().input.injected_pointer_events, 4u * 2 + 3) << "four clicks and three warps";
    EXPECT_EQ(stop(), "input:synthetic,path:teleport");
}

TEST_F(WatchDesktop, InjectedInputIsNotCountedWhileATabletDriverRuns) {
    TempDir dir;
    auto driver = testing::run_named_sleep(dir.path() / "Wacom_Tablet.exe");
    start(WatchOptions{std::chrono::milliseconds(200)});
    ASSERT_TRUE(data().input_utility_present);
    xdotool({"click", "1", "click", "1", "click", "1"});
    xdotool({"key", "--delay", "0", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
    wait_seen(26);
    EXPECT_EQ(data().input.injected_pointer_events, 0u);
    EXPECT_EQ(data().input.injected_key_events, 0u);

    // Once the scans stop seeing it, injected input counts again.
    driver.reset();
    ASSERT_TRUE(wait_for_watch(state_, [](const WatchData& d) { return !d.input_utility_present; }));
    xdotool({"click", "1", "mousedown", "1"});
    wait_seen(29);
    EXPECT_EQ(stop(), "input:synthetic");
    xdotool({"mouseup", "1"});
}

TEST_F(WatchDesktop, AiToolAndInjectedInputTogether) {
    TempDir dir;
    auto tool = testing::run_named_sleep(dir.path() / "ChatGPT.EXE");
    start();
    xdotool({"key", "--delay", "0", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
    wait_seen(20);
    const auto value = finish_watch(state_);
    ASSERT_TRUE(value);
    EXPECT_NE(value->find("app:chatgpt,"), std::string::npos) << *value;
    EXPECT_EQ(without_apps(*value), "input:synthetic");
}

TEST(AccessCommandsDesktop, ScreenAccessIsGrantedWhereCaptureWorks) {
    testing::shared_x_server();
    WorkerPool pool;
    commands::Dispatcher dispatcher(pool);
    route_commands(dispatcher);
    bool opened = false;
    dispatcher.route<commands::NoArgs>(commands::kOpenScreenSettings,
                                       [&opened](const commands::NoArgs&, const commands::CallContext&) {
                                           opened = true;
                                           return commands::Reply(Json(nullptr));
                                       });
    for (const char* name : {"screen_access_granted", "request_screen_access"}) {
        std::optional<commands::Reply> reply;
        dispatcher.dispatch(name, Json::object(), commands::CallContext{},
                            [&reply](commands::Reply r) { reply = std::move(r); });
        EXPECT_EQ(reply, commands::Reply(Json(true))) << name;
    }
    EXPECT_FALSE(opened);
}

}  // namespace
}  // namespace brivon::watch
