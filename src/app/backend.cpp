#include "app/backend.hpp"

#include "capture/commands.hpp"
#include "lapse/commands.hpp"
#include "lapse/upload_copy.hpp"
#include "library/commands.hpp"
#include "library/layout.hpp"
#include "recorder/commands.hpp"
#include "recorder/recovery.hpp"
#include "seal/commands.hpp"
#include "sync/commands.hpp"
#include "timestamps/commands.hpp"
#include "updates/commands.hpp"
#include "updates/install.hpp"
#include "watch/commands.hpp"

namespace brivon {

Backend::Backend(EventSink& events, updates::UpdaterSettings update_settings, const std::string& upload_origin,
                 timestamps::AuthoritySettings authority)
    : events_(events),
      recorder_(recorder_state_, capture_slot_, watch_state_, update_state_, events_),
      updater_(update_state_, recorder_state_, events_, std::move(update_settings), updates::running_program()),
      time_stamper_(std::move(authority)),
      workers_(2, 32, "brivon-worker"),
      // Uploads wait on the network for as long as it takes; they never
      // take a worker that a stop or a listing needs.
      transfers_(0, 32, "brivon-transfer"),
      dispatcher_(workers_, transfers_) {
    capture::route_commands(dispatcher_, capture_slot_);
    recorder::route_commands(dispatcher_, recorder_);
    watch::route_commands(dispatcher_);
    seal::route_commands(dispatcher_);
    sync::route_commands(
        dispatcher_, events_, lapse_builds_, [this] { return clip_after_recovery(); }, upload_origin);
    library::route_commands(dispatcher_, [this] { return clip_after_recovery(); });
    lapse::route_commands(
        dispatcher_, lapse_builds_, events_, [this] { return clip_after_recovery(); }, exports_);
    updates::route_commands(dispatcher_, updater_);
    timestamps::route_commands(dispatcher_, time_stamper_);
    recorder_.set_sealed_hook([this](const std::filesystem::path& clip, const media::WrittenDigest& written,
                                     const std::optional<std::string>& statement) {
        time_stamper_.after_seal(clip, written.digest, statement);
        make_upload_copy_later(clip, written);
    });
    // This program has started: what an install left beside it can go.
    updates::remove_update_leftovers(updater_.program());

    // Clips left by a recording that was killed become takes again, off the
    // thread that made the backend.
    auto done = std::make_shared<std::promise<void>>();
    recovered_ = done->get_future().share();
    workers_.submit([this, done] {
        try {
            recorder::recover_interrupted_clips(current_clip_path());
        } catch (...) {
        }
        done->set_value();
    });
}

Backend::~Backend() {
    // Background commands hold references into the backend; let them finish.
    workers_.wait_idle();
    transfers_.wait_idle();
}

void Backend::make_upload_copy_later(const std::filesystem::path& clip, const media::WrittenDigest& written) {
    // The copy's path is held under the name a sync resolves the clip to.
    std::error_code error;
    const auto canonical = std::filesystem::canonical(clip, error);
    if (error) return;
    try {
        auto hold = std::make_shared<lapse::BuildLocks::Hold>(lapse_builds_.hold(library::upload_copy_path(canonical)));
        workers_.submit([hold = std::move(hold), canonical, written]() mutable {
            (void)lapse::make_upload_copy_after_stop(std::move(*hold), canonical, written);
            hold.reset();
        });
    } catch (const std::exception&) {
        // No worker now: the first sync of the clip makes its copy instead.
    }
}

void Backend::route_export(lapse::SaveChooser choose) {
    lapse::route_export(
        dispatcher_, lapse_builds_, events_, [this] { return clip_after_recovery(); }, exports_, std::move(choose));
}

}  // namespace brivon
