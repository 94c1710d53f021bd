#include "updates/manifest.hpp"

#include "core/json.hpp"
#include "updates/version.hpp"

namespace brivon::updates {

namespace {

constexpr std::size_t kMaxNotesBytes = 16 * 1024;
constexpr std::size_t kMaxUrlBytes = 2048;
constexpr std::size_t kMaxDateBytes = 64;

std::expected<std::optional<std::string>, std::string> optional_text(const Json& object, const char* key,
                                                                     std::size_t max_bytes) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::optional<std::string>();
    if (!found->is_string()) return std::unexpected(std::string("\"") + key + "\" is not a text");
    const auto& text = found->get_ref<const std::string&>();
    if (text.size() > max_bytes) return std::unexpected(std::string("\"") + key + "\" is too long");
    return std::optional<std::string>(text);
}

std::expected<std::string, std::string> required_text(const Json& object, const char* key, std::size_t max_bytes) {
    auto text = optional_text(object, key, max_bytes);
    if (!text) return std::unexpected(text.error());
    if (!*text || (*text)->empty()) return std::unexpected(std::string("\"") + key + "\" is missing");
    return std::move(**text);
}

}  // namespace

std::expected<ReleaseManifest, std::string> parse_manifest(std::string_view text) {
    if (text.size() > kMaxManifestBytes) return std::unexpected("the manifest is too large");
    const Json json = parse_outside_json(text, kMaxManifestDepth);
    if (json.is_discarded() || !json.is_object()) return std::unexpected("the manifest is not a JSON object");
    ReleaseManifest manifest;
    auto version = required_text(json, "version", 128);
    if (!version) return std::unexpected(version.error());
    if (!parse_version(*version)) return std::unexpected("\"version\" is not a semantic version");
    manifest.version = std::move(*version);
    auto url = required_text(json, "url", kMaxUrlBytes);
    if (!url) return std::unexpected(url.error());
    manifest.url = std::move(*url);
    auto signature = required_text(json, "signature", 4096);
    if (!signature) return std::unexpected(signature.error());
    manifest.signature = std::move(*signature);
    auto notes = optional_text(json, "notes", kMaxNotesBytes);
    if (!notes) return std::unexpected(notes.error());
    manifest.notes = std::move(*notes);
    auto date = optional_text(json, "date", kMaxDateBytes);
    if (!date) return std::unexpected(date.error());
    manifest.date = std::move(*date);
    return manifest;
}

}  // namespace brivon::updates
