#include "library/take_facts.hpp"

#include "watch/ai_use.hpp"

#include "core/args.hpp"
#include "library/file_io.hpp"
#include "library/folder_handles.hpp"
#include "library/layout.hpp"

namespace brivon::library {

std::string serialize_take_facts(const TakeFacts& facts) {
    Json out = Json::object();
    out["seconds"] = facts.seconds;
    if (facts.ai_use) out["aiUse"] = *facts.ai_use;
    out["timelapse"] = facts.timelapse;
    if (facts.recovered) out["recovered"] = true;
    return to_compact_text(out);
}

std::optional<TakeFacts> parse_take_facts(std::string_view text) {
    const Json json = parse_outside_json(text);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    TakeFacts facts;
    const Json* seconds = json_member(json, "seconds");
    if (seconds == nullptr) return std::nullopt;
    const auto value = json_as_uint64(*seconds);
    if (!value) return std::nullopt;
    facts.seconds = *value;
    if (const Json* ai_use = json_member(json, "aiUse"); ai_use != nullptr && !ai_use->is_null()) {
        if (!ai_use->is_string()) return std::nullopt;
        facts.ai_use = ai_use->get<std::string>();
    }
    if (const Json* timelapse = json_member(json, "timelapse"); timelapse != nullptr) {
        if (!timelapse->is_boolean()) return std::nullopt;
        facts.timelapse = timelapse->get<bool>();
    }
    if (const Json* recovered = json_member(json, "recovered"); recovered != nullptr && recovered->is_boolean()) {
        facts.recovered = recovered->get<bool>();
    }
    return facts;
}

std::optional<TakeFacts> read_take_facts(const std::filesystem::path& clip) {
    const auto text = read_whole_file(take_facts_path(clip), kMaxTakeFactsBytes);
    if (!text) return std::nullopt;
    return parse_take_facts(*text);
}

bool write_take_facts(const std::filesystem::path& clip, const TakeFacts& facts) {
    // Written through the artwork folder's descriptor: a folder swapped for
    // a link since the clip was made cannot send the record elsewhere.
    const auto folder = open_folder_of_artwork_file(clip);
    if (!folder) return false;
    return replace_file(path_through(folder.get(), take_facts_path(clip).filename().native()),
                        serialize_take_facts(facts));
}

bool is_passable_ai_use(std::string_view value) { return watch::ai_use_accepted(value); }

std::optional<std::string> passable_ai_use(const TakeFacts& facts) {
    if (facts.ai_use && is_passable_ai_use(*facts.ai_use)) return facts.ai_use;
    return std::nullopt;
}

}  // namespace brivon::library
