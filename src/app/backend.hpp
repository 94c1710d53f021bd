#pragma once
// The backend as both executables host it: the process-wide states, the
// workers for background commands, and the dispatcher with every owner's
// handlers installed. Only the shell around it differs.

#include <filesystem>
#include <future>
#include <optional>

#include "capture/capture_slot.hpp"
#include "commands/dispatcher.hpp"
#include "core/event_sink.hpp"
#include "core/worker_pool.hpp"
#include "lapse/build_locks.hpp"
#include "lapse/export.hpp"
#include "recorder/active_recording.hpp"
#include "recorder/recorder.hpp"
#include "sync/address_rule.hpp"
#include "timestamps/authority.hpp"
#include "timestamps/stamper.hpp"
#include "updates/update_settings.hpp"
#include "updates/update_state.hpp"
#include "updates/updater.hpp"
#include "watch/watch_state.hpp"

namespace brivon {

class Backend {
public:
    // The updater works with settings, which the product takes from the
    // build and test programs from their test feed. Uploads go only to
    // upload_origin, the build's web application unless a test names its
    // own stand-in. Time-stamps come from the build's authority unless a
    // test names its own.
    explicit Backend(EventSink& events, updates::UpdaterSettings update_settings = updates::embedded_settings(),
                     const std::string& upload_origin = std::string(sync::configured_web_origin()),
                     timestamps::AuthoritySettings authority = timestamps::embedded_authority());
    ~Backend();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    commands::Dispatcher& dispatcher() { return dispatcher_; }
    WorkerPool& workers() { return workers_; }
    EventSink& events() { return events_; }
    updates::UpdateState& update_state() { return update_state_; }
    updates::Updater& updater() { return updater_; }
    capture::CaptureSlot& capture_slot() { return capture_slot_; }
    watch::WatchState& watch_state() { return watch_state_; }
    recorder::RecorderState& recorder_state() { return recorder_state_; }
    recorder::Recorder& recorder() { return recorder_; }
    timestamps::TimeStamper& time_stamper() { return time_stamper_; }
    // The time-lapse and upload-copy files being built, so that two
    // requests never write the same file at once.
    lapse::BuildLocks& lapse_builds() { return lapse_builds_; }
    // The export of a time-lapse to share, one at a time.
    lapse::ExportControl& exports() { return exports_; }
    // For the shell: exports ask where to save through choose.
    void route_export(lapse::SaveChooser choose);

    // The clip being recorded, which listing and the take commands leave
    // alone; nothing while no recording runs.
    std::optional<std::filesystem::path> current_clip_path() { return recorder_state_.current_clip_path(); }

    // Blocks until the recovery of interrupted clips, begun on a worker when
    // the backend was made, has ended; the commands that list, open, remove,
    // condense or upload clips wait for it, so they never see a clip while
    // it is being replaced.
    void wait_for_recovery() const { recovered_.wait(); }

private:
    // After a stop sealed a clip: its upload copy and the copy's hash are
    // made once, from the bytes just written, on a worker, so the stop's
    // answer never waits for them. The copy's path is held from here until
    // they are done, so a sync of the clip waits for them rather than doing
    // the work again.
    void make_upload_copy_later(const std::filesystem::path& clip, const media::WrittenDigest& written);

    // The clip being recorded, once recovery has ended.
    std::optional<std::filesystem::path> clip_after_recovery() {
        wait_for_recovery();
        return current_clip_path();
    }

    EventSink& events_;
    updates::UpdateState update_state_;
    capture::CaptureSlot capture_slot_;
    watch::WatchState watch_state_;
    recorder::RecorderState recorder_state_;
    recorder::Recorder recorder_;
    updates::Updater updater_;
    timestamps::TimeStamper time_stamper_;
    lapse::BuildLocks lapse_builds_;
    lapse::ExportControl exports_;
    WorkerPool workers_;
    WorkerPool transfers_;
    commands::Dispatcher dispatcher_;
    std::shared_future<void> recovered_;
};

}  // namespace brivon
