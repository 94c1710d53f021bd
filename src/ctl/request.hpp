#pragma once
// One line of brivonctl's input read as a request.
//
// A request is a JSON object with a numeric or text "id", a "cmd" text, an
// optional "args" object and an optional "window" of "main" or "chooser".
// Lines are read with a bounded length and parsed with a bounded depth, so
// no line, however long or deep, costs more than its own size to refuse.

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace brivon::ctl {

// The longest line that may hold a request: far above any command's
// arguments (messages and manifests are at most 8,192 bytes, tokens 16,000).
inline constexpr std::size_t kMaxRequestLineBytes = 1 << 20;

struct Request {
    Json message;  // the whole request; args() points into it
    Json id;       // a number or a text
    std::string cmd;
    std::string window = "main";

    // The "args" object, or an empty object when the request has none.
    const Json& args() const;
};

// The request on the line, or nothing when it is not one.
std::optional<Request> decode_request(std::string_view line);

enum class LineRead { Line, TooLong, End };

// Reads one line into line (without its line feed). A line longer than
// max_bytes is read to its end and dropped: TooLong, with line empty.
LineRead read_bounded_line(std::istream& in, std::string& line, std::size_t max_bytes = kMaxRequestLineBytes);

}  // namespace brivon::ctl
