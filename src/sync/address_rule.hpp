#pragma once
// Which addresses the recorder may send recordings to: the web application's
// own upload endpoint for one artwork and kind, on the web application's
// domain over HTTPS, or on this computer's loopback.

#include <string_view>

namespace brivon::sync {

enum class UploadKind { Segment, Process };

// "segment" or "process", the last path component of the upload address.
std::string_view upload_kind_name(UploadKind kind);

// The web application's base domain, fixed at build time.
std::string_view configured_web_base_domain();

// True when url is "http(s)://" + host[:port] + "/api/artworks/<artwork_id>/<kind>"
// with no query, fragment or line break, and the host is "127.0.0.1" or
// "localhost" (either scheme) or, over https only, base_domain or a sub-host
// of it. Hosts compare exactly. A host part with user information ("@") is
// refused: the text before "@" is not the host a client connects to.
bool upload_address_allowed(std::string_view url, std::string_view artwork_id, UploadKind kind,
                            std::string_view base_domain);

}  // namespace brivon::sync
