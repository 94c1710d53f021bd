#pragma once
// The page's HTTP facility: requests made by the backend with libcurl, so
// they are not subject to the web view's origin rules, limited to the
// allow-list. Redirects are followed here, one hop at a time, and every hop
// is checked against the allow-list before it is contacted.

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "shell/http_allow_list.hpp"

namespace brivon::shell {

inline constexpr Failure kRequestFailedText{"request-failed",
                                            "The server could not be reached. Check your connection and try again."};
inline constexpr Failure kRequestCancelledText{"request-cancelled", "The request was cancelled."};
inline constexpr Failure kBadRequestText{"bad-request", "The request is not valid."};
inline constexpr Failure kRedirectRefusedText{"redirect-refused",
                                              "The server answered with a redirect, which was not allowed."};
inline constexpr Failure kReplyTooLargeText{"reply-too-large", "The server's answer was too large to read."};

// The most a reply may hold once decoded: the web application's replies are
// small and its pictures a few megabytes. A compressed reply counts by what
// it decodes to, so a small bomb fails here instead of filling memory (and
// the page's, which receives the body).
inline constexpr std::size_t kMaxReplyBodyBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxReplyHeaderBytes = 256 * 1024;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

enum class RedirectMode { Follow, Error, Manual };

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HeaderList headers;
    std::optional<std::string> body;
    RedirectMode redirect = RedirectMode::Follow;
};

struct HttpResponse {
    long status = 0;
    std::string status_text;
    HeaderList headers;  // names in lower case, in the order received
    std::string body;
    std::string url;  // the final address after redirects
    bool redirected = false;
};

class HttpService {
public:
    explicit HttpService(HttpAllowList allow_list);

    // Blocks until the exchange ends; meant for a worker. Setting cancelled
    // aborts it with kRequestCancelledText; a reply past max_body_bytes
    // (decoded) fails with kReplyTooLargeText.
    Result<HttpResponse> perform(HttpRequest request, const std::atomic<bool>* cancelled = nullptr,
                                 std::size_t max_body_bytes = kMaxReplyBodyBytes) const;

    const HttpAllowList& allow_list() const { return allow_list_; }

private:
    HttpAllowList allow_list_;
};

}  // namespace brivon::shell
