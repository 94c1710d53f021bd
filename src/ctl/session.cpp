#include "ctl/session.hpp"

#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <istream>
#include <ostream>
#include <string>

#include "app/backend.hpp"
#include "ctl/request.hpp"
#include "sync/address_rule.hpp"

namespace brivon::ctl {

Session::Session(std::ostream& out, updates::UpdaterSettings update_settings, timestamps::AuthoritySettings authority)
    : out_(out),
      backend_(std::make_unique<Backend>(*this, std::move(update_settings), std::string(sync::configured_web_origin()),
                                         std::move(authority))) {
    backend_->updater().set_restart([this] { return restart_installed_program(); });
}

bool Session::restart_installed_program() {
    {
        std::lock_guard lock(out_mutex_);
        out_.flush();
    }
    // The new program reads the rest of the input; nothing else of this
    // process is handed on.
    syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    std::string program = backend_->updater().program().string();
    char* args[] = {program.data(), nullptr};
    execv(program.c_str(), args);
    return false;
}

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

bool is_blank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

}  // namespace

void Session::refuse_line(const Failure& failure) {
    Json answer = Json::object();
    answer["id"] = nullptr;
    answer["error"] = failure.text;
    answer["code"] = failure.code;
    write(answer);
}

void Session::handle_line(std::string_view line) {
    if (is_blank(line)) return;
    auto request = decode_request(line);
    if (!request) {
        refuse_line(kNotARequestText);
        return;
    }
    // The dispatcher decodes the arguments before it returns, so they are
    // read where they lie in the request, never copied.
    commands::CallContext context;
    context.window_label = request->window;
    backend_->dispatcher().dispatch(request->cmd, request->args(), std::move(context),
                                    [this, id = std::move(request->id)](commands::Reply reply) {
                                        Json answer = Json::object();
                                        answer["id"] = id;
                                        if (reply) {
                                            answer["ok"] = std::move(*reply);
                                        } else {
                                            answer["error"] = reply.error().text;
                                            answer["code"] = reply.error().code;
                                        }
                                        write(answer);
                                    });
}

void Session::run(std::istream& in) {
    std::string line;
    for (;;) {
        const LineRead read = read_bounded_line(in, line);
        if (read == LineRead::End) break;
        if (read == LineRead::TooLong) {
            refuse_line(kRequestTooLongText);
        } else {
            handle_line(line);
        }
    }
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
