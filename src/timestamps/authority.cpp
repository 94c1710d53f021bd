#include "timestamps/authority.hpp"

#include <algorithm>

#include "seal/rfc3161.hpp"
#include "timestamps/embedded_authority.hpp"

namespace brivon::timestamps {

namespace {

constexpr std::size_t kMaxUrlBytes = 2048;

std::string_view after_scheme(std::string_view url) {
    for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        if (url.starts_with(scheme)) return url.substr(scheme.size());
    }
    return {};
}

}  // namespace

AuthoritySettings embedded_authority() {
    return {std::string(kEmbeddedAuthorityUrl), std::string(kEmbeddedAuthorityAnchors)};
}

bool is_usable_authority_url(std::string_view url) {
    if (url.size() > kMaxUrlBytes) return false;
    if (std::any_of(url.begin(), url.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte <= 0x20 || byte == 0x7F;
        })) {
        return false;
    }
    const std::string_view rest = after_scheme(url);
    return !rest.empty() && rest.front() != '/';
}

bool is_configured(const AuthoritySettings& settings) {
    return is_usable_authority_url(settings.url) && seal::rfc3161::count_certificates(settings.trust_anchors_pem) > 0;
}

std::string authority_host(std::string_view url) {
    std::string_view rest = after_scheme(url);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    if (rest.starts_with('[')) return std::string(rest.substr(0, rest.find(']') + 1));
    return std::string(rest.substr(0, rest.find(':')));
}

}  // namespace brivon::timestamps
