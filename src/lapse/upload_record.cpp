#include "lapse/upload_record.hpp"

#include <algorithm>

#include "core/args.hpp"
#include "core/json.hpp"
#include "library/file_io.hpp"
#include "library/folder_handles.hpp"
#include "library/layout.hpp"

namespace brivon::lapse {

namespace {

bool is_digest_text(const Json& value) {
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_size(const Json& value) { return value.is_number_unsigned() && value.get<std::uint64_t>() > 0; }

std::string record_name(const std::filesystem::path& clip) {
    return clip.filename().native() + std::string(library::kUploadRecordSuffix);
}

}  // namespace

std::string serialize_upload_record(const UploadRecord& record) {
    Json out = Json::object();
    out["captureHash"] = record.capture_hash;
    out["bytes"] = record.bytes;
    out["uploadHash"] = record.upload_hash;
    out["uploadBytes"] = record.upload_bytes;
    return to_compact_text(out);
}

std::optional<UploadRecord> parse_upload_record(std::string_view text) {
    const Json json = parse_outside_json(text, 2);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    const Json* capture = json_member(json, "captureHash");
    const Json* bytes = json_member(json, "bytes");
    const Json* upload = json_member(json, "uploadHash");
    const Json* upload_bytes = json_member(json, "uploadBytes");
    if (capture == nullptr || bytes == nullptr || upload == nullptr || upload_bytes == nullptr) return std::nullopt;
    if (!is_digest_text(*capture) || !is_digest_text(*upload) || !is_size(*bytes) || !is_size(*upload_bytes)) {
        return std::nullopt;
    }
    return UploadRecord{capture->get<std::string>(), bytes->get<std::uint64_t>(), upload->get<std::string>(),
                        upload_bytes->get<std::uint64_t>()};
}

bool write_upload_record(const std::filesystem::path& clip, const UploadRecord& record) {
    const auto folder = library::open_seal_folder(clip, false);
    if (!folder) return false;
    return library::replace_file_in(folder.get(), record_name(clip), serialize_upload_record(record));
}

std::optional<UploadRecord> read_upload_record(const std::filesystem::path& clip) {
    const auto folder = library::open_seal_folder(clip, false);
    if (!folder) return std::nullopt;
    const auto text = library::read_whole_file_in(folder.get(), record_name(clip), kMaxUploadRecordBytes);
    if (!text) return std::nullopt;
    return parse_upload_record(*text);
}

void remove_upload_record(const std::filesystem::path& clip) {
    const auto folder = library::open_seal_folder(clip, false);
    library::unlink_in(folder.get(), record_name(clip));
}

}  // namespace brivon::lapse
