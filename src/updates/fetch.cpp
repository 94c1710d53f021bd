#include "updates/fetch.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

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
    // Where the body goes: memory, or a file.
    std::vector<std::uint8_t>* memory = nullptr;
    int fd = -1;
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
    bool total_read = false;
    long refused_status = 0;
    bool too_large = false;
    int write_error = 0;
};

bool is_success(long status) { return status >= 200 && status <= 299; }

bool store(Transfer& transfer, const char* data, std::size_t bytes) {
    if (transfer.memory != nullptr) {
        transfer.memory->insert(transfer.memory->end(), data, data + bytes);
        return true;
    }
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t written = ::write(transfer.fd, data + done, bytes - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            transfer.write_error = written < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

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
    if (bytes > transfer.request->max_bytes - transfer.received) {
        transfer.too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (!store(transfer, data, bytes)) return CURL_WRITEFUNC_ERROR;
    transfer.received += bytes;
    if (*transfer.progress) (*transfer.progress)(transfer.received, transfer.total);
    return bytes;
}

// Called many times a second, also while nothing arrives: a cancel ends the
// transfer within a moment.
int on_transfer_info(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& transfer = *static_cast<Transfer*>(user);
    const auto* cancel = transfer.request->cancel;
    return cancel != nullptr && cancel->load() ? 1 : 0;
}

std::expected<void, FetchFailure> perform(const FetchRequest& request, Transfer& transfer, long& status) {
    sync::ensure_curl_ready();
    sync::CurlEasy easy(curl_easy_init());
    if (!easy) return std::unexpected(FetchFailure{0, "the HTTP client could not be made"});
    transfer.easy = easy.get();
    transfer.request = &request;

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
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK && sync::open_sockets_close_on_exec(e) &&
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs) == CURLE_OK &&
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count())) == CURLE_OK &&
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.low_speed_bytes_per_second)) ==
            CURLE_OK &&
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_time.count())) == CURLE_OK &&
        curl_easy_setopt(e, CURLOPT_USERAGENT, user_agent.c_str()) == CURLE_OK &&
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_transfer_info) == CURLE_OK &&
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK &&
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
        (request.ca_file.empty() || curl_easy_setopt(e, CURLOPT_CAINFO, request.ca_file.c_str()) == CURLE_OK);
    if (!ready) return std::unexpected(FetchFailure{0, "the request could not be made"});

    const CURLcode code = curl_easy_perform(e);
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    if (transfer.refused_status != 0) {
        return std::unexpected(FetchFailure{
            transfer.refused_status, "the server answered with status " + std::to_string(transfer.refused_status)});
    }
    if (transfer.too_large) {
        return std::unexpected(
            FetchFailure{0, "the reply is larger than " + std::to_string(request.max_bytes) + " bytes"});
    }
    if (transfer.write_error != 0) {
        return std::unexpected(
            FetchFailure{0, std::string("the download could not be written: ") + std::strerror(transfer.write_error)});
    }
    if (code == CURLE_ABORTED_BY_CALLBACK) return std::unexpected(FetchFailure{0, "the download was cancelled", true});
    if (code != CURLE_OK) return std::unexpected(FetchFailure{0, curl_easy_strerror(code)});
    // A reply without a body never reached on_body.
    if (!is_success(status)) {
        return std::unexpected(FetchFailure{status, "the server answered with status " + std::to_string(status)});
    }
    return {};
}

}  // namespace

std::expected<FetchReply, FetchFailure> fetch(const FetchRequest& request, const FetchProgress& progress) {
    FetchReply reply;
    Transfer transfer;
    transfer.progress = &progress;
    transfer.memory = &reply.body;
    if (auto done = perform(request, transfer, reply.status); !done) return std::unexpected(done.error());
    return reply;
}

std::expected<std::uint64_t, FetchFailure> fetch_to_file(const FetchRequest& request, int fd,
                                                         const FetchProgress& progress) {
    Transfer transfer;
    transfer.progress = &progress;
    transfer.fd = fd;
    long status = 0;
    if (auto done = perform(request, transfer, status); !done) return std::unexpected(done.error());
    return transfer.received;
}

}  // namespace brivon::updates
