#include "ctl/request.hpp"

#include "core/args.hpp"

namespace brivon::ctl {

const Json& Request::args() const {
    static const Json kNoArgs = Json::object();
    const Json* args = json_member(message, "args");
    return args != nullptr ? *args : kNoArgs;
}

std::optional<Request> decode_request(std::string_view line) {
    Request request;
    request.message = parse_outside_json(line);
    const Json& message = request.message;
    if (!message.is_object()) return std::nullopt;
    const Json* id = json_member(message, "id");
    const Json* cmd = json_member(message, "cmd");
    const Json* args = json_member(message, "args");
    const Json* window = json_member(message, "window");
    if (id == nullptr || !(id->is_number_integer() || id->is_string())) return std::nullopt;
    if (cmd == nullptr || !cmd->is_string()) return std::nullopt;
    if (args != nullptr && !args->is_object()) return std::nullopt;
    if (window != nullptr && !(window->is_string() && (*window == "main" || *window == "chooser"))) {
        return std::nullopt;
    }
    request.id = *id;
    request.cmd = cmd->get<std::string>();
    if (window != nullptr) request.window = window->get<std::string>();
    return request;
}

LineRead read_bounded_line(std::istream& in, std::string& line, std::size_t max_bytes) {
    line.clear();
    std::streambuf* buffer = in.rdbuf();
    bool too_long = false;
    bool any = false;
    for (;;) {
        const auto c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            if (!any) return LineRead::End;
            break;
        }
        any = true;
        if (c == '\n') break;
        if (too_long) continue;
        if (line.size() == max_bytes) {
            // The rest of the line is skipped without being kept.
            too_long = true;
            line.clear();
            line.shrink_to_fit();
            continue;
        }
        line.push_back(static_cast<char>(c));
    }
    return too_long ? LineRead::TooLong : LineRead::Line;
}

}  // namespace brivon::ctl
