#include "sync/uploads.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "library/folder_handles.hpp"
#include "library/layout.hpp"
#include "library/names.hpp"
#include "library/takes.hpp"
#include "media/clip_probe.hpp"
#include "seal/hex.hpp"
#include "sync/address_rule.hpp"

namespace brivon::sync {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxManifestBytes = 8192;
constexpr std::size_t kMaxSignatureBytes = 200;
constexpr std::size_t kMaxTakes = 500;
constexpr std::int64_t kMaxMinutes = 100'000;

// "<digits>.mp4" or "upload-<digits>.mp4", 1 to 16 digits.
bool segment_file_name(std::string_view name) {
    if (library::is_clip_name_for_paths(name)) return true;
    constexpr std::string_view prefix = "upload-";
    return name.starts_with(prefix) && library::is_clip_name_for_paths(name.substr(prefix.size()));
}

// The file's length, when it is a regular file of 1 to 80 MiB with "ftyp"
// where an MPEG-4 file has it.
std::optional<std::uint64_t> sendable_length(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return std::nullopt;
    const auto length = fs::file_size(file, error);
    if (error || length == 0 || length > kMaxUploadBytes) return std::nullopt;
    if (!media::is_mp4_file(file)) return std::nullopt;
    return length;
}

}  // namespace

bool reply_confirms(std::string_view reply, std::optional<std::string_view> segment_id) {
    const Json parsed = parse_outside_json(reply, 8);
    if (!parsed.is_object()) return false;
    const Json* data = json_member(parsed, "data");
    if (data == nullptr || !data->is_object()) return false;
    if (!segment_id) return true;
    const Json* named = json_member(*data, "segmentId");
    return named != nullptr && named->is_string() && named->get_ref<const std::string&>() == *segment_id;
}

namespace {

// What the upload checks a manifest for: the segment it names, and the
// SHA-256 it gives the file, if it gives one.
struct ManifestFacts {
    std::string segment;
    std::optional<std::array<std::uint8_t, 32>> upload_hash;
};

// Nothing when the manifest is not a flat object naming a segment, or it
// has an "uploadHash" that is not 64 lower-case hexadecimal digits.
std::optional<ManifestFacts> manifest_facts(std::string_view manifest) {
    const Json parsed = parse_outside_json(manifest, 1);
    if (!parsed.is_object()) return std::nullopt;
    const Json* segment = json_member(parsed, "segmentId");
    if (segment == nullptr || !segment->is_string()) return std::nullopt;
    ManifestFacts facts{segment->get<std::string>(), std::nullopt};
    if (const Json* hash = json_member(parsed, "uploadHash")) {
        if (!hash->is_string()) return std::nullopt;
        const auto& text = hash->get_ref<const std::string&>();
        const bool lower = std::none_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'F'; });
        const auto bytes = seal::from_hex(text);
        if (!lower || !bytes || bytes->size() != 32) return std::nullopt;
        facts.upload_hash.emplace();
        std::copy(bytes->begin(), bytes->end(), facts.upload_hash->begin());
    }
    return facts;
}

}  // namespace

bool token_acceptable(std::string_view token) {
    return token.size() >= 20 && token.size() <= 16'000 && token.find_first_of("\r\n") == std::string_view::npos;
}

Result<void> upload_segment(const commands::UploadSegmentArgs& args, EventSink& events, const UploadLimits& limits,
                            std::string_view web_origin) {
    if (!token_acceptable(args.token)) return fail(kSignInRequiredText);
    if (args.manifest.size() > kMaxManifestBytes || args.signature.size() > kMaxSignatureBytes ||
        args.manifest.find('\n') != std::string::npos || args.signature.find('\n') != std::string::npos) {
        return fail(kSegmentFailedText);
    }
    const auto file = library::resolve_artwork_file(args.path, segment_file_name);
    if (!file) return fail(kSegmentFailedText);
    if (!upload_address_allowed(args.url, file->artwork_id, UploadKind::Segment, web_origin)) {
        return fail(kSegmentFailedText);
    }
    // The web application's reply names the segment it took; without a
    // segment in the manifest nothing could confirm the upload.
    const auto manifest = manifest_facts(args.manifest);
    if (!manifest) return fail(kSegmentFailedText);
    const std::string& segment = manifest->segment;
    // The file is read through its folder, opened anew without following
    // links: a folder swapped for a link since the path was checked cannot
    // make us send a file from elsewhere.
    const auto folder = library::open_folder_without_links(file->path.parent_path());
    if (!folder) return fail(kSegmentFailedText);
    const auto through = library::path_through(folder.get(), file->path.filename().native());
    if (!sendable_length(through)) return fail(kSegmentFailedText);

    UploadRequest request;
    request.url = args.url;
    request.token = args.token;
    request.file = through;
    request.fields = {{"manifest", args.manifest}, {"signature", args.signature}};
    request.offline_text = kSegmentOfflineText;
    request.failure_text = kSegmentFailedText;
    request.confirms = [&segment](std::string_view reply) { return reply_confirms(reply, segment); };
    // The signed upload hash is checked here as the file goes out, before
    // the web application could refuse it: a copy changed since it was
    // hashed (at the stop that made it, or when the sync prepared it) fails
    // the upload and is never sent whole.
    request.sha256 = manifest->upload_hash;
    return run_upload(request, up_progress_events(events), limits);
}

std::string process_takes_text(const std::vector<commands::ProcessTake>& takes) {
    Json list = Json::array();
    for (const auto& take : takes) {
        Json item = Json::object();
        item["name"] = take.name;
        item["recordedAt"] = take.recorded_at;
        item["seconds"] = take.seconds;
        list.push_back(std::move(item));
    }
    return to_compact_text(list);
}

Result<void> upload_process(const commands::UploadProcessArgs& args, EventSink& events, const UploadLimits& limits,
                            std::string_view web_origin) {
    if (!token_acceptable(args.token)) return fail(kSignInRequiredText);
    if (args.minutes < 0 || args.minutes > kMaxMinutes || args.takes.empty() || args.takes.size() > kMaxTakes) {
        return fail(kProcessFailedText);
    }
    for (const auto& take : args.takes) {
        if (!library::is_clip_name_for_paths(take.name)) return fail(kProcessFailedText);
    }
    const std::string takes_text = process_takes_text(args.takes);

    if (!is_usable_path_text(args.path)) return fail(kProcessFailedText);
    std::error_code error;
    const fs::path file = fs::canonical(fs::path(path_bytes(args.path)), error);
    if (error) return fail(kProcessFailedText);
    const auto roots = library::existing_recording_roots();
    if (!roots) return fail(roots.error());
    const auto root = std::find_if(roots->begin(), roots->end(),
                                   [&](const fs::path& r) { return library::path_starts_with(file, r); });
    if (root == roots->end()) return fail(kProcessFailedText);
    const std::string name = file.filename().native();
    const std::string artwork = file.parent_path().filename().native();
    if (!library::is_utf8(name) || !name.ends_with("-process.mp4") || !library::is_artwork_id(artwork) ||
        !upload_address_allowed(args.url, artwork, UploadKind::Process, web_origin)) {
        return fail(kProcessFailedText);
    }
    // Read and deleted through its folder, opened anew without following
    // links (see upload_segment).
    const auto folder = library::open_folder_without_links(file.parent_path());
    if (!folder) return fail(kProcessFailedText);
    const auto through = library::path_through(folder.get(), name);
    if (!fs::is_regular_file(through, error)) return fail(kProcessFailedText);
    const auto length = fs::file_size(through, error);
    if (error) return fail(kProcessFailedText);
    if (length == 0 || length > kMaxUploadBytes) return fail(kProcessTooLargeText);

    UploadRequest request;
    request.url = args.url;
    request.token = args.token;
    request.file = through;
    request.fields = {{"minutes", std::to_string(args.minutes)}, {"takes", takes_text}};
    request.offline_text = kProcessOfflineText;
    request.failure_text = kProcessUploadFailedText;
    request.confirms = [](std::string_view reply) { return reply_confirms(reply); };
    auto sent = run_upload(request, up_progress_events(events), limits);
    if (!sent) return sent;
    library::unlink_in(folder.get(), name);
    library::unlink_in(folder.get(), fs::path(name).replace_extension(".json").native());
    return {};
}

}  // namespace brivon::sync
