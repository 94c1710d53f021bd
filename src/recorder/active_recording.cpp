#include "recorder/active_recording.hpp"

#include "core/text.hpp"

namespace brivon::recorder {

ActiveRecording make_active_recording(const commands::StartRecordingArgs& args, std::filesystem::path clip_path) {
    ActiveRecording recording;
    recording.artwork_id = args.artwork_id;
    recording.title = cut_to_bytes(args.title, kTitleMaxBytes);
    recording.source = cut_to_bytes(args.source, kSourceMaxBytes);
    if (args.shot && !args.shot->empty() && args.shot->size() <= kShotMaxBytes) recording.shot = args.shot;
    recording.take = args.take;
    recording.started_at = args.started_at;
    recording.path = std::move(clip_path);
    return recording;
}

Json active_recording_json(const ActiveRecording& recording) {
    Json out = Json::object();
    out["artworkId"] = recording.artwork_id;
    out["title"] = recording.title;
    out["source"] = recording.source;
    out["shot"] = recording.shot ? Json(*recording.shot) : Json(nullptr);
    out["take"] = recording.take;
    out["startedAt"] = recording.started_at;
    out["pausedMs"] = recording.paused_ms;
    out["pausedAt"] = recording.paused_at ? Json(*recording.paused_at) : Json(nullptr);
    return out;
}

std::optional<std::filesystem::path> RecorderState::current_clip_path() {
    {
        auto guard = recording.lock();
        if (!guard) return std::nullopt;
        if (**guard) return (**guard)->path;
    }
    auto guard = stopping.lock();
    if (!guard || (*guard)->empty()) return std::nullopt;
    return (*guard)->front();
}

bool RecorderState::stop_in_progress() {
    auto guard = stopping.lock();
    return !guard || !(*guard)->empty();
}

StoppingMark::StoppingMark(RecorderState& state, std::filesystem::path clip) : state_(state), clip_(std::move(clip)) {
    if (auto guard = state_.stopping.lock()) (*guard)->push_back(clip_);
}

StoppingMark::~StoppingMark() {
    auto guard = state_.stopping.lock();
    if (!guard) return;
    auto& clips = **guard;
    if (const auto found = std::find(clips.begin(), clips.end(), clip_); found != clips.end()) clips.erase(found);
}

}  // namespace brivon::recorder
