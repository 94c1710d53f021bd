#pragma once
// brivonctl's line protocol over the real backend.
//
// In:  {"id": N, "cmd": NAME, "args": {...}, "window": "main"}  one per line
// Out: {"id": N, "ok": RESULT} | {"id": N, "error": "SENTENCE"}
//      {"event": NAME, "payload": ...}  (with "window" when sent to one window)
// Every output line is one JSON object, flushed at once. Background commands
// answer when they finish, so answers may come out of order.

#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/event_sink.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "timestamps/authority.hpp"
#include "updates/update_settings.hpp"

namespace brivon {

class Backend;

namespace ctl {

inline constexpr Failure kNotARequestText{
    "not-a-request",
    "The line is not a request: it needs a numeric or text \"id\", a \"cmd\" text, an optional \"args\" object and "
    "an optional \"window\" of \"main\" or \"chooser\"."};

inline constexpr Failure kRequestTooLongText{
    "request-too-long", "The line is too long to be a request: a request may hold at most 1,048,576 bytes."};

class Session final : public EventSink {
public:
    explicit Session(std::ostream& out,
                     updates::UpdaterSettings update_settings = updates::embedded_settings(updates::kControlPackage),
                     timestamps::AuthoritySettings authority = timestamps::embedded_authority());
    ~Session() override;

    // Handles every line of the input, then waits until every background
    // command has answered.
    void run(std::istream& in);

    // Ends a running recording as a stop does (clip, facts and seal), once
    // a start under way has answered; for the end of input and for the
    // signals that end the program. Events go out as usual.
    void stop_recording_for_exit();

    // Handles one line (without its line feed).
    void handle_line(std::string_view line);

    void emit(std::string_view event, const Json& payload, std::optional<std::string_view> to_label) override;

private:
    // After an install: the new program takes this process's place, with
    // the same input and output. Returns only when it could not be started.
    bool restart_installed_program();
    void write(const Json& line);
    // Answers a line that is no request, with no id to answer to.
    void refuse_line(const Failure& failure);

    std::mutex out_mutex_;
    std::ostream& out_;
    std::unique_ptr<Backend> backend_;
};

}  // namespace ctl
}  // namespace brivon
