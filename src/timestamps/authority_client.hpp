#pragma once
// One RFC 3161 exchange over HTTP (RFC 3161, section 3.4): the DER request
// is POSTed as application/timestamp-query and the reply's body is handed
// back as it came, for seal::rfc3161::check_reply to judge. No redirect is
// followed; the reply is bounded; a transfer that stalls ends, and one can
// be cancelled from another thread.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brivon::timestamps {

inline constexpr long kAuthorityConnectTimeoutMs = 10'000;
inline constexpr long kAuthorityTimeoutMs = 30'000;

// The body of a 200 reply of at most seal::rfc3161::kMaxReplyBytes; nothing
// for any other outcome (no connection, another status, a larger body, a
// time-out, a cancel).
std::optional<std::vector<std::uint8_t>> ask_authority(const std::string& url, std::span<const std::uint8_t> request,
                                                       const std::atomic<bool>& cancel);

}  // namespace brivon::timestamps
