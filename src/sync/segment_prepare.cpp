#include "sync/segment_prepare.hpp"

#include "core/text.hpp"
#include "lapse/texts.hpp"
#include "lapse/upload_copy.hpp"
#include "lapse/upload_record.hpp"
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

// The segment as its stop left it ready: the upload copy and both hashes
// from its record, when the record agrees with the clip's seal (the same
// digest and size, and the seal's signature holds) and with the files'
// sizes. Neither file is read: the clip's digest is the one the writer
// kept, and the copy is hashed as it is sent. Nothing when any of that is
// missing or does not hold; a record that did not hold is deleted then, so
// that it never stands beside a copy made another way.
std::optional<PreparedSegment> prepared_at_stop(const fs::path& clip, lapse::BuildLocks& builds) {
    // A stop's worker may still be making the copy: wait for it.
    const auto hold = builds.hold(library::upload_copy_path(clip));
    const auto kept = lapse::kept_upload_copy(clip, kMaxUploadBytes);
    const auto agrees = [&]() -> bool {
        if (!kept) return false;
        const auto seal_file = library::seal_path(clip);
        std::error_code error;
        if (!seal_file || !fs::is_regular_file(fs::symlink_status(*seal_file, error))) return false;
        const auto seal = seal::read_seal_file(*seal_file);
        const auto digest = seal::from_hex(kept->record.capture_hash);
        if (!seal || !digest || digest->size() != seal::openssl::Digest{}.size() ||
            seal->capture_hash != kept->record.capture_hash) {
            return false;
        }
        seal::openssl::Digest written{};
        std::copy(digest->begin(), digest->end(), written.begin());
        return seal::seal_verdict(*seal, kept->record.bytes, written) == seal::Integrity::Ok &&
               media::is_mp4_file(clip);
    };
    if (!agrees()) {
        lapse::remove_upload_record(clip);
        return std::nullopt;
    }
    PreparedSegment prepared;
    prepared.capture_hash = kept->record.capture_hash;
    prepared.upload_path = library::upload_copy_path(clip);
    prepared.upload_hash = kept->record.upload_hash;
    prepared.bytes = kept->record.upload_bytes;
    prepared.seconds = kept->seconds;
    prepared.sealed = true;
    if (const auto facts = library::read_take_facts(clip)) prepared.ai_use = library::passable_ai_use(*facts);
    return prepared;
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
    if (auto ready = prepared_at_stop(*clip, builds)) return std::move(*ready);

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
