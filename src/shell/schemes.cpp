#include "shell/schemes.hpp"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/text.hpp"
#include "shell/bounded_stream.hpp"
#include "shell/byte_range.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/local_files.hpp"
#include "shell/shell_config.hpp"

namespace brivon::shell {

namespace {

std::string extension_of(std::string_view path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return ascii_lower(path.substr(dot + 1));
}

// Types of the user interface's own files.
const char* ui_content_type(std::string_view path) {
    const std::string ext = extension_of(path);
    if (ext == "html") return "text/html; charset=utf-8";
    if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
    if (ext == "css") return "text/css; charset=utf-8";
    if (ext == "json") return "application/json";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "png") return "image/png";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "webp") return "image/webp";
    if (ext == "ico") return "image/x-icon";
    if (ext == "woff2") return "font/woff2";
    if (ext == "woff") return "font/woff";
    if (ext == "ttf") return "font/ttf";
    if (ext == "wasm") return "application/wasm";
    if (ext == "txt") return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

// Types of local files: media only; anything else is served as bytes and
// never as a document that could run.
const char* file_content_type(std::string_view path) {
    const std::string ext = extension_of(path);
    if (ext == "mp4" || ext == "m4v") return "video/mp4";
    if (ext == "webm") return "video/webm";
    if (ext == "mov") return "video/quicktime";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "png") return "image/png";
    if (ext == "webp") return "image/webp";
    if (ext == "gif") return "image/gif";
    if (ext == "json") return "application/json";
    if (ext == "txt") return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

void finish(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, guint status, const char* reason,
            const char* content_type, SoupMessageHeaders* headers) {
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream, length));
    webkit_uri_scheme_response_set_status(response.get(), status, reason);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type);
    // The response takes the headers for its own. Headers given this way
    // replace the content type set above, so they carry it too: the media
    // player refuses a clip whose response names no type.
    if (headers != nullptr) {
        soup_message_headers_replace(headers, "Content-Type", content_type);
        webkit_uri_scheme_response_set_http_headers(response.get(), soup_message_headers_ref(headers));
    }
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_text(WebKitURISchemeRequest* request, guint status, const char* reason, std::string_view text,
                 SoupMessageHeaders* headers = nullptr) {
    GBytesPtr bytes(g_bytes_new(text.data(), text.size()));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    finish(request, stream.get(), static_cast<gint64>(text.size()), status, reason, "text/plain; charset=utf-8",
           headers);
}

std::string unescaped(const char* text) {
    if (text == nullptr) return {};
    GCharPtr decoded(g_uri_unescape_string(text, nullptr));
    return decoded ? std::string(decoded.get()) : std::string();
}

std::string host_of(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    GUri* parsed = uri != nullptr ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
    if (parsed == nullptr) return {};
    const char* host = g_uri_get_host(parsed);
    std::string out = host != nullptr ? host : "";
    g_uri_unref(parsed);
    return out;
}

void on_app_request(WebKitURISchemeRequest* request, gpointer) {
    if (host_of(request) != kAppHost) {
        finish_text(request, 404, "Not Found", "Not found.");
        return;
    }
    // The path arrives percent-encoded; resource names are plain.
    std::string path = unescaped(webkit_uri_scheme_request_get_path(request));
    if (path.empty() || path == "/") path = "/index.html";
    if (path.find("/../") != std::string::npos || path.find("/./") != std::string::npos || path.ends_with("/..")) {
        finish_text(request, 404, "Not Found", "Not found.");
        return;
    }
    const std::string resource = std::string(kUiResourcePrefix) + path;
    GBytesPtr bytes(g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
    if (!bytes) {
        finish_text(request, 404, "Not Found", "Not found.");
        return;
    }
    const gsize size = g_bytes_get_size(bytes.get());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    finish(request, stream.get(), static_cast<gint64>(size), 200, "OK", ui_content_type(path), nullptr);
}

// The absolute path named by a local-file address: the address carries it
// percent-encoded after the host, usually with its slashes encoded too.
std::string requested_file(WebKitURISchemeRequest* request) {
    std::string path = unescaped(webkit_uri_scheme_request_get_path(request));
    if (path.starts_with("//")) path.erase(0, 1);
    return path;
}

struct HeadersUnref {
    void operator()(SoupMessageHeaders* headers) const { soup_message_headers_unref(headers); }
};
using HeadersPtr = std::unique_ptr<SoupMessageHeaders, HeadersUnref>;

HeadersPtr file_headers() {
    HeadersPtr headers(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
    const std::string origin(kAppOrigin);
    soup_message_headers_append(headers.get(), "Access-Control-Allow-Origin", origin.c_str());
    soup_message_headers_append(headers.get(), "Access-Control-Expose-Headers",
                                "Content-Range, Content-Length, Accept-Ranges");
    soup_message_headers_append(headers.get(), "Accept-Ranges", "bytes");
    // Clips grow while they are recorded; never answer from a cache.
    soup_message_headers_append(headers.get(), "Cache-Control", "no-store");
    return headers;
}

void on_file_request(WebKitURISchemeRequest* request, gpointer) {
    HeadersPtr headers = file_headers();
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method != nullptr && std::string_view(method) == "OPTIONS") {
        // The check a page's fetch makes before sending a Range header.
        soup_message_headers_append(headers.get(), "Access-Control-Allow-Methods", "GET, HEAD");
        soup_message_headers_append(headers.get(), "Access-Control-Allow-Headers", "Range");
        finish_text(request, 204, "No Content", "", headers.get());
        return;
    }
    const auto resolved = resolve_local_file(requested_file(request), local_file_roots());
    if (!resolved) {
        const bool missing = resolved.error().text == kFileMissingText;
        finish_text(request, missing ? 404 : 403, missing ? "Not Found" : "Forbidden", resolved.error().text,
                    headers.get());
        return;
    }
    // Opened without following a link: the path was just made canonical,
    // and a link put in its place since then is not followed.
    const int fd = open(resolved->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) close(fd);
        finish_text(request, 404, "Not Found", kFileMissingText, headers.get());
        return;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);

    SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* range_header =
        request_headers != nullptr ? soup_message_headers_get_one(request_headers, "Range") : nullptr;
    const auto range = resolve_byte_range(
        range_header != nullptr ? std::optional<std::string_view>(range_header) : std::nullopt, size);
    const char* type = file_content_type(resolved->native());
    // The stream owns the descriptor from here on.
    const off_t start = range.kind == ByteRangeAnswer::Kind::Partial ? static_cast<off_t>(range.first) : 0;
    const bool positioned = lseek(fd, start, SEEK_SET) == start;
    GObjectPtr<GInputStream> file(g_unix_input_stream_new(fd, TRUE));
    if (!positioned) {
        finish_text(request, 404, "Not Found", kFileMissingText, headers.get());
        return;
    }

    switch (range.kind) {
        case ByteRangeAnswer::Kind::Whole:
            finish(request, file.get(), static_cast<gint64>(size), 200, "OK", type, headers.get());
            return;
        case ByteRangeAnswer::Kind::Unsatisfiable: {
            const std::string content_range = "bytes */" + std::to_string(size);
            soup_message_headers_append(headers.get(), "Content-Range", content_range.c_str());
            finish_text(request, 416, "Range Not Satisfiable", "", headers.get());
            return;
        }
        case ByteRangeAnswer::Kind::Partial: {
            const std::string content_range =
                "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" + std::to_string(size);
            soup_message_headers_append(headers.get(), "Content-Range", content_range.c_str());
            GObjectPtr<GInputStream> body(bounded_stream_new(file.get(), range.length()));
            finish(request, body.get(), static_cast<gint64>(range.length()), 206, "Partial Content", type,
                   headers.get());
            return;
        }
    }
}

}  // namespace

void register_schemes(WebKitWebContext* context) {
    const std::string app(kAppScheme);
    const std::string file(kFileScheme);
    webkit_web_context_register_uri_scheme(context, app.c_str(), on_app_request, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(context, file.c_str(), on_file_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, app.c_str());
    webkit_security_manager_register_uri_scheme_as_secure(security, file.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, file.c_str());
}

}  // namespace brivon::shell
