#pragma once
// Which addresses the recorder may send recordings to: the web application's
// own upload endpoint for one artwork and kind, at the web application's own
// origin and nowhere else (no other loopback port, no plain http unless the
// origin is, no other host of its domain).

#include <string_view>

namespace brivon::sync {

enum class UploadKind { Segment, Process };

// "segment" or "process", the last path component of the upload address.
std::string_view upload_kind_name(UploadKind kind);

// The web application's origin ("scheme://host[:port]"), fixed at build time.
std::string_view configured_web_origin();

// True when url is exactly web_origin + "/api/artworks/<artwork_id>/<kind>":
// the same scheme, host and port, compared byte for byte, and nothing more.
bool upload_address_allowed(std::string_view url, std::string_view artwork_id, UploadKind kind,
                            std::string_view web_origin);

}  // namespace brivon::sync
