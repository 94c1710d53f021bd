#include "updates/fetch.hpp"

#include "core/config.hpp"
#include "sync/curl.hpp"

namespace brivon::updates {

namespace {

constexpr long kConnectTimeoutMs = 15'000;
constexpr long kMaxRedirects = 5;

struct Transfer {
    CURL* easy = nullptr;
    const FetchRequest* request = nullptr;
    const FetchProgress* progress = nullptr;
    FetchReply reply;
    std::optional<std::uint64_t> total;
    bool total_read = false;
    long refused_status = 0;
    bool too_large = false;
};

bool is_success(long status) { return status >= 200 && status <= 299; }

// A redirect's own body is not the reply; only the final answer's counts.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    if (!is_success(status)) {
        transfer.refused_status = status;
        return CURL_WRITEFUNC_ERROR;
    }
    if (!transfer.total_read) {
        transfer.total_read = true;
        curl_off_t length = -1;
        if (curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
            transfer.total = static_cast<std::uint64_t>(length);
        }
        if (transfer.total && *transfer.total > transfer.request->max_bytes) {
            transfer.too_large = true;
            return CURL_WRITEFUNC_ERROR;
        }
    }
    if (bytes > transfer.request->max_bytes - transfer.reply.body.size()) {
        transfer.too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    transfer.reply.body.insert(transfer.reply.body.end(), data, data + bytes);
    if (*transfer.progress) (*transfer.progress)(transfer.reply.body.size(), transfer.total);
    return bytes;
}

}  // namespace

std::expected<FetchReply, FetchFailure> fetch(const FetchRequest& request, const FetchProgress& progress) {
    sync::ensure_curl_ready();
    sync::CurlEasy easy(curl_easy_init());
    if (!easy) return std::unexpected(FetchFailure{0, "the HTTP client could not be made"});
    Transfer transfer;
    transfer.easy = easy.get();
    transfer.request = &request;
    transfer.progress = &progress;

    sync::CurlHeaders headers;
    const std::string accept = "Accept: " + request.accept;
    if (!request.accept.empty() && !headers.append(accept.c_str())) {
        return std::unexpected(FetchFailure{0, "the request could not be made"});
    }
    const std::string user_agent = std::string(config::kProductName) + "/" + std::string(config::kVersion);
    CURL* e = easy.get();
    const bool ready =
        curl_easy_setopt(e, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs) == CURLE_OK &&
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count())) == CURLE_OK &&
        curl_easy_setopt(e, CURLOPT_USERAGENT, user_agent.c_str()) == CURLE_OK &&
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
        (request.ca_file.empty() || curl_easy_setopt(e, CURLOPT_CAINFO, request.ca_file.c_str()) == CURLE_OK);
    if (!ready) return std::unexpected(FetchFailure{0, "the request could not be made"});

    const CURLcode code = curl_easy_perform(e);
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &transfer.reply.status);
    if (transfer.refused_status != 0) {
        return std::unexpected(FetchFailure{transfer.refused_status, "the server answered with status " +
                                                                         std::to_string(transfer.refused_status)});
    }
    if (transfer.too_large) {
        return std::unexpected(FetchFailure{0, "the reply is larger than " + std::to_string(request.max_bytes) + " bytes"});
    }
    if (code != CURLE_OK) return std::unexpected(FetchFailure{0, curl_easy_strerror(code)});
    // A reply without a body never reached on_body.
    if (!is_success(transfer.reply.status)) {
        return std::unexpected(FetchFailure{transfer.reply.status, "the server answered with status " +
                                                                         std::to_string(transfer.reply.status)});
    }
    return std::move(transfer.reply);
}

}  // namespace brivon::updates
