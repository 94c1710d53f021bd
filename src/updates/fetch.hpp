#pragma once
// One HTTPS GET through libcurl for the updater: the feed's manifest and the
// package. Only https is spoken, also after a redirect; the reply is kept in
// memory up to a limit; every chunk is reported as it arrives.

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
};

struct FetchReply {
    long status = 0;
    std::vector<std::uint8_t> body;
};

// Called after every chunk: the bytes so far and the announced length
// (Content-Length), if any.
using FetchProgress = std::function<void(std::uint64_t downloaded, std::optional<std::uint64_t> total)>;

// Why a fetch failed: a status outside 200 to 299 (the transfer ends
// before that reply's body is read), or a plain description of a
// connection, certificate or time-out failure or of a body over the limit,
// for the standard-error lines.
struct FetchFailure {
    long status = 0;  // 0 unless the server answered with a failure status
    std::string text;
};

// The reply of a 2xx status with its body.
std::expected<FetchReply, FetchFailure> fetch(const FetchRequest& request, const FetchProgress& progress = {});

}  // namespace brivon::updates
