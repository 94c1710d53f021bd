#include "recorder/recorder.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "capture/capture_thread.hpp"
#include "capture/schedule.hpp"
#include "core/clock.hpp"
#include "library/folder_handles.hpp"
#include "library/layout.hpp"
#include "library/names.hpp"
#include "library/take_facts.hpp"
#include "media/clip_probe.hpp"
#include "platform/linux/x11.hpp"
#include "platform/linux/x11_windows.hpp"
#include "recorder/recovery.hpp"
#include "seal/sealing.hpp"
#include "seal/statement.hpp"

namespace brivon::recorder {

namespace {

using namespace std::chrono_literals;
constexpr auto kStartWait = 8s;
constexpr auto kProgressSlice = 200ms;

std::uint64_t file_size_or_zero(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// Whether the window still exists among the top-level windows. A display
// that cannot be opened leaves the answer to the capture, which tells a
// missing permission from a missing window.
bool window_may_exist(std::uint32_t window_id) {
    auto display = x11::open_display();
    if (!display) return true;
    const x11::Atoms atoms(display.get());
    return x11::top_level_window_exists(display.get(), atoms, window_id);
}

// Whether the clip is in its folder, looked up through the folder itself.
bool clip_exists(const std::filesystem::path& clip) {
    const UniqueFd folder = library::open_folder_of_artwork_file(clip);
    struct stat info {};
    return folder && ::fstatat(folder.get(), clip.filename().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// Removes the record a failed start stored and the file it may have made.
// A capture that has not answered yet may still create the file: then the
// file goes once the capture has ended, on a thread of its own, so the
// command does not wait for it.
void undo_start(RecorderState& state, const std::filesystem::path& clip,
                std::optional<std::future<capture::CaptureOutcome>> late_capture) {
    if (auto guard = state.recording.lock()) (*guard)->reset();
    library::remove_artwork_file(clip);
    if (!late_capture) return;
    try {
        std::thread([clip, late = std::move(*late_capture)]() mutable {
            pthread_setname_np(pthread_self(), "brivon-cleanup");
            late.wait();
            library::remove_artwork_file(clip);
        }).detach();
    } catch (const std::system_error&) {
    }
}

}  // namespace

Failure start_failure_text(capture::CaptureStartError code) {
    switch (code) {
        case capture::CaptureStartError::Permission:
            return kScreenAccessText;
        case capture::CaptureStartError::WindowGone:
            return kWindowGoneText;
        case capture::CaptureStartError::Busy:
            return kAlreadyRecordingText;
        case capture::CaptureStartError::Failed:
        case capture::CaptureStartError::DiskFull:
        case capture::CaptureStartError::Changed:
            break;
    }
    return kCouldNotStartText;
}

bool is_lapse_clip(const std::filesystem::path& clip, std::uint64_t seconds) {
    // A clip kept in fragments (no room for its finished form) has no index
    // to probe; the demuxer reads its fragments.
    const auto probe = media::probe_clip(clip);
    if (!probe) return false;
    return media::is_lapse_duration(probe->duration_seconds, seconds);
}

Result<std::string> Recorder::start(const commands::StartRecordingArgs& args) {
    auto updater = updates_.lock_updater();
    if (!updater) return fail(updater.error());
    if (args.window_id == 0) return fail(kChooseWindowText);

    auto folder = library::artwork_folder(args.artwork_id);
    if (!folder) return fail(folder.error());
    const auto now_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(unix_ms_now(), 0));
    const std::filesystem::path clip = *folder / library::clip_file_name(now_ms);

    {
        auto guard = state_.recording.lock();
        if (!guard || **guard || state_.stop_in_progress()) return fail(kAlreadyRecordingText);
        **guard = make_active_recording(args, clip);
    }
    state_.quality.store(capture::quality_from_text(args.quality));

    auto failed = [&](capture::CaptureStartError code,
                      std::optional<std::future<capture::CaptureOutcome>> late = std::nullopt) {
        undo_start(state_, clip, std::move(late));
        return fail(start_failure_text(code));
    };

    if (!window_may_exist(args.window_id)) return failed(capture::CaptureStartError::WindowGone);

    {
        // The slot stays held until the capture has answered, so no other
        // start can slip in.
        auto slot = slot_.lock();
        if (!slot || **slot) return failed(capture::CaptureStartError::Busy);

        capture::CaptureStart start;
        auto started = start.started.get_future();
        auto completion = std::make_shared<capture::CompletionReceiver>();
        completion->answer = start.completed.get_future();
        start.clip_path = clip;
        start.pause = std::make_shared<std::atomic<bool>>(false);
        start.stop = std::make_shared<std::atomic<bool>>(false);
        start.preview = std::make_shared<Poisonable<capture::PreviewCell>>();
        start.window = args.window_id;
        start.show_cursor = args.shows_cursor;
        start.quality = state_.quality.load();
        start.on_disk_full = [this, clip] { report_disk_full(clip); };
        start.on_window_gone = [this, clip](std::int64_t ended_at) { report_window_gone(clip, ended_at); };
        capture::CaptureHandle handle{start.pause, start.stop, start.preview, completion, start.wake, start.written};
        if (!capture::spawn_capture_thread(std::move(start))) return failed(capture::CaptureStartError::Failed);

        if (started.wait_for(kStartWait) != std::future_status::ready) {
            handle.stop->store(true);
            handle.wake->notify();
            return failed(capture::CaptureStartError::Failed, std::move(completion->answer));
        }
        capture::CaptureOutcome outcome;
        try {
            outcome = started.get();
        } catch (const std::future_error&) {
            return failed(capture::CaptureStartError::Failed, std::move(completion->answer));
        }
        if (outcome) return failed(*outcome);
        **slot = std::move(handle);
    }
    watch::start_watch(watch_);
    // Looked up once the capture runs: the clip's statement names the
    // program whose window it shows.
    auto application = capture::window_application(args.window_id);
    if (auto guard = state_.recording.lock(); guard && **guard && (**guard)->path == clip) {
        (**guard)->application = std::move(application);
    }
    return clip.string();
}

Json Recorder::current() {
    auto guard = state_.recording.lock();
    if (!guard || !**guard) return nullptr;
    return active_recording_json(***guard);
}

Result<void> Recorder::set_paused(const commands::SetRecordingPausedArgs& args) {
    {
        auto guard = state_.recording.lock();
        if (!guard) return fail(kCouldNotChangeText);
        if (!**guard) return fail(kNoRecordingText);
    }
    {
        auto slot = slot_.lock();
        if (!slot || !**slot) return fail(kCouldNotChangeText);
        (**slot)->pause->store(args.paused);
        if ((**slot)->wake) (**slot)->wake->notify();
    }
    watch::set_watch_paused(watch_, args.paused);
    auto guard = state_.recording.lock();
    if (!guard) return fail(kCouldNotChangeText);
    if (!**guard) return fail(kNoRecordingText);
    (**guard)->paused_ms = clamp_paused_ms(args.paused_ms);
    (**guard)->paused_at = args.paused ? args.paused_at : std::nullopt;
    return {};
}

Result<FinishedRecording> Recorder::finish(std::optional<std::uint64_t> stop_seconds) {
    std::filesystem::path clip;
    {
        auto guard = state_.recording.lock();
        if (!guard) return fail(kCouldNotStopText);
        if (!**guard) return fail(kNoRecordingText);
        clip = (**guard)->path;
    }
    const capture::CaptureEnd end = capture::stop_capture_with_record(slot_);
    std::optional<std::string> ai_use = watch::finish_watch(watch_);
    if (ai_use && !library::is_passable_ai_use(*ai_use)) ai_use.reset();
    if (end.outcome && stop_seconds) {
        // What this process knows stays with the clip, which the recovery
        // below (or at the next start) keeps; a clip that is gone leaves no
        // facts behind.
        if (clip_exists(clip)) {
            library::TakeFacts facts;
            facts.seconds = *stop_seconds;
            facts.ai_use = ai_use;
            facts.recovered = true;
            library::write_take_facts(clip, facts);
        } else {
            library::remove_artwork_file(library::take_facts_path(clip));
        }
    }
    // Whatever the capture could write stays a take where it can: its whole
    // frames become an ordinary clip now, or at the next start when there
    // is no room for that now. A clip that never got a frame is gone.
    if (end.outcome) (void)recover_clip(clip);

    auto guard = state_.recording.lock();
    if (end.outcome) {
        if (guard) (*guard)->reset();
        switch (*end.outcome) {
            case capture::CaptureStartError::DiskFull:
                return fail(kDiskFullText);
            case capture::CaptureStartError::Changed:
                return fail(kChangedWhileRecordingText);
            default:
                return fail(kNotFinalizedText);
        }
    }
    if (!guard) return fail(kCouldNotStopText);
    (*guard)->reset();
    return FinishedRecording{clip, std::move(ai_use), end.written};
}

void Recorder::emit_save_progress(const std::filesystem::path& clip) {
    emit_progress(events_, Progress{"save", 0, 0, file_size_or_zero(clip), 0});
}

namespace {

Json recorder_error(const std::filesystem::path& clip, const Failure& failure, std::optional<std::int64_t> ended_at) {
    Json payload = Json::object();
    payload["path"] = clip.string();
    payload["error"] = failure.text;
    payload["code"] = failure.code;
    payload["endedAt"] = ended_at ? Json(*ended_at) : Json(nullptr);
    return payload;
}

}  // namespace

void Recorder::report_disk_full(const std::filesystem::path& clip) {
    events_.broadcast(kRecorderErrorEvent, recorder_error(clip, kDiskFullText, std::nullopt));
}

void Recorder::report_window_gone(const std::filesystem::path& clip, std::int64_t ended_at) {
    events_.broadcast(kRecorderErrorEvent, recorder_error(clip, kWindowClosedText, ended_at));
}

Result<std::string> Recorder::stop(std::uint64_t seconds) {
    std::lock_guard serial(stop_mutex_);
    return stop_serialized(seconds);
}

std::optional<Result<std::string>> Recorder::stop_for_exit() {
    std::lock_guard serial(stop_mutex_);
    std::uint64_t seconds = 0;
    {
        auto guard = state_.recording.lock();
        if (!guard || !**guard) return std::nullopt;
        seconds = exit_seconds(***guard, unix_ms_now());
    }
    return stop_serialized(seconds);
}

Result<std::string> Recorder::stop_serialized(std::uint64_t seconds) {
    seconds = std::min(seconds, kSecondsMax);
    const std::int64_t stopped_at = unix_ms_now();
    std::filesystem::path clip;
    std::optional<std::string> application;
    {
        auto guard = state_.recording.lock();
        if (!guard) return fail(kCouldNotStopText);
        if (!**guard) return fail(kNoRecordingText);
        clip = (**guard)->path;
        application = (**guard)->application;
    }
    // Taken before the record can go, kept until the seal is written.
    const StoppingMark stopping(state_, clip);
    emit_save_progress(clip);

    // Until the seal is written the facts say that no stop sealed the clip,
    // so a kill from here on leaves a take that readers can tell apart.
    library::TakeFacts facts;
    facts.seconds = seconds;
    facts.recovered = true;
    library::write_take_facts(clip, facts);

    // The clip is completed on a thread of its own so that this worker can
    // report progress while the encoder finishes the file.
    std::promise<Result<FinishedRecording>> finished;
    auto result = finished.get_future();
    try {
        std::thread([this, seconds, finished = std::move(finished)]() mutable {
            pthread_setname_np(pthread_self(), "brivon-finish");
            // Should finishing throw, the promise goes unanswered and the
            // waiting worker reports the stop as failed.
            try {
                finished.set_value(finish(seconds));
            } catch (...) {
            }
        }).detach();
    } catch (const std::system_error&) {
        return fail(kCouldNotStopText);
    }
    while (result.wait_for(kProgressSlice) != std::future_status::ready) emit_save_progress(clip);
    Result<FinishedRecording> outcome = fail(kCouldNotStopText);
    try {
        outcome = result.get();
    } catch (const std::future_error&) {
        return fail(kCouldNotStopText);
    }
    if (!outcome) return fail(outcome.error());

    facts.ai_use = outcome->ai_use;
    facts.timelapse = is_lapse_clip(clip, seconds);
    library::write_take_facts(clip, facts);

    // The seal covers the bytes the program wrote, as the writer kept them.
    const auto& written = outcome->written;
    const bool sealed =
        written && seal::write_seal_of_written(clip, written->digest, written->bytes, seconds, events_).has_value();
    if (sealed) {
        // The signed statement of the facts; a clip without one still has
        // its seal, which is what the stop promises.
        const auto statement =
            seal::write_statement(clip, written->digest, written->bytes,
                                  seal::StopFacts{seconds, facts.ai_use, std::move(application), stopped_at});
        if (sealed_hook_) sealed_hook_(clip, *written, statement ? std::optional(*statement) : std::nullopt);
    }
    // The stop is over either way: the facts now say so.
    facts.recovered = false;
    library::write_take_facts(clip, facts);
    if (!sealed) return fail(kCouldNotSealText);
    return clip.string();
}

Result<void> Recorder::discard() {
    std::lock_guard serial(stop_mutex_);
    auto finished = finish();
    if (!finished) return fail(finished.error());
    library::remove_artwork_file(finished->clip);
    return {};
}

}  // namespace brivon::recorder
