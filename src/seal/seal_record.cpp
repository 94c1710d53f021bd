#include "seal/seal_record.hpp"

#include <system_error>

#include "core/args.hpp"
#include "core/json.hpp"
#include "library/file_io.hpp"
#include "seal/key_store.hpp"

namespace brivon::seal {

namespace {

bool read_string(const Json& json, std::string_view key, std::string& out) {
    const Json* member = json_member(json, key);
    if (member == nullptr || !member->is_string()) return false;
    out = member->get<std::string>();
    return true;
}

bool read_uint64(const Json& json, std::string_view key, std::uint64_t& out) {
    const Json* member = json_member(json, key);
    if (member == nullptr) return false;
    const auto value = json_as_uint64(*member);
    if (!value) return false;
    out = *value;
    return true;
}

// Absent and null are none; any other type than a string is mistyped.
bool read_optional_string(const Json& json, std::string_view key, std::optional<std::string>& out) {
    const Json* member = json_member(json, key);
    if (member == nullptr || member->is_null()) return true;
    if (!member->is_string()) return false;
    out = member->get<std::string>();
    return true;
}

}  // namespace

std::string serialize_seal(const CaptureSeal& seal) {
    Json out = Json::object();
    out["captureHash"] = seal.capture_hash;
    out["signature"] = seal.signature;
    out["publicKey"] = seal.public_key;
    out["bytes"] = seal.bytes;
    out["seconds"] = seal.seconds;
    if (seal.segment_id) out["segmentId"] = *seal.segment_id;
    if (seal.nonce) out["nonce"] = *seal.nonce;
    if (seal.previous_hash) out["previousHash"] = *seal.previous_hash;
    return to_compact_text(out);
}

Result<CaptureSeal> parse_seal(std::string_view text) {
    const Json json = parse_outside_json(text);
    if (json.is_discarded() || !json.is_object()) return fail(kSealUnreadableText);
    CaptureSeal seal;
    const bool ok = read_string(json, "captureHash", seal.capture_hash) &&
                    read_string(json, "signature", seal.signature) && read_string(json, "publicKey", seal.public_key) &&
                    read_uint64(json, "bytes", seal.bytes) && read_uint64(json, "seconds", seal.seconds) &&
                    read_optional_string(json, "segmentId", seal.segment_id) &&
                    read_optional_string(json, "nonce", seal.nonce) &&
                    read_optional_string(json, "previousHash", seal.previous_hash);
    if (!ok) return fail(kSealUnreadableText);
    return seal;
}

Result<CaptureSeal> read_seal_file(const std::filesystem::path& path) {
    const auto text = library::read_whole_file(path, kMaxSealFileBytes);
    if (!text) return fail(kSealUnreadableText);
    return parse_seal(*text);
}

Result<void> write_seal_file(const std::filesystem::path& path, const CaptureSeal& seal) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return fail(kSealFailedText);
    if (!library::replace_file(path, serialize_seal(seal))) return fail(kSealFailedText);
    return {};
}

}  // namespace brivon::seal
