#pragma once
// RFC 3161 time-stamps through OpenSSL's TS functions: the request that asks
// an authority to stamp a SHA-256 digest, and the check of its reply. With
// openssl.cpp this is the only place libcrypto is used; every object is
// released on every path and nothing is left on OpenSSL's error queue.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "seal/openssl.hpp"

namespace brivon::seal::rfc3161 {

// A request as make_request makes it is under 100 bytes; a reply carries the
// authority's certificates and is a few kilobytes.
inline constexpr std::size_t kMaxRequestBytes = 1024;
inline constexpr std::size_t kMaxReplyBytes = 64 * 1024;
inline constexpr std::size_t kMaxTrustAnchorBytes = 256 * 1024;

// A DER TimeStampReq: version 1, the SHA-256 message imprint of the digest,
// a fresh random 64-bit nonce, and the authority's certificate asked for.
// Nothing when OpenSSL cannot make one.
std::optional<std::vector<std::uint8_t>> make_request(const openssl::Digest& digest);

// The digest a request asks to have stamped: nothing unless the bytes are
// exactly one DER request of version 1 for a SHA-256 imprint with a nonce,
// of at most kMaxRequestBytes.
std::optional<openssl::Digest> request_digest(std::span<const std::uint8_t> request);

enum class TokenVerdict {
    Ok,
    Unreadable,     // not a reply, not granted, or holds no token
    AnotherDigest,  // a token for something else than the digest expected
    WrongNonce,     // not the answer to the request that was sent
    Untrusted,      // not signed by a time-stamping certificate that chains to a trust anchor
};

std::string_view token_verdict_text(TokenVerdict verdict);

struct TokenCheck {
    TokenVerdict verdict = TokenVerdict::Unreadable;
    // When the verdict is Ok: the time the authority vouches for, as
    // RFC 3339 in UTC ("2024-06-10T06:13:21Z", with the token's fraction of
    // a second when it has one), and the authority's name (its signing
    // certificate's common name, else its whole subject).
    std::string time;
    std::string authority;
};

// Checks a reply (a DER TimeStampResp of at most kMaxReplyBytes): its status
// is granted and it holds a token; the token stamps exactly this SHA-256
// digest; it answers the request's nonce (when the request is given); and
// its signature verifies with a certificate that may sign time-stamps and
// chains to one of the trust anchors (PEM certificates) at the current time.
// The first check that fails gives the verdict, in that order.
TokenCheck check_reply(std::span<const std::uint8_t> reply, const openssl::Digest& digest,
                       std::optional<std::span<const std::uint8_t>> request, std::string_view trust_anchors_pem);

// How many certificates a PEM text holds (0 when it is larger than
// kMaxTrustAnchorBytes).
std::size_t count_certificates(std::string_view pem);

}  // namespace brivon::seal::rfc3161
