#include "sync/upload_runner.hpp"

#include <algorithm>
#include <system_error>

#include "sync/curl.hpp"
#include "sync/upload_outcome.hpp"

namespace brivon::sync {

namespace {

// Reply bodies are failure replies or small confirmations; anything past
// this is not kept (and so is no failure reply).
constexpr std::size_t kMaxReplyBytes = 1 << 20;
constexpr long kUploadBufferBytes = 512 * 1024;

struct Transfer {
    const UploadProgress* progress = nullptr;
    std::uint64_t size = 0;
    std::uint64_t last_done = 0;
    std::chrono::steady_clock::time_point last_report{};
    std::chrono::milliseconds interval{100};
    std::string reply;

    void report(std::uint64_t done) {
        last_done = done;
        last_report = std::chrono::steady_clock::now();
        if (*progress) (*progress)(done, size);
    }
};

std::size_t keep_reply(char* data, std::size_t size, std::size_t count, void* user) {
    auto& reply = static_cast<Transfer*>(user)->reply;
    const std::size_t bytes = size * count;
    if (reply.size() < kMaxReplyBytes) reply.append(data, std::min(bytes, kMaxReplyBytes - reply.size()));
    return bytes;
}

// libcurl calls this on the transferring thread many times a second; the
// person is told about the file part only, at most once per interval.
int on_transfer_info(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.size == 0 || sent <= 0) return 0;
    const std::uint64_t done = std::min<std::uint64_t>(static_cast<std::uint64_t>(sent), transfer.size);
    if (done > transfer.last_done && std::chrono::steady_clock::now() - transfer.last_report >= transfer.interval) {
        transfer.report(done);
    }
    return 0;
}

TransferEnd transfer_end(CURLcode code) {
    switch (code) {
        case CURLE_OK:
            return TransferEnd::Completed;
        case CURLE_OPERATION_TIMEDOUT:
            return TransferEnd::TimedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return TransferEnd::Unreachable;
        default:
            return TransferEnd::Failed;
    }
}

void wipe(std::string& secret) {
    volatile char* data = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) data[i] = 0;
    secret.clear();
}

// The header line, built in memory and overwritten once libcurl has its copy.
bool add_bearer(CurlHeaders& headers, const std::string& token) {
    std::string line = "Authorization: Bearer ";
    line += token;
    const bool added = headers.append(line.c_str());
    wipe(line);
    return added;
}

bool token_usable(const std::string& token) {
    return !token.empty() && token.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

}  // namespace

Result<void> run_upload(const UploadRequest& request, const UploadProgress& progress, const UploadLimits& limits) {
    // The caller checks the token; a line break here would still let it
    // write a second header, so it is refused again before anything is sent.
    if (!token_usable(request.token)) return fail(request.failure_text);

    ensure_curl_ready();
    CurlEasy easy(curl_easy_init());
    if (!easy) return fail(request.failure_text);
    CURL* handle = easy.get();

    CurlMime form(curl_mime_init(handle));
    if (!form) return fail(request.failure_text);
    curl_mimepart* file_part = curl_mime_addpart(form.get());
    if (file_part == nullptr || curl_mime_name(file_part, "file") != CURLE_OK ||
        curl_mime_filedata(file_part, request.file.c_str()) != CURLE_OK ||
        curl_mime_type(file_part, "video/mp4") != CURLE_OK) {
        return fail(request.failure_text);
    }
    for (const auto& field : request.fields) {
        curl_mimepart* part = curl_mime_addpart(form.get());
        if (part == nullptr || curl_mime_name(part, field.name.c_str()) != CURLE_OK ||
            curl_mime_data(part, field.value.data(), field.value.size()) != CURLE_OK) {
            return fail(request.failure_text);
        }
    }

    CurlHeaders headers;
    if (!add_bearer(headers, request.token)) return fail(request.failure_text);

    Transfer transfer;
    transfer.progress = &progress;
    transfer.interval = limits.progress_interval;
    std::error_code size_error;
    const auto size = std::filesystem::file_size(request.file, size_error);
    transfer.size = size_error ? 0 : static_cast<std::uint64_t>(size);

    const bool configured =
        curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK && open_sockets_close_on_exec(handle) &&
        // Long uploads through routers that forget quiet connections.
        curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_MIMEPOST, form.get()) == CURLE_OK &&
        // Larger writes than the default 64 KB: fewer system calls per file.
        curl_easy_setopt(handle, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count())) ==
            CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limits.low_speed_bytes_per_second)) ==
            CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.low_speed_time.count())) ==
            CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.max_time.count())) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, keep_reply) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_transfer_info) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    if (!configured) return fail(request.failure_text);

    if (transfer.size > 0) transfer.report(0);
    const CURLcode code = curl_easy_perform(handle);

    UploadOutcome outcome;
    outcome.end = transfer_end(code);
    if (outcome.end == TransferEnd::Completed) {
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &outcome.http_status);
        // A server may answer before it has read the request: only a
        // request that went out whole counts, and only then is the file
        // reported as sent.
        curl_off_t sent = -1;
        curl_off_t length = -1;
        outcome.body_sent = curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &sent) == CURLE_OK &&
                            curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &length) == CURLE_OK &&
                            length >= 0 && sent == length;
        if (outcome.body_sent && transfer.size > 0 && transfer.last_done < transfer.size)
            transfer.report(transfer.size);
    }
    outcome.confirmed = !request.confirms || request.confirms(transfer.reply);
    outcome.reply_body = std::move(transfer.reply);
    return upload_result(outcome, request.offline_text, request.failure_text);
}

UploadProgress up_progress_events(EventSink& sink) {
    return [&sink](std::uint64_t done, std::uint64_t total) {
        emit_progress(sink, Progress{"up", done, total, total, 0});
    };
}

}  // namespace brivon::sync
