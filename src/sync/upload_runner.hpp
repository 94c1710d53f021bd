#pragma once
// Sends one file to the web application as a multipart form POST: the file
// part "file" of type "video/mp4", then the text fields in order, with the
// access token in an Authorization header. The token stays in this process's
// memory: it is never put on a command line or into a file.
//
// Runs on the calling thread (a worker, never the UI thread) for the whole
// transfer, which the limits bound.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_sink.hpp"
#include "core/result.hpp"

namespace brivon::sync {

struct UploadLimits {
    std::chrono::milliseconds connect_timeout{15'000};
    // The transfer is abandoned when it moves fewer than this many bytes per
    // second for low_speed_time.
    std::uint32_t low_speed_bytes_per_second = 1024;
    std::chrono::seconds low_speed_time{60};
    std::chrono::milliseconds max_time{1'800'000};
    std::chrono::milliseconds progress_interval{100};
};

struct UploadField {
    std::string name;
    std::string value;
};

struct UploadRequest {
    std::string url;    // already allowed by the address rule
    std::string token;  // the access token; the caller has checked its form
    // Read through one descriptor opened at the start, never following a
    // link in its last part; its size then is the size sent.
    std::filesystem::path file;
    std::vector<UploadField> fields;  // sent in this order after the file
    Failure offline_text;             // when the web application cannot be reached
    Failure failure_text;             // for every other failure
    // Whether a 2xx reply's body says the upload was taken, as the web
    // application's replies do; none: any 2xx reply does.
    std::function<bool(std::string_view reply)> confirms;
    // The SHA-256 the file's bytes must have. They are hashed as they go
    // out, and the transfer is abandoned before the last of them is sent
    // when they do not hash to it: a file changed since it was hashed
    // never arrives whole, and the failure is failure_text.
    std::optional<std::array<std::uint8_t, 32>> sha256{};
};

// Called on the calling thread with bytes sent and the file's size: once
// with 0 before sending, then at most once per progress interval while the
// file goes out, and with the size at the end once the whole request went
// out (never for bytes a server did not take).
using UploadProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Success needs a 2xx reply, the whole request sent, and the reply
// confirming it (see UploadRequest::confirms).
Result<void> run_upload(const UploadRequest& request, const UploadProgress& progress, const UploadLimits& limits = {});

// Progress as "recorder-progress" events of phase "up" (bytes = total).
UploadProgress up_progress_events(EventSink& sink);

}  // namespace brivon::sync
