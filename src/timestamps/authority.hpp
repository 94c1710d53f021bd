#pragma once
// The time-stamping authority a build trusts: where its RFC 3161 service
// answers and the certificates its tokens must chain to. Both are fixed when
// the program is built (BRIVON_TSA_URL, BRIVON_TSA_CA_FILE); a build without
// them has no authority, and nothing is ever sent anywhere for a time-stamp.

#include <string>
#include <string_view>

namespace brivon::timestamps {

struct AuthoritySettings {
    // An http or https address that takes RFC 3161 requests by POST. Plain
    // http is the usual form for such services: the token is signed, and
    // its check never trusts the connection it came over.
    std::string url;
    // PEM certificates a token's signer must chain to.
    std::string trust_anchors_pem;
};

// The authority compiled into this program.
AuthoritySettings embedded_authority();

// Whether the address may be asked: "http://" or "https://", a host after
// it, at most 2,048 bytes, no white space or control characters.
bool is_usable_authority_url(std::string_view url);

// Configured: a usable address and at least one trust anchor.
bool is_configured(const AuthoritySettings& settings);

// The address's host, for naming the authority to a person: "tsa.example"
// of "https://tsa.example:8443/stamp".
std::string authority_host(std::string_view url);

}  // namespace brivon::timestamps
