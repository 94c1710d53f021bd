#include "seal/manifest_shape.hpp"

#include <array>
#include <cstdint>
#include <string>

#include "core/args.hpp"
#include "core/json.hpp"
#include "seal/device_key.hpp"
#include "watch/ai_use.hpp"

namespace brivon::seal {

namespace {

constexpr std::uint64_t kLargestExactInteger = (std::uint64_t{1} << 53) - 1;

struct Member {
    std::string_view name;
    bool required;
    bool number;
};

// In the canonical order: by UTF-16 code units, which for these ASCII names
// is byte order.
constexpr std::array<Member, 11> kMembers{{
    {"aiUse", false, false},
    {"artworkId", true, false},
    {"captureHash", true, false},
    {"deviceId", true, false},
    {"nonce", false, false},
    {"previousHash", false, false},
    {"recordedApp", true, false},
    {"recordedDuration", true, true},
    {"seal", false, false},
    {"segmentId", true, false},
    {"uploadHash", true, false},
}};

const Member* member_named(std::string_view name) {
    for (const auto& member : kMembers) {
        if (member.name == name) return &member;
    }
    return nullptr;
}

bool is_lower_hex_digest(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// A JSON string as the canonical text writes it: quotation mark, reverse
// solidus and control characters escaped, every other character as it is.
void write_canonical_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 15];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

}  // namespace

bool has_manifest_shape(std::string_view text) {
    if (text.empty() || text.size() > kMaxSignedMessageBytes) return false;
    // A manifest is flat: its members are texts and one number.
    const Json manifest = parse_outside_json(text, 1);
    if (!manifest.is_object()) return false;
    for (const auto& [name, value] : manifest.items()) {
        const Member* member = member_named(name);
        if (member == nullptr) return false;
        if (member->number) {
            const auto seconds = json_as_uint64(value);
            if (!seconds || *seconds > kLargestExactInteger) return false;
        } else if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
            return false;
        }
    }
    for (const auto& member : kMembers) {
        if (member.required && !manifest.contains(member.name)) return false;
    }
    if (manifest.at("recordedApp").get_ref<const std::string&>() != kManifestRecordedApp) return false;
    if (!is_lower_hex_digest(manifest.at("captureHash").get_ref<const std::string&>()) ||
        !is_lower_hex_digest(manifest.at("uploadHash").get_ref<const std::string&>())) {
        return false;
    }
    if (manifest.contains("aiUse") && !watch::ai_use_accepted(manifest.at("aiUse").get_ref<const std::string&>())) {
        return false;
    }
    // A clip that has no seal (one saved from an interrupted recording) says
    // so; a sealed clip's manifest has no such member.
    if (manifest.contains("seal") && manifest.at("seal").get_ref<const std::string&>() != kManifestNoSeal) return false;
    // Only the canonical text itself: the same members written in any
    // other way are another text, and the web application refuses them.
    std::string canonical = "{";
    for (const auto& member : kMembers) {
        const auto found = manifest.find(member.name);
        if (found == manifest.end()) continue;
        if (canonical.size() > 1) canonical += ',';
        write_canonical_string(canonical, member.name);
        canonical += ':';
        if (member.number) {
            canonical += std::to_string(*json_as_uint64(*found));
        } else {
            write_canonical_string(canonical, found->get_ref<const std::string&>());
        }
    }
    canonical += '}';
    return canonical == text;
}

}  // namespace brivon::seal
