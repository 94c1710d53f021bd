#pragma once
// The one recording that may be in progress, as the backend keeps it.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "capture/schedule.hpp"
#include "commands/command_specs.hpp"
#include "core/json.hpp"
#include "core/poisonable.hpp"

namespace brivon::recorder {

inline constexpr std::size_t kTitleMaxBytes = 200;
inline constexpr std::size_t kSourceMaxBytes = 300;
inline constexpr std::size_t kShotMaxBytes = 1'500'000;
inline constexpr std::int64_t kPausedMsMax = 6'000'000'000;
inline constexpr std::uint64_t kSecondsMax = 6'000'000;

struct ActiveRecording {
    std::string artwork_id;
    std::string title;                // at most 200 bytes, cut at a character boundary
    std::string source;               // at most 300 bytes, likewise
    std::optional<std::string> shot;  // kept only when 1 to 1,500,000 bytes
    std::uint32_t take = 0;
    std::int64_t started_at = 0;
    std::int64_t paused_ms = 0;  // within 0 to 6,000,000,000
    std::optional<std::int64_t> paused_at;
    std::filesystem::path path;  // the clip being written
    // The recorded window's application, as the window list names it (never
    // its title), for the clip's signed statement; nothing when unknown.
    std::optional<std::string> application;
};

// The record a start stores, with every limit applied.
ActiveRecording make_active_recording(const commands::StartRecordingArgs& args, std::filesystem::path clip_path);

// What current_recording answers; the clip path is not part of it.
Json active_recording_json(const ActiveRecording& recording);

inline std::int64_t clamp_paused_ms(std::int64_t paused_ms) {
    return std::clamp<std::int64_t>(paused_ms, 0, kPausedMsMax);
}

// The recorder's process-wide data besides the capture slot and the watch.
struct RecorderState {
    Poisonable<std::optional<ActiveRecording>> recording;
    // The quality the last start asked for; read by the capture when it
    // starts.
    std::atomic<capture::Quality> quality{capture::Quality::Normal};
    // Clips a stop is still completing. The record goes once the capture has
    // ended, but the facts and the seal come after that: until they are
    // written the clip counts as still recording, so that nothing removes or
    // sends it half done. One entry per running stop.
    Poisonable<std::vector<std::filesystem::path>> stopping;

    // The clip being recorded or still being stopped, or nothing (also when
    // the state is poisoned).
    std::optional<std::filesystem::path> current_clip_path();

    // Whether a stop is still completing its clip (true when poisoned). A
    // start waits for it: the take commands guard one clip at a time.
    bool stop_in_progress();
};

// Marks a clip as being stopped for as long as it lives.
class StoppingMark {
public:
    StoppingMark(RecorderState& state, std::filesystem::path clip);
    ~StoppingMark();
    StoppingMark(const StoppingMark&) = delete;
    StoppingMark& operator=(const StoppingMark&) = delete;

private:
    RecorderState& state_;
    std::filesystem::path clip_;
};

}  // namespace brivon::recorder
