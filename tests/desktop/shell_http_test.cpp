// The page's HTTP facility in the real program, against a loopback server on
// port 3000, the web application's stand-in port. ctest runs this test alone
// among those that bind the port (RESOURCE_LOCK).

#include "shell_fixture.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include "core/unique_fd.hpp"
#include "support/http_server.hpp"
#include "support/recording_args.hpp"
#include "support/test_windows.hpp"

namespace brivon {
namespace {

using namespace std::chrono_literals;
using testing::HttpAnswer;
using testing::HttpExchange;
using testing::LoopbackHttpServer;
using testing::ShellDesktopTest;
namespace fs = std::filesystem;

class ShellHttpDesktopTest : public ShellDesktopTest {};

// ---- The HTTP facility ---------------------------------------------------------

// Port 3000 belongs to the web application's stand-in: ctest runs the tests
// that bind it one at a time.
std::unique_ptr<LoopbackHttpServer> listen_on_3000(LoopbackHttpServer::Handler handler) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        try {
            return std::make_unique<LoopbackHttpServer>(3000, handler);
        } catch (const std::exception&) {
            if (std::chrono::steady_clock::now() > deadline) throw;
            std::this_thread::sleep_for(250ms);
        }
    }
}

TEST_F(ShellHttpDesktopTest, HttpFacilityReachesTheStandInAndRefusesEverythingElse) {
    auto web = listen_on_3000([](const HttpExchange& exchange) {
        if (exchange.target == "/slow") std::this_thread::sleep_for(3s);
        HttpAnswer answer;
        answer.headers = {
            {"Content-Type", "application/json"},
            {"X-Seen-Auth", exchange.headers.count("authorization") ? exchange.headers.at("authorization") : ""}};
        answer.body =
            Json{{"data", {{"method", exchange.method}, {"target", exchange.target}, {"body", exchange.body}}}}.dump();
        return answer;
    });
    LoopbackHttpServer other(0, [](const HttpExchange&) { return HttpAnswer{}; });
    start();

    const Json got = value(
        "const r = await brivonShell.fetch('http://127.0.0.1:3000/api/profile?x=1', {headers: {Authorization: 'Bearer "
        "t'}});"
        "return [r.status, r.ok, r.headers.get('x-seen-auth'), (await r.json()).data, r.url];");
    // Compared without key order: the driver's transport does not keep it.
    EXPECT_EQ(nlohmann::json::parse(got.dump()),
              nlohmann::json::parse(Json::array({200,
                                                 true,
                                                 "Bearer t",
                                                 {{"method", "GET"}, {"target", "/api/profile?x=1"}, {"body", ""}},
                                                 "http://127.0.0.1:3000/api/profile?x=1"})
                                        .dump()));
    const Json posted = value(
        "const r = await brivonShell.fetch('http://localhost:3000/api/artworks', {method: 'POST',"
        "  headers: {'content-type': 'application/json'}, body: JSON.stringify({title: 'Harbour \\u00e9'})});"
        "return (await r.json()).data;");
    EXPECT_EQ(posted["method"], "POST");
    EXPECT_EQ(posted["target"], "/api/artworks");
    EXPECT_EQ(posted["body"], "{\"title\":\"Harbour \xc3\xa9\"}");

    const std::string refused = "TypeError: Brivon may not connect to that address.";
    const std::vector<std::string> off_the_list{"http://127.0.0.1:" + std::to_string(other.port()) + "/",
                                                "https://example.invalid/", "http://example.invalid:3000/",
                                                "ftp://127.0.0.1:3000/"};
    for (const auto& address : off_the_list) {
        EXPECT_EQ(run("await brivonShell.fetch(args[0]);", Json::array({address})).error, refused) << address;
    }
    EXPECT_EQ(other.connections(), 0);

    // An aborted request rejects at once as the browser's fetch does.
    EXPECT_EQ(run("const c = new AbortController(); setTimeout(() => c.abort(), 200);"
                  "await brivonShell.fetch('http://127.0.0.1:3000/slow', {signal: c.signal});")
                  .error,
              "AbortError: The request was aborted.");
}

// A server on port 3000 that takes every connection and never answers.
class SilentServer {
public:
    SilentServer() {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!listening_ && std::chrono::steady_clock::now() < deadline) {
            fd_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            const int yes = 1;
            ::setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(3000);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            listening_ = ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                         ::listen(fd_.get(), 128) == 0;
            if (!listening_) std::this_thread::sleep_for(250ms);
        }
    }
    bool listening() const { return listening_; }

private:
    UniqueFd fd_;
    bool listening_ = false;
};

// The page's requests wait on the network for as long as servers take; a
// stop never waits behind them.
TEST_F(ShellHttpDesktopTest, AStopNeverWaitsBehindThePagesRequests) {
    SilentServer silent;
    ASSERT_TRUE(silent.listening());
    start();
    auto window = testing::open_test_window({"--size", "200x160", "--colors", "D02020,2020D0"});
    const auto started = invoke("start_recording", testing::start_recording_args(window.id));
    ASSERT_TRUE(started.ok) << started.error;

    // Forty requests that the server never answers.
    value(
        "window.__stalled = []; for (let i = 0; i < 40; i++) {"
        "  window.__stalled.push(brivonShell.fetch('http://127.0.0.1:3000/stall/' + i).then(() => 'answered', e => "
        "String(e)));"
        "} return true;");
    std::this_thread::sleep_for(1500ms);

    const auto stopped = invoke("stop_recording", {{"seconds", 2}});
    ASSERT_TRUE(stopped.ok) << stopped.error;
    EXPECT_TRUE(fs::exists(stopped.value.get<std::string>()));
    const auto listed = invoke("list_takes");
    ASSERT_TRUE(listed.ok) << listed.error;
    EXPECT_EQ(listed.value.size(), 1U);
    // The requests still wait.
    EXPECT_EQ(value("return (await Promise.race([Promise.race(window.__stalled), "
                    "new Promise(r => setTimeout(() => r('waiting'), 100))]));"),
              "waiting");
}

}  // namespace
}  // namespace brivon
