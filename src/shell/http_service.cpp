#include "shell/http_service.hpp"

#include <curl/curl.h>

#include <mutex>

#include "core/config.hpp"
#include "core/text.hpp"
#include "sync/curl.hpp"

namespace brivon::shell {

namespace {

// Browsers stop after twenty redirects; so does this.
constexpr int kMaxRedirects = 20;
constexpr long kConnectTimeoutMs = 30000;

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

bool is_token(std::string_view text) {
    if (text.empty()) return false;
    for (unsigned char c : text) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

bool is_header_value(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Headers that describe the connection or the body framing: curl sets them
// from the request itself, and a page may not set them in a browser either.
bool is_managed_header(std::string_view lower_name) {
    return lower_name == "host" || lower_name == "content-length" || lower_name == "transfer-encoding" ||
           lower_name == "connection" || lower_name == "expect" || lower_name == "keep-alive" ||
           lower_name == "upgrade" || lower_name == "te";
}

std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

struct Exchange {
    HttpResponse response;
    const std::atomic<bool>* cancelled = nullptr;
    std::size_t max_body_bytes = kMaxReplyBodyBytes;
    std::size_t header_bytes = 0;
    bool too_large = false;
};

// curl hands over the body as decoded, so the limit counts decoded bytes.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    const size_t bytes = size * count;
    if (bytes > exchange->max_body_bytes - exchange->response.body.size()) {
        exchange->too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    exchange->response.body.append(data, bytes);
    return bytes;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    exchange->header_bytes += size * count;
    if (exchange->header_bytes > kMaxReplyHeaderBytes) {
        exchange->too_large = true;
        return 0;
    }
    const std::string_view line = trim_spaces(std::string_view(data, size * count));
    if (line.starts_with("HTTP/")) {
        // A new status line: interim answers (100 Continue) are forgotten.
        exchange->response.headers.clear();
        const auto first_space = line.find(' ');
        const auto second_space = first_space == std::string_view::npos ? first_space : line.find(' ', first_space + 1);
        exchange->response.status_text =
            second_space == std::string_view::npos ? std::string() : std::string(line.substr(second_space + 1));
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        exchange->response.headers.emplace_back(ascii_lower(trim_spaces(line.substr(0, colon))),
                                                std::string(trim_spaces(line.substr(colon + 1))));
    }
    return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* exchange = static_cast<Exchange*>(user);
    return exchange->cancelled != nullptr && exchange->cancelled->load() ? 1 : 0;
}

struct Hop {
    HttpResponse response;
    std::string redirect_url;
};

Result<Hop> exchange_once(const HttpRequest& request, CurlUrl url, const std::atomic<bool>* cancelled,
                          std::size_t max_body_bytes) {
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return fail(kRequestFailedText);
    CURL* e = easy.get();

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    auto add_header = [&headers](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown == nullptr) return false;
        (void)headers.release();
        headers.reset(grown);
        return true;
    };
    bool has_user_agent = false;
    for (const auto& [name, value] : request.headers) {
        const std::string lower = ascii_lower(name);
        if (is_managed_header(lower)) continue;
        if (lower == "user-agent") has_user_agent = true;
        // "Name;" is curl's way of sending a header with an empty value.
        std::string line = name;
        line += value.empty() ? ";" : ": ";
        line += value;
        if (!add_header(line)) return fail(kRequestFailedText);
    }
    // No "Expect: 100-continue" round trip for bodies.
    if (!add_header("Expect:")) return fail(kRequestFailedText);

    Exchange exchange;
    exchange.cancelled = cancelled;
    exchange.max_body_bytes = max_body_bytes;
    const std::string user_agent = std::string(config::kProductName) + "/" + std::string(config::kVersion);

    curl_easy_setopt(e, CURLOPT_CURLU, url.get());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    if (!sync::open_sockets_close_on_exec(e)) return fail(kRequestFailedText);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    if (!has_user_agent) curl_easy_setopt(e, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &exchange);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

    // curl reads the body during the transfer: it must outlive perform.
    static const std::string kNoBody;
    if (request.method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        if (request.body || request.method == "POST") {
            const std::string& body = request.body ? *request.body : kNoBody;
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
        }
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const CURLcode code = curl_easy_perform(e);
    if (exchange.too_large) return fail(kReplyTooLargeText);
    if (code == CURLE_ABORTED_BY_CALLBACK) return fail(kRequestCancelledText);
    if (code != CURLE_OK) return fail(kRequestFailedText);

    Hop hop;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &exchange.response.status);
    char* redirect = nullptr;
    if (curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect != nullptr) {
        hop.redirect_url = redirect;
    }
    hop.response = std::move(exchange.response);
    return hop;
}

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void drop_headers(HeaderList& headers, bool (*matches)(std::string_view lower_name)) {
    std::erase_if(headers, [matches](const auto& header) { return matches(ascii_lower(header.first)); });
}

}  // namespace

HttpService::HttpService(HttpAllowList allow_list) : allow_list_(std::move(allow_list)) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<HttpResponse> HttpService::perform(HttpRequest request, const std::atomic<bool>* cancelled,
                                          std::size_t max_body_bytes) const {
    if (!is_token(request.method)) return fail(kBadRequestText);
    for (const auto& [name, value] : request.headers) {
        if (!is_token(name) || !is_header_value(value)) return fail(kBadRequestText);
    }
    for (int hops = 0; hops <= kMaxRedirects; ++hops) {
        auto url = allow_list_.check(request.url);
        if (!url) return fail(url.error());
        auto hop = exchange_once(request, std::move(*url), cancelled, max_body_bytes);
        if (!hop) return fail(hop.error());
        HttpResponse& response = hop->response;
        response.url = request.url;
        response.redirected = hops > 0;
        if (!is_redirect(response.status) || hop->redirect_url.empty() || request.redirect == RedirectMode::Manual) {
            return std::move(response);
        }
        if (request.redirect == RedirectMode::Error) return fail(kRedirectRefusedText);

        // The method and body change as a browser changes them.
        const bool to_get = (response.status == 303 && request.method != "HEAD") ||
                            ((response.status == 301 || response.status == 302) && request.method == "POST");
        if (to_get) {
            request.method = "GET";
            request.body.reset();
            drop_headers(request.headers, [](std::string_view name) { return name.starts_with("content-"); });
        }
        // Credentials are not handed on to another origin.
        if (origin_of(hop->redirect_url) != origin_of(request.url)) {
            drop_headers(request.headers, [](std::string_view name) { return name == "authorization"; });
        }
        request.url = std::move(hop->redirect_url);
    }
    return fail(kRequestFailedText);
}

}  // namespace brivon::shell
