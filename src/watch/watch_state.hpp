#pragma once
// The state of the AI-use watch that runs beside a recording: the running
// and paused flags, the AI tools noticed, the input check's counters and
// the watch thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "core/poisonable.hpp"
#include "watch/input_check.hpp"

namespace brivon::platform {
class QuitSignal;
}

namespace brivon::watch {

struct WatchData {
    // A recording's watch is active.
    bool running = false;
    // The recording is paused: nothing is counted or noted.
    bool paused = false;
    // Both the pointer and the key events are watched for this generation.
    bool input_watched = false;
    // The latest process scan saw a pen-tablet driver or mouse utility.
    bool input_utility_present = false;
    // Increased by every start; a watch thread serves one generation.
    std::uint64_t generation = 0;
    // Identifiers of the AI tools noticed during this recording.
    std::set<std::string> apps_seen;
    InputCheck input;
    // Input events handed to the watch while it ran, paused or not, counted
    // or not; it tells that the watch thread has caught up.
    std::uint64_t input_events_seen = 0;
};

class WatchState {
public:
    WatchState();
    // Ends the watch thread, if one runs.
    ~WatchState();
    WatchState(const WatchState&) = delete;
    WatchState& operator=(const WatchState&) = delete;

    Poisonable<WatchData>& data() { return data_; }

    // The join slot. install_thread puts a new watch thread in it and ends
    // the one it replaces; end_thread raises the thread's quit signal and
    // waits for it. Both take the slot's own lock, never the data's.
    void install_thread(std::thread thread, std::shared_ptr<platform::QuitSignal> quit);
    void end_thread();

private:
    Poisonable<WatchData> data_;
    std::mutex slot_mutex_;
    std::thread thread_;
    std::shared_ptr<platform::QuitSignal> quit_;
};

}  // namespace brivon::watch
