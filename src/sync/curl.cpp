#include "sync/curl.hpp"

#include <sys/socket.h>

#include <cstring>
#include <mutex>

namespace brivon::sync {

void ensure_curl_ready() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

curl_socket_t open_close_on_exec(void*, curlsocktype purpose, curl_sockaddr* address) {
    if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    return fd < 0 ? CURL_SOCKET_BAD : fd;
}

}  // namespace

bool open_sockets_close_on_exec(CURL* easy) {
    return curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, open_close_on_exec) == CURLE_OK;
}

CurlHeaders::~CurlHeaders() {
    for (curl_slist* item = list_; item != nullptr; item = item->next) {
        if (item->data == nullptr) continue;
        volatile char* data = item->data;
        for (std::size_t i = 0, n = std::strlen(item->data); i < n; ++i) data[i] = 0;
    }
    curl_slist_free_all(list_);
}

bool CurlHeaders::append(const char* line) {
    curl_slist* grown = curl_slist_append(list_, line);
    if (grown == nullptr) return false;
    list_ = grown;
    return true;
}

}  // namespace brivon::sync
