#pragma once
// How an upload's end becomes the one text the person sees: a time-out, the
// web application out of reach, the web application's own failure message,
// or the caller's failure text.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace brivon::sync {

inline constexpr Failure kUploadTimedOutText{
    "upload-timed-out", "Cloud sync timed out. Your recording is saved on this computer; try Sync again."};

enum class TransferEnd {
    Completed,    // a reply arrived, whatever its status
    TimedOut,     // a time limit or the low-speed limit ended it
    Unreachable,  // the host could not be resolved or connected to
    Failed,       // anything else
};

struct UploadOutcome {
    TransferEnd end = TransferEnd::Failed;
    long http_status = 0;
    std::string reply_body;
    // Whether every byte of the request went out: a server may answer
    // before it has read the body.
    bool body_sent = true;
    // Whether the reply says the upload was taken (for a segment: it names
    // the segment), as the web application's reply does.
    bool confirmed = true;
};

// How much of the web application's own failure message a failure text
// shows, in characters.
inline constexpr std::size_t kMaxMessageExcerptChars = 120;

// The "message" of a failure reply {"error": {"message": "..."}}, when the
// body is one and the message is not blank. Other members are ignored.
std::optional<std::string> failure_reply_message(std::string_view body);

// Success only for a 2xx reply to a request sent whole and a reply that
// confirms it. A failure reply's message is shown after the fixed failure
// text, as a short, plain excerpt: "<failure text> The website said:
// “<excerpt>”." Never the message alone: it comes from a server.
Result<void> upload_result(const UploadOutcome& outcome, const Failure& offline, const Failure& failure);

}  // namespace brivon::sync
