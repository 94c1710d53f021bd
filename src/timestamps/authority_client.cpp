#include "timestamps/authority_client.hpp"

#include "core/config.hpp"
#include "seal/rfc3161.hpp"
#include "sync/curl.hpp"

namespace brivon::timestamps {

namespace {

struct Exchange {
    std::vector<std::uint8_t> body;
    bool too_large = false;
    const std::atomic<bool>* cancel = nullptr;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const std::size_t bytes = size * count;
    if (bytes > seal::rfc3161::kMaxReplyBytes - exchange.body.size()) {
        exchange.too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    exchange.body.insert(exchange.body.end(), data, data + bytes);
    return bytes;
}

// Called many times a second, also while nothing arrives: a cancel ends the
// exchange within a moment.
int on_transfer_info(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Exchange*>(user)->cancel->load() ? 1 : 0;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ask_authority(const std::string& url, std::span<const std::uint8_t> request,
                                                       const std::atomic<bool>& cancel) {
    if (request.empty() || request.size() > seal::rfc3161::kMaxRequestBytes || cancel.load()) return std::nullopt;
    sync::ensure_curl_ready();
    sync::CurlEasy easy(curl_easy_init());
    if (!easy) return std::nullopt;
    sync::CurlHeaders headers;
    if (!headers.append("Content-Type: application/timestamp-query") ||
        !headers.append("Accept: application/timestamp-reply")) {
        return std::nullopt;
    }
    Exchange exchange;
    exchange.cancel = &cancel;
    const std::string user_agent = std::string(config::kProductName) + "/" + std::string(config::kVersion);
    CURL* e = easy.get();
    const bool ready = curl_easy_setopt(e, CURLOPT_URL, url.c_str()) == CURLE_OK &&
                       curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                       curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
                       curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK && sync::open_sockets_close_on_exec(e) &&
                       curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, kAuthorityConnectTimeoutMs) == CURLE_OK &&
                       curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, kAuthorityTimeoutMs) == CURLE_OK &&
                       curl_easy_setopt(e, CURLOPT_USERAGENT, user_agent.c_str()) == CURLE_OK &&
                       curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
                       curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.data()) == CURLE_OK &&
                       curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.size())) == CURLE_OK &&
                       curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
                       curl_easy_setopt(e, CURLOPT_WRITEDATA, &exchange) == CURLE_OK &&
                       curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_transfer_info) == CURLE_OK &&
                       curl_easy_setopt(e, CURLOPT_XFERINFODATA, &exchange) == CURLE_OK &&
                       curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    if (!ready) return std::nullopt;
    const CURLcode code = curl_easy_perform(e);
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK || status != 200 || exchange.too_large || exchange.body.empty()) return std::nullopt;
    return std::move(exchange.body);
}

}  // namespace brivon::timestamps
