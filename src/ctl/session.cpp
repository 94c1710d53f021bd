#include "ctl/session.hpp"

#include <istream>
#include <ostream>
#include <string>

#include "commands/backend.hpp"

namespace brivon::ctl {

Session::Session(std::ostream& out) : out_(out), backend_(std::make_unique<Backend>(*this)) {}

Session::~Session() { backend_.reset(); }

void Session::write(const Json& line) {
    const std::string text = to_compact_text(line);
    std::lock_guard lock(out_mutex_);
    out_ << text << '\n';
    out_.flush();
}

void Session::emit(std::string_view event, const Json& payload, std::optional<std::string_view> to_label) {
    Json line = Json::object();
    line["event"] = event;
    line["payload"] = payload;
    if (to_label) line["window"] = *to_label;
    write(line);
}

namespace {

bool is_blank(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

}  // namespace

void Session::handle_line(std::string_view line) {
    if (is_blank(line)) return;
    const Json request = Json::parse(line, nullptr, false);
    const Json* id = json_member(request, "id");
    const Json* cmd = json_member(request, "cmd");
    const Json* args = json_member(request, "args");
    const Json* window = json_member(request, "window");
    const bool valid = request.is_object() && id != nullptr && (id->is_number_integer() || id->is_string()) &&
                       cmd != nullptr && cmd->is_string() && (args == nullptr || args->is_object()) &&
                       (window == nullptr || (window->is_string() && (*window == "main" || *window == "chooser")));
    if (!valid) {
        Json answer = Json::object();
        answer["id"] = nullptr;
        answer["error"] = kNotARequestText;
        write(answer);
        return;
    }
    commands::CallContext context;
    if (window != nullptr) context.window_label = window->get<std::string>();
    backend_->dispatcher().dispatch(
        cmd->get<std::string>(), args != nullptr ? *args : Json::object(), std::move(context),
        [this, id = *id](commands::Reply reply) {
            Json answer = Json::object();
            answer["id"] = id;
            if (reply) {
                answer["ok"] = std::move(*reply);
            } else {
                answer["error"] = reply.error().text;
            }
            write(answer);
        });
}

void Session::run(std::istream& in) {
    std::string line;
    while (std::getline(in, line)) handle_line(line);
    backend_->workers().wait_idle();
}

void Session::stop_recording_for_exit() {
    // A start holds the updater lock until it has answered; the recording
    // it makes is then stopped like any other. The stop goes ahead even when
    // the lock is refused: the clip matters more than the order.
    auto updater = backend_->update_state().lock_updater();
    (void)backend_->recorder().stop_for_exit();
}

}  // namespace brivon::ctl
