#pragma once
// A small HTTP/1.1 server on a loopback address for tests: one thread that
// answers each request through a handler and closes the connection. It
// counts the connections it accepted, so a test can tell that a refused
// request never reached it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brivon::testing {

struct HttpExchange {
    std::string method;
    std::string target;                          // path and query
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

struct HttpAnswer {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

class LoopbackHttpServer {
public:
    using Handler = std::function<HttpAnswer(const HttpExchange&)>;

    // port 0 picks a free one. Throws when the port cannot be bound.
    LoopbackHttpServer(std::uint16_t port, Handler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    int connections() const { return connections_.load(); }
    std::vector<HttpExchange> received() const;

private:
    void serve();
    void answer(int client);

    Handler handler_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<int> connections_{0};
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<HttpExchange> received_;
    std::thread thread_;
};

// A loopback TCP port that was free a moment ago.
std::uint16_t free_loopback_port();

}  // namespace brivon::testing
