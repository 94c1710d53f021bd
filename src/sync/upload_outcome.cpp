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
    if (outcome.http_status >= 200 && outcome.http_status <= 299) {
        if (outcome.body_sent && outcome.confirmed) return {};
        return fail(failure);
    }
    if (auto message = failure_reply_message(outcome.reply_body)) {
        std::string excerpt = plain_excerpt(*message, kMaxMessageExcerptChars);
        // The excerpt's own closing full stop gives way to the sentence's.
        while (!excerpt.empty() && (excerpt.back() == '.' || excerpt.back() == ' ')) excerpt.pop_back();
        if (!excerpt.empty()) {
            return fail(failure.code, std::string(failure.text) + " The website said: \u201c" + excerpt + "\u201d.");
        }
    }
    return fail(failure);
}

}  // namespace brivon::sync
