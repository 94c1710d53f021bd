#include "watch/watch.hpp"

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/quit_signal.hpp"
#include "platform/linux/raw_input.hpp"
#include "watch/ai_use.hpp"

namespace brivon::watch {

namespace {

// The longest the thread waits before it checks whether its watch still
// runs.
constexpr std::chrono::milliseconds kLongestWait{1000};
// How often the pointer's position is asked while no event comes, so that
// a warp is seen before a hand-made motion hides it.
constexpr std::chrono::milliseconds kWarpPoll{200};
// While input streams in, reads are at least this far apart: one read costs
// a round trip to the server whether it finds one event or twenty, and 250
// positions a second trace any stroke a hand or a program draws.
constexpr std::chrono::milliseconds kReadGap{4};

using Clock = std::chrono::steady_clock;

bool still_serving(WatchState& state, std::uint64_t generation) {
    auto data = state.data().lock();
    return data && (*data)->generation == generation && (*data)->running;
}

void scan(WatchState& state, std::uint64_t generation) {
    if (auto found = scan_processes()) note_scan(state, generation, *found);
}

// Waits until the connection has something, the quit signal is raised or
// the time is up. Tells whether the thread should go on.
bool wait(int connection_fd, const platform::QuitSignal& quit, std::chrono::milliseconds timeout) {
    pollfd items[2] = {{quit.fd(), POLLIN, 0}, {connection_fd, POLLIN, 0}};
    const nfds_t count = connection_fd >= 0 ? 2 : 1;
    const int result = poll(items, count, static_cast<int>(timeout.count()));
    if (result < 0 && errno != EINTR) return false;
    if ((items[0].revents & POLLIN) != 0) return false;
    // A connection the server closed would wake the wait at once, forever.
    if (count == 2 && (items[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return false;
    return true;
}

void run_watch(WatchState& state, std::uint64_t generation, WatchOptions options,
               const std::shared_ptr<platform::QuitSignal>& quit) {
    scan(state, generation);
    Clock::time_point last_scan = Clock::now();

    auto input = platform::RawInput::open();
    const bool pointer = input && input->pointer_selected();
    const bool keys = input && input->keys_selected();
    if (!pointer && !keys) input.reset();
    {
        auto data = state.data().lock();
        if (data && (*data)->generation == generation) (*data)->input_watched = pointer && keys;
    }

    const auto sink = [&state, generation](const platform::InputEvent& event) { note_input(state, generation, event); };
    while (still_serving(state, generation)) {
        if (input && input->read(sink) > 0 && !wait(-1, *quit, kReadGap)) break;
        const Clock::time_point now = Clock::now();
        if (now - last_scan >= options.scan_interval) {
            scan(state, generation);
            last_scan = Clock::now();
        }
        auto timeout = input ? kWarpPoll : kLongestWait;
        const auto until_scan =
            std::chrono::duration_cast<std::chrono::milliseconds>(last_scan + options.scan_interval - Clock::now());
        timeout = std::clamp(until_scan, std::chrono::milliseconds(0), timeout);
        if (input && input->has_pending()) timeout = std::chrono::milliseconds(0);
        if (!wait(input ? input->connection_fd() : -1, *quit, timeout)) break;
    }
}

}  // namespace

void start_watch(WatchState& state, const WatchOptions& options) {
    std::uint64_t generation = 0;
    {
        auto data = state.data().lock();
        if (!data || (*data)->running) return;
        WatchData& d = **data;
        d.running = true;
        d.paused = false;
        generation = ++d.generation;
        d.input_watched = false;
        d.apps_seen.clear();
        d.input = InputCheck{};
        d.input_events_seen = 0;
        d.input_utility_present = false;
    }
    auto quit = std::make_shared<platform::QuitSignal>();
    std::thread thread;
    try {
        thread = std::thread([&state, generation, options, quit] {
            pthread_setname_np(pthread_self(), "brivon-ai-watch");
            try {
                run_watch(state, generation, options, quit);
            } catch (...) {
                // The watch ends; a lock it held is poisoned and the
                // recording ends without an aiUse value.
            }
        });
    } catch (...) {
        // No thread: nothing is scanned and input stays unwatched, which
        // the aiUse value says.
        return;
    }
    state.install_thread(std::move(thread), std::move(quit));
}

void set_watch_paused(WatchState& state, bool paused) {
    auto data = state.data().lock();
    if (!data) return;
    (*data)->paused = paused;
    reset_pointer_tracking((*data)->input);
}

std::optional<std::string> stop_watch(WatchState& state) {
    auto data = state.data().lock();
    if (!data) return std::nullopt;
    WatchData& d = **data;
    if (!d.running && d.generation == 0) return std::nullopt;
    d.running = false;
    // A stroke still in progress counts.
    close_stroke(d.input);
    AiUseFacts facts;
    facts.apps_seen = d.apps_seen;
    facts.injected_pointer_events = d.input.injected_pointer_events;
    facts.injected_key_events = d.input.injected_key_events;
    facts.straight_strokes = d.input.straight_strokes;
    facts.far_clicks = d.input.far_clicks;
    facts.input_watched = d.input_watched;
    return ai_use_value(facts);
}

void end_watch_thread(WatchState& state) { state.end_thread(); }

std::optional<std::string> finish_watch(WatchState& state) {
    auto value = stop_watch(state);
    end_watch_thread(state);
    return value;
}

std::optional<WatchData> read_watch(WatchState& state) {
    auto data = state.data().lock();
    if (!data) return std::nullopt;
    return **data;
}

void note_scan(WatchState& state, std::uint64_t generation, const ScanResult& scan) {
    auto data = state.data().lock();
    if (!data || (*data)->generation != generation || !(*data)->running || (*data)->paused) return;
    (*data)->apps_seen.insert(scan.apps.begin(), scan.apps.end());
    (*data)->input_utility_present = scan.input_utility;
}

void note_input(WatchState& state, std::uint64_t generation, const platform::InputEvent& event) {
    auto data = state.data().lock();
    if (!data || (*data)->generation != generation || !(*data)->running) return;
    ++(*data)->input_events_seen;
    if ((*data)->paused) return;
    record_input((*data)->input, event, (*data)->input_utility_present);
}

}  // namespace brivon::watch
