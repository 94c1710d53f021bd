#include "sync/segment_prepare.hpp"

#include "core/text.hpp"
#include "lapse/texts.hpp"
#include "lapse/upload_copy.hpp"
#include "library/folder_handles.hpp"
#include "library/layout.hpp"
#include "library/take_facts.hpp"
#include "media/clip_probe.hpp"
#include "seal/file_hash.hpp"
#include "seal/hex.hpp"
#include "seal/seal_record.hpp"
#include "seal/verification.hpp"
#include "sync/uploads.hpp"

namespace brivon::sync {

namespace fs = std::filesystem;

namespace {

std::uint64_t size_or_zero(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

// Deletes the clip's upload copy through its folder, opened anew without
// following links (the clip's path is canonical).
void remove_upload_copy(const fs::path& clip) {
    const auto folder = library::open_folder_without_links(clip.parent_path());
    library::unlink_in(folder.get(), library::upload_copy_path(clip).filename().native());
}

}  // namespace

Json PreparedSegment::to_json() const {
    Json out = Json::object();
    out["captureHash"] = capture_hash;
    out["uploadPath"] = path_text(upload_path.native());
    out["uploadHash"] = upload_hash;
    out["aiUse"] = ai_use ? Json(*ai_use) : Json(nullptr);
    out["seconds"] = seconds;
    out["bytes"] = bytes;
    out["sealed"] = sealed;
    return out;
}

Result<PreparedSegment> prepare_segment_file(std::string_view path_text, const library::CurrentClip& current_clip,
                                             lapse::BuildLocks& builds, EventSink& events) {
    const auto clip = library::resolve_take_path(path_text, kSegmentNotUploadedText, current_clip);
    if (!clip) return fail(clip.error());
    if (!media::probe_clip(*clip)) return fail(kNotFinishedSavingText);

    const std::uint64_t length = size_or_zero(*clip);
    emit_progress(events, Progress{"read", 0, length, length, 0});
    const auto clip_digest = seal::hash_file_with_progress(*clip, "read", events);
    if (!clip_digest) return fail(kSegmentNotUploadedText);

    // A clip without a seal goes on, as one; a seal that does not vouch for
    // the bytes just read stops it.
    bool sealed = false;
    if (const auto seal_file = library::seal_path(*clip)) {
        std::error_code error;
        if (fs::is_regular_file(fs::symlink_status(*seal_file, error))) {
            const auto seal = seal::read_seal_file(*seal_file);
            if (!seal) return fail(seal::kRecordingChangedText);
            switch (seal::seal_verdict(*seal, clip_digest->bytes, clip_digest->digest)) {
                case seal::Integrity::Changed:
                    return fail(seal::kRecordingChangedText);
                case seal::Integrity::Unconfirmed:
                    return fail(seal::kRecordingUnconfirmedText);
                case seal::Integrity::Ok:
                    sealed = true;
                    break;
            }
        }
    }
    if (clip_digest->bytes == 0 || !media::is_mp4_file(*clip)) return fail(kSegmentNotUploadedText);

    PreparedSegment prepared;
    prepared.capture_hash = seal::to_hex(clip_digest->digest);
    prepared.sealed = sealed;
    media::LapseProgress progress{&events, 0};
    const auto seconds = lapse::build_upload_copy(builds, *clip, progress);
    if (!seconds) return fail(seconds.error());
    prepared.seconds = std::max<std::uint64_t>(*seconds, 1);
    prepared.upload_path = library::upload_copy_path(*clip);

    const std::uint64_t copy_length = size_or_zero(prepared.upload_path);
    emit_progress(events, Progress{"read", 0, copy_length, copy_length, 0});
    const auto copy_digest = seal::hash_file_with_progress(prepared.upload_path, "read", events);
    if (!copy_digest) return fail(kSegmentNotUploadedText);
    prepared.upload_hash = seal::to_hex(copy_digest->digest);
    prepared.bytes = copy_digest->bytes;
    if (prepared.bytes > kMaxUploadBytes) {
        remove_upload_copy(*clip);
        return fail(lapse::kUploadCopyTooLargeText);
    }
    if (prepared.bytes == 0 || !media::is_mp4_file(prepared.upload_path)) {
        remove_upload_copy(*clip);
        return fail(kSegmentNotUploadedText);
    }
    if (const auto facts = library::read_take_facts(*clip)) prepared.ai_use = library::passable_ai_use(*facts);
    return prepared;
}

}  // namespace brivon::sync
