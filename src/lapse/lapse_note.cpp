#include "lapse/lapse_note.hpp"

#include "core/json.hpp"

namespace brivon::lapse {

std::string serialize_lapse_note(const LapseNote& note) {
    Json out = Json::object();
    out["takes"] = note.takes;
    out["seconds"] = note.seconds;
    out["bytes"] = note.bytes;
    return to_compact_text(out);
}

std::optional<LapseNote> parse_lapse_note(std::string_view text) {
    const Json json = parse_outside_json(text);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    const auto takes = json.find("takes");
    const auto seconds = json.find("seconds");
    const auto bytes = json.find("bytes");
    if (takes == json.end() || !takes->is_string()) return std::nullopt;
    if (seconds == json.end() || !seconds->is_number_unsigned()) return std::nullopt;
    if (bytes == json.end() || !bytes->is_number_unsigned()) return std::nullopt;
    return LapseNote{takes->get<std::string>(), seconds->get<std::uint64_t>(), bytes->get<std::uint64_t>()};
}

}  // namespace brivon::lapse
