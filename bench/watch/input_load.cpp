// How much CPU the watch thread spends per raw pointer event.
//
// Starts a private X server, starts the watch, and sends XTEST pointer
// motion: first at 1000 events a second (a fast gaming mouse), then as fast
// as the server takes it. Prints, for each, the events the watch was
// handed, the watch thread's CPU time per event, and its share of one core.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "support/x_server.hpp"
#include "watch/watch.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The CPU time of the thread with this name, in nanoseconds.
std::uint64_t thread_cpu_ns(const std::string& name) {
    DIR* tasks = opendir("/proc/self/task");
    std::uint64_t ns = 0;
    while (const dirent* task = readdir(tasks)) {
        const std::string base = std::string("/proc/self/task/") + task->d_name;
        std::ifstream comm(base + "/comm");
        std::string line;
        if (!std::getline(comm, line) || line != name) continue;
        std::ifstream schedstat(base + "/schedstat");
        schedstat >> ns;
    }
    closedir(tasks);
    return ns;
}

std::uint64_t seen(brivon::watch::WatchState& state) {
    auto data = brivon::watch::read_watch(state);
    return data ? data->input_events_seen : 0;
}

void run(const char* label, brivon::watch::WatchState& state, Display* display, std::chrono::microseconds gap,
         int events) {
    const std::uint64_t seen_before = seen(state);
    const std::uint64_t cpu_before = thread_cpu_ns("brivon-ai-watch");
    const auto start = Clock::now();
    for (int i = 0; i < events; ++i) {
        XTestFakeRelativeMotionEvent(display, (i / 200) % 2 == 0 ? 1 : -1, 0, CurrentTime);
        if (gap.count() > 0) {
            XFlush(display);
            std::this_thread::sleep_until(start + gap * (i + 1));
        } else if (i % 100 == 99) {
            XSync(display, False);
        }
    }
    XSync(display, False);
    // Let the watch catch up.
    for (int i = 0; i < 500 && seen(state) - seen_before < static_cast<std::uint64_t>(events); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::uint64_t handed = seen(state) - seen_before;
    const double cpu_ns = static_cast<double>(thread_cpu_ns("brivon-ai-watch") - cpu_before);
    std::printf("%-22s events %6d  handed %6llu  %7.2f us CPU/event  %5.1f%% of a core over %.2f s\n", label, events,
                static_cast<unsigned long long>(handed), cpu_ns / 1000.0 / static_cast<double>(events),
                100.0 * cpu_ns / 1e9 / seconds, seconds);
}

}  // namespace

int main() {
    const auto& server = brivon::testing::shared_x_server();
    setenv("DISPLAY", server.display().c_str(), 1);
    brivon::watch::WatchState state;
    brivon::watch::start_watch(state);
    for (int i = 0; i < 500 && !brivon::watch::read_watch(state)->input_watched; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;

    const std::uint64_t idle_before = thread_cpu_ns("brivon-ai-watch");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::printf("%-22s %.1f us CPU a second\n", "idle", (thread_cpu_ns("brivon-ai-watch") - idle_before) / 3000.0);

    for (int round = 0; round < 3; ++round) {
        run("1000 events/s", state, display, std::chrono::microseconds(1000), 5000);
        run("as fast as possible", state, display, std::chrono::microseconds(0), 20000);
    }
    XCloseDisplay(display);
    brivon::watch::finish_watch(state);
    return 0;
}
