#pragma once
// The addresses the page's HTTP facility may reach, checked before any
// connection is made.
//
// Allowed: the configured origins of the web application and the hosted
// sign-in service, over HTTPS anywhere and over plain HTTP only on this
// computer's loopback address (the local stand-in services, on whatever
// ports the build was configured for). The
// address is parsed once, by curl's own parser, and that parsed form is what
// the request then uses, so the check and the connection cannot disagree.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

using CURLU = struct Curl_URL;

namespace brivon::shell {

inline constexpr Failure kAddressRefusedText{"address-refused", "Brivon may not connect to that address."};

struct AllowedOrigin {
    std::string scheme;  // "http" or "https"
    std::string host;    // lower case
    std::uint32_t port = 0;

    friend bool operator==(const AllowedOrigin&, const AllowedOrigin&) = default;
};

struct CurlUrlDeleter {
    void operator()(CURLU* url) const;
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// The scheme, lower-case host and port of a complete address, by curl's
// parser; nothing when it does not parse or carries credentials.
std::optional<AllowedOrigin> origin_of(std::string_view address);

class HttpAllowList {
public:
    explicit HttpAllowList(std::vector<AllowedOrigin> origins) : origins_(std::move(origins)) {}

    // The list for the configured origins: each HTTPS origin as it is, each
    // plain HTTP origin on 127.0.0.1 or localhost under both of those names
    // on its port; any other plain HTTP origin is left out.
    static HttpAllowList standard(const std::vector<std::string_view>& configured_origins);

    // The parsed address when it is allowed; kAddressRefusedText otherwise.
    Result<CurlUrl> check(std::string_view address) const;

    const std::vector<AllowedOrigin>& origins() const { return origins_; }

private:
    std::vector<AllowedOrigin> origins_;
};

}  // namespace brivon::shell
