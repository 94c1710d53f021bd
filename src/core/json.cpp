#include "core/json.hpp"

namespace brivon {

Json parse_outside_json(std::string_view text, std::size_t max_depth) {
    // The parser itself keeps its own stack on the heap; the callback stops
    // values from being kept beyond the limit, and the flag turns the whole
    // text into a refusal rather than a value with parts left out.
    bool too_deep = false;
    Json::parser_callback_t refuse_deep = [&](int depth, Json::parse_event_t event, Json&) {
        const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && static_cast<std::size_t>(depth) >= max_depth) too_deep = true;
        return !too_deep;
    };
    Json value = Json::parse(text, refuse_deep, false);
    if (too_deep) return Json(Json::value_t::discarded);
    return value;
}

}  // namespace brivon
