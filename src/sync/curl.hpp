#pragma once
// libcurl, wrapped once: owning handles that release on every path, and the
// process-wide initialisation done exactly once.

#include <curl/curl.h>

#include <memory>

namespace brivon::sync {

// curl_global_init, once per process, before the first handle.
void ensure_curl_ready();

// Makes the handle open its sockets close-on-exec, atomically: this libcurl
// opens them without, and the program restarts itself with exec while other
// threads may be connecting. A socket inherited by the new program would
// stay open, unused, for as long as it runs (a server waiting for its TLS
// greeting then waits for good). False when the option cannot be set.
bool open_sockets_close_on_exec(CURL* easy);

struct CurlEasyDelete {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlMimeDelete {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDelete>;
using CurlMime = std::unique_ptr<curl_mime, CurlMimeDelete>;

// A header list whose texts are overwritten before they are freed, for lists
// that carry a secret.
class CurlHeaders {
public:
    CurlHeaders() = default;
    ~CurlHeaders();
    CurlHeaders(const CurlHeaders&) = delete;
    CurlHeaders& operator=(const CurlHeaders&) = delete;

    // False when libcurl could not copy the line.
    bool append(const char* line);
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

}  // namespace brivon::sync
