#pragma once
// The AI-use watch of one recording, as the recording's lifecycle drives it.
//
//   start_watch(state)              right after the capture has started
//   set_watch_paused(state, true)   at pause, and with false at resume
//   stop_watch(state)               at stop, after the capture has stopped:
//                                   the aiUse value, or nothing when the
//                                   state is poisoned or never started
//   end_watch_thread(state)         then: stops the thread and waits for it
//
// finish_watch does the last two in order. The value is kept only when
// ai_use_accepted (watch/ai_use.hpp) says so.
//
// The watch runs on its own thread "brivon-ai-watch". It scans the running
// processes for AI tools at start and every five seconds, and watches the
// person's mouse and keyboard (XInput 2 raw events) for injected input,
// perfectly straight strokes and far clicks. All of it goes into the
// WatchState; each call here takes its lock alone and briefly, so callers
// may hold their own locks (the recorder's) around them.

#include <chrono>
#include <optional>
#include <string>

#include "watch/process_scan.hpp"
#include "watch/watch_state.hpp"

namespace brivon::watch {

struct WatchOptions {
    // How often the running processes are scanned.
    std::chrono::milliseconds scan_interval{5000};
};

// Starts a new generation: clears what the last recording noticed and
// starts the watch thread. Does nothing while a watch runs or when the
// state is poisoned.
void start_watch(WatchState& state, const WatchOptions& options = {});

// Sets the paused flag. At every change the stroke in progress is closed
// (and checked) and the pointer's last position is forgotten.
void set_watch_paused(WatchState& state, bool paused);

// Ends the watch: running becomes false and the aiUse value is built from
// what was noticed, the open stroke included.
std::optional<std::string> stop_watch(WatchState& state);

// Raises the watch thread's quit signal and waits for the thread to end.
void end_watch_thread(WatchState& state);

// stop_watch, then end_watch_thread.
std::optional<std::string> finish_watch(WatchState& state);

// A copy of the state, or nothing when it is poisoned.
std::optional<WatchData> read_watch(WatchState& state);

// For the watch thread of one generation: merges one scan's findings, and
// counts one input event, unless the watch is stopped or paused or a newer
// generation has started (whose own thread sees the same processes and
// events).
void note_scan(WatchState& state, std::uint64_t generation, const ScanResult& scan);
void note_input(WatchState& state, std::uint64_t generation, const platform::InputEvent& event);

}  // namespace brivon::watch
