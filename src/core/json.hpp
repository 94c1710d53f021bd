#pragma once
// JSON as the backend writes it: objects keep the order in which keys are set,
// so every record comes out with its keys in the documented order.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace brivon {

using Json = nlohmann::ordered_json;

// How many arrays and objects text from outside may nest. Every record and
// request the program reads is a few levels deep; copying, comparing and
// writing a value recurse once per level, so a value nested thousands deep
// would overflow the stack long after it was read.
inline constexpr std::size_t kMaxJsonDepth = 64;

// Compact text with no spaces or line breaks. Text that is not valid UTF-8
// is written with replacement characters instead of failing.
inline std::string to_compact_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Reads text that came from outside the program (a request, a record on
// disk, a server's reply). A discarded value when the text is not JSON or
// nests arrays and objects deeper than max_depth; callers check
// is_discarded() or the type they expect.
Json parse_outside_json(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

}  // namespace brivon
