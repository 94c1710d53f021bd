#include "shell/http_allow_list.hpp"

#include <curl/curl.h>

#include <array>
#include <optional>
#include <string_view>

#include "core/text.hpp"

namespace brivon::shell {

namespace {

// The two names of this computer's loopback address that a plain HTTP
// origin may use; either form reaches the same local service.
constexpr std::array<std::string_view, 2> kLoopbackNames{"127.0.0.1", "localhost"};

bool is_loopback_name(std::string_view host) {
    for (std::string_view name : kLoopbackNames) {
        if (host == name) return true;
    }
    return false;
}

struct CurlText {
    char* text = nullptr;
    ~CurlText() { curl_free(text); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    CurlText out;
    if (curl_url_get(url, which, &out.text, flags) != CURLUE_OK || out.text == nullptr) return std::nullopt;
    return std::string(out.text);
}

struct Parsed {
    CurlUrl url;
    AllowedOrigin origin;
};

std::optional<Parsed> parse(std::string_view address) {
    if (address.find('\0') != std::string_view::npos) return std::nullopt;
    CurlUrl url(curl_url());
    if (!url) return std::nullopt;
    // No guessing of a missing scheme; the address must be complete.
    if (curl_url_set(url.get(), CURLUPART_URL, std::string(address).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    // Credentials in an address are refused, as browsers refuse them.
    if (part(url.get(), CURLUPART_USER) || part(url.get(), CURLUPART_PASSWORD)) return std::nullopt;
    auto scheme = part(url.get(), CURLUPART_SCHEME);
    auto host = part(url.get(), CURLUPART_HOST);
    auto port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    std::uint32_t port_number = 0;
    for (char c : *port) {
        if (c < '0' || c > '9' || port_number > 65535) return std::nullopt;
        port_number = port_number * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return Parsed{std::move(url), AllowedOrigin{ascii_lower(*scheme), ascii_lower(*host), port_number}};
}

}  // namespace

std::optional<AllowedOrigin> origin_of(std::string_view address) {
    auto parsed = parse(address);
    if (!parsed) return std::nullopt;
    return std::move(parsed->origin);
}

void CurlUrlDeleter::operator()(CURLU* url) const { curl_url_cleanup(url); }

HttpAllowList HttpAllowList::standard(const std::vector<std::string_view>& configured_origins) {
    std::vector<AllowedOrigin> origins;
    const auto add = [&origins](AllowedOrigin origin) {
        for (const auto& known : origins) {
            if (known == origin) return;
        }
        origins.push_back(std::move(origin));
    };
    for (std::string_view configured : configured_origins) {
        auto parsed = parse(configured);
        if (!parsed) continue;
        const auto& origin = parsed->origin;
        if (origin.scheme == "https") {
            add(origin);
        } else if (origin.scheme == "http" && is_loopback_name(origin.host)) {
            for (std::string_view name : kLoopbackNames) add({"http", std::string(name), origin.port});
        }
    }
    return HttpAllowList(std::move(origins));
}

Result<CurlUrl> HttpAllowList::check(std::string_view address) const {
    auto parsed = parse(address);
    if (!parsed) return fail(kAddressRefusedText);
    for (const auto& allowed : origins_) {
        if (allowed == parsed->origin) return std::move(parsed->url);
    }
    return fail(kAddressRefusedText);
}

}  // namespace brivon::shell
