#include "watch/ai_use.hpp"

#include <algorithm>
#include <vector>

namespace brivon::watch {

std::string ai_use_value(const AiUseFacts& facts) {
    std::vector<std::string> signals;
    signals.reserve(facts.apps_seen.size() + 4);
    for (const std::string& app : facts.apps_seen) signals.push_back("app:" + app);
    if (facts.injected_pointer_events >= kSyntheticPointerEvents || facts.injected_key_events >= kSyntheticKeyEvents) {
        signals.emplace_back("input:synthetic");
    }
    if (facts.straight_strokes >= kLinearStrokes) signals.emplace_back("path:linear");
    if (facts.far_clicks >= kTeleportClicks) signals.emplace_back("path:teleport");
    if (!facts.input_watched) signals.emplace_back("input:unchecked");
    if (signals.empty()) return std::string(kClearValue);
    // std::string compares by unsigned byte value.
    std::sort(signals.begin(), signals.end());
    std::string value;
    for (const std::string& signal : signals) {
        if (!value.empty()) value += ',';
        value += signal;
    }
    return value;
}

bool ai_use_accepted(std::string_view value) {
    if (value.empty() || value.size() > 500) return false;
    return std::all_of(value.begin(), value.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ',' || c == '-' || c == ':' || c == '_';
    });
}

}  // namespace brivon::watch
