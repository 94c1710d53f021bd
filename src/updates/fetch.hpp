#pragma once
// One HTTPS GET through libcurl for the updater: the feed's manifest (kept in
// memory) and the package (streamed into a file). Only https is spoken, also
// after a redirect; the reply is bounded by a limit; every chunk is reported
// as it arrives; a transfer that stalls ends, and one can be cancelled.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brivon::updates {

struct FetchRequest {
    std::string url;
    std::chrono::milliseconds timeout{30'000};
    std::size_t max_bytes = 0;
    // Sent as the Accept header when not empty.
    std::string accept;
    // Certificates to trust instead of the system's; empty: the system's.
    std::string ca_file;
    // The transfer ends when it moves fewer than this many bytes per second
    // for low_speed_time: a server that stops sending holds nothing for the
    // whole time-out.
    std::uint32_t low_speed_bytes_per_second = 1024;
    std::chrono::seconds low_speed_time{30};
    // Set from elsewhere to end the transfer; none: it cannot be cancelled.
    const std::atomic<bool>* cancel = nullptr;
};

struct FetchReply {
    long status = 0;
    std::vector<std::uint8_t> body;
};

// Called after every chunk: the bytes so far and the announced length
// (Content-Length), if any.
using FetchProgress = std::function<void(std::uint64_t downloaded, std::optional<std::uint64_t> total)>;

// Why a fetch failed: a status outside 200 to 299 (the transfer ends
// before that reply's body is read), a cancel, or a plain description of a
// connection, certificate, time-out or write failure or of a body over the
// limit, for the standard-error lines.
struct FetchFailure {
    long status = 0;  // 0 unless the server answered with a failure status
    std::string text;
    bool cancelled = false;
};

// The reply of a 2xx status with its body.
std::expected<FetchReply, FetchFailure> fetch(const FetchRequest& request, const FetchProgress& progress = {});

// The same, the body written into fd from where it stands; the number of
// bytes written. On failure the file holds what arrived so far.
std::expected<std::uint64_t, FetchFailure> fetch_to_file(const FetchRequest& request, int fd,
                                                         const FetchProgress& progress = {});

}  // namespace brivon::updates
