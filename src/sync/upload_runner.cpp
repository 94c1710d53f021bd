#include "sync/upload_runner.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/unique_fd.hpp"
#include "seal/openssl.hpp"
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

// The file part, read from one open descriptor at the size it had when it
// was opened. With an expected digest every byte is hashed on its way out,
// and the last read is withheld (the transfer aborted) unless the whole
// file hashed to it.
struct FileSource {
    UniqueFd fd;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::optional<seal::openssl::Digest> expected;
    std::optional<seal::openssl::Sha256> hash;
};

std::size_t read_file_part(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto& source = *static_cast<FileSource*>(user);
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size * count, source.size - source.offset));
    if (want == 0) return 0;
    ssize_t n = 0;
    do {
        n = ::pread(source.fd.get(), buffer, want, static_cast<off_t>(source.offset));
    } while (n < 0 && errno == EINTR);
    // A file cut short since it was opened is not the file that was checked.
    if (n <= 0) return CURL_READFUNC_ABORT;
    const auto got = static_cast<std::size_t>(n);
    source.offset += got;
    if (source.hash) {
        source.hash->update({reinterpret_cast<const std::uint8_t*>(buffer), got});
        if (source.offset == source.size && source.hash->finish() != *source.expected) return CURL_READFUNC_ABORT;
    }
    return got;
}

// libcurl rewinds a part to send it again (a redirect, an authentication
// round); reading then starts over, hash and all.
int seek_file_part(void* user, curl_off_t offset, int origin) {
    auto& source = *static_cast<FileSource*>(user);
    if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
    source.offset = 0;
    if (source.expected) source.hash.emplace();
    return CURL_SEEKFUNC_OK;
}

// Opens the file to send, never following a link in its last part.
std::optional<FileSource> open_file_source(const UploadRequest& request) {
    FileSource source;
    source.fd = UniqueFd(::open(request.file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!source.fd || ::fstat(source.fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    source.size = static_cast<std::uint64_t>(info.st_size);
    source.expected = request.sha256;
    if (source.expected) source.hash.emplace();
    return source;
}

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

    auto source = open_file_source(request);
    if (!source) return fail(request.failure_text);
    CurlMime form(curl_mime_init(handle));
    if (!form) return fail(request.failure_text);
    // The part carries the file's name as a file part does.
    curl_mimepart* file_part = curl_mime_addpart(form.get());
    if (file_part == nullptr || curl_mime_name(file_part, "file") != CURLE_OK ||
        curl_mime_data_cb(file_part, static_cast<curl_off_t>(source->size), read_file_part, seek_file_part, nullptr,
                          &*source) != CURLE_OK ||
        curl_mime_filename(file_part, request.file.filename().c_str()) != CURLE_OK ||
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
    transfer.size = source->size;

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
