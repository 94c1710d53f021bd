// The page's HTTP facility in the real program, against a loopback server on
// port 3000, the web application's stand-in port. ctest runs this test alone
// among those that bind the port (RESOURCE_LOCK).

#include "shell_fixture.hpp"

#include "support/http_server.hpp"

namespace brivon {
namespace {

using namespace std::chrono_literals;
using testing::HttpAnswer;
using testing::HttpExchange;
using testing::LoopbackHttpServer;
using testing::ShellDesktopTest;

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
        answer.headers = {{"Content-Type", "application/json"}, {"X-Seen-Auth", exchange.headers.count("authorization")
                                                                                      ? exchange.headers.at("authorization")
                                                                                      : ""}};
        answer.body = Json{{"data", {{"method", exchange.method}, {"target", exchange.target}, {"body", exchange.body}}}}
                          .dump();
        return answer;
    });
    LoopbackHttpServer other(0, [](const HttpExchange&) { return HttpAnswer{}; });
    start();

    const Json got = value(
        "const r = await brivonShell.fetch('http://127.0.0.1:3000/api/profile?x=1', {headers: {Authorization: 'Bearer t'}});"
        "return [r.status, r.ok, r.headers.get('x-seen-auth'), (await r.json()).data, r.url];");
    // Compared without key order: the driver's transport does not keep it.
    EXPECT_EQ(nlohmann::json::parse(got.dump()), nlohmann::json::parse(Json::array({200, true, "Bearer t", {{"method", "GET"}, {"target", "/api/profile?x=1"}, {"body", ""}},
                                "http://127.0.0.1:3000/api/profile?x=1"}).dump()));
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

}  // namespace
}  // namespace brivon
