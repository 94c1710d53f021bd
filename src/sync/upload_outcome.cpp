#include "sync/upload_outcome.hpp"

#include "core/json.hpp"
#include "core/text.hpp"

namespace brivon::sync {

std::optional<std::string> failure_reply_message(std::string_view body) {
    const Json reply = parse_outside_json(utf8_repaired(body));
    if (!reply.is_object()) return std::nullopt;
    const auto error = reply.find("error");
    if (error == reply.end() || !error->is_object()) return std::nullopt;
    const auto message = error->find("message");
    if (message == error->end() || !message->is_string()) return std::nullopt;
    std::string text = message->get<std::string>();
    // A blank message would show the person nothing at all.
    if (trim_unicode(text).empty()) return std::nullopt;
    return text;
}

Result<void> upload_result(const UploadOutcome& outcome, const Failure& offline, const Failure& failure) {
    switch (outcome.end) {
        case TransferEnd::TimedOut:
            return fail(kUploadTimedOutText);
        case TransferEnd::Unreachable:
            return fail(offline);
        case TransferEnd::Failed:
            return fail(failure);
        case TransferEnd::Completed:
            break;
    }
    if (outcome.http_status >= 200 && outcome.http_status <= 299) return {};
    // The web application's own words, under the code of the failure.
    if (auto message = failure_reply_message(outcome.reply_body)) return fail(failure.code, std::move(*message));
    return fail(failure);
}

}  // namespace brivon::sync
