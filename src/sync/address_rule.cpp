#include "sync/address_rule.hpp"

#include <string>

namespace brivon::sync {

namespace {

bool host_allowed(std::string_view host, bool secure, std::string_view base_domain) {
    if (host == "127.0.0.1" || host == "localhost") return true;
    if (!secure || base_domain.empty()) return false;
    if (host == base_domain) return true;
    return host.size() > base_domain.size() + 1 && host.ends_with(base_domain) &&
           host[host.size() - base_domain.size() - 1] == '.';
}

}  // namespace

std::string_view upload_kind_name(UploadKind kind) {
    return kind == UploadKind::Segment ? "segment" : "process";
}

std::string_view configured_web_base_domain() {
    return BRIVON_WEB_BASE_DOMAIN;
}

bool upload_address_allowed(std::string_view url, std::string_view artwork_id, UploadKind kind,
                            std::string_view base_domain) {
    if (url.find_first_of("?#\r\n") != std::string_view::npos) return false;
    bool secure = false;
    std::string_view rest;
    if (url.starts_with("https://")) {
        secure = true;
        rest = url.substr(8);
    } else if (url.starts_with("http://")) {
        rest = url.substr(7);
    } else {
        return false;
    }
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view host_part = rest.substr(0, slash);
    const std::string_view path = rest.substr(slash);
    std::string expected = "/api/artworks/";
    expected += artwork_id;
    expected += '/';
    expected += upload_kind_name(kind);
    if (path != expected) return false;
    if (host_part.find('@') != std::string_view::npos) return false;
    return host_allowed(host_part.substr(0, host_part.find(':')), secure, base_domain);
}

}  // namespace brivon::sync
