#pragma once
// JSON as the backend writes it: objects keep the order in which keys are set,
// so every record comes out with its keys in the documented order.

#include <nlohmann/json.hpp>
#include <string>

namespace brivon {

using Json = nlohmann::ordered_json;

// Compact text with no spaces or line breaks. Text that is not valid UTF-8
// is written with replacement characters instead of failing.
inline std::string to_compact_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace brivon
