#include "sync/address_rule.hpp"

#include <string>

namespace brivon::sync {

std::string_view upload_kind_name(UploadKind kind) { return kind == UploadKind::Segment ? "segment" : "process"; }

std::string_view configured_web_origin() { return BRIVON_WEB_ORIGIN; }

bool upload_address_allowed(std::string_view url, std::string_view artwork_id, UploadKind kind,
                            std::string_view web_origin) {
    // An origin that is none (no scheme, a path, a query) allows nothing.
    if (!(web_origin.starts_with("https://") || web_origin.starts_with("http://")) ||
        web_origin.find_first_of("/?#@\r\n", web_origin.find("://") + 3) != std::string_view::npos) {
        return false;
    }
    std::string expected(web_origin);
    expected += "/api/artworks/";
    expected += artwork_id;
    expected += '/';
    expected += upload_kind_name(kind);
    return url == expected;
}

}  // namespace brivon::sync
