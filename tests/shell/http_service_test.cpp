// The HTTP facility against real loopback servers. The allow-list here names
// the test servers' own ports; the standard list is checked by its own test
// and, with port 3000, by the desktop test.

#include "shell/http_service.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/http_server.hpp"
#include "support/process.hpp"

namespace brivon::shell {
namespace {

using testing::HttpAnswer;
using testing::HttpExchange;
using testing::LoopbackHttpServer;

std::string base(const LoopbackHttpServer& server) { return "http://127.0.0.1:" + std::to_string(server.port()); }

HttpAllowList allowing(std::initializer_list<const LoopbackHttpServer*> servers) {
    std::vector<AllowedOrigin> origins;
    for (const auto* server : servers) origins.push_back({"http", "127.0.0.1", server->port()});
    return HttpAllowList(std::move(origins));
}

std::string header(const HttpResponse& response, const std::string& name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) return value;
    }
    return {};
}

HttpAnswer echo(const HttpExchange& exchange) {
    HttpAnswer answer;
    answer.reason = "Fine";
    answer.headers = {{"X-Method", exchange.method}, {"Content-Type", "text/plain"}};
    answer.body = exchange.method + " " + exchange.target + " " + exchange.body;
    return answer;
}

TEST(HttpServiceTest, SendsMethodHeadersAndBodyAndReturnsTheAnswer) {
    LoopbackHttpServer server(0, echo);
    HttpService service(allowing({&server}));
    HttpRequest request;
    request.method = "PATCH";
    request.url = base(server) + "/api/artworks/1?x=2";
    request.headers = {{"Authorization", "Bearer token"}, {"content-type", "application/json"}, {"X-Empty", ""}};
    request.body = std::string("{\"a\":1}\0\xff", 9);
    const auto response = service.perform(request);
    ASSERT_TRUE(response.has_value()) << response.error().text;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->status_text, "Fine");
    EXPECT_EQ(header(*response, "x-method"), "PATCH");
    EXPECT_EQ(response->body, "PATCH /api/artworks/1?x=2 " + *request.body);
    EXPECT_EQ(response->url, request.url);
    EXPECT_FALSE(response->redirected);
    const auto seen = server.received().at(0);
    EXPECT_EQ(seen.headers.at("authorization"), "Bearer token");
    EXPECT_EQ(seen.headers.at("content-type"), "application/json");
    EXPECT_EQ(seen.headers.at("x-empty"), "");
    EXPECT_EQ(seen.headers.count("expect"), 0u);
}

TEST(HttpServiceTest, AnswersWithErrorStatusesAreStillAnswers) {
    LoopbackHttpServer server(0, [](const HttpExchange&) {
        return HttpAnswer{404, "Not Found", {}, "{\"error\":{\"message\":\"No such artwork.\"}}"};
    });
    HttpService service(allowing({&server}));
    const auto response = service.perform({"GET", base(server) + "/x", {}, std::nullopt});
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 404);
    EXPECT_EQ(response->body, "{\"error\":{\"message\":\"No such artwork.\"}}");
}

// The peak of this process's resident memory, in bytes.
std::size_t peak_resident_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

// A reply of a few hundred kilobytes that decodes to 256 MiB of zeros.
TEST(HttpServiceTest, ACompressedReplyIsBoundedByWhatItDecodesTo) {
    const auto bomb = testing::run({"/bin/sh", "-c", "head -c 268435456 /dev/zero | gzip -1"});
    ASSERT_EQ(bomb.exit_code, 0);
    ASSERT_LT(bomb.out.size(), 8u * 1024 * 1024);
    const auto small = testing::run({"/bin/sh", "-c", "head -c 100000 /dev/zero | gzip -1"});
    LoopbackHttpServer server(0, [&](const HttpExchange& exchange) {
        return HttpAnswer{200, "OK", {{"Content-Encoding", "gzip"}}, exchange.target == "/bomb" ? bomb.out : small.out};
    });
    HttpService service(allowing({&server}));
    const std::size_t before = peak_resident_bytes();
    const auto response = service.perform({"GET", base(server) + "/bomb", {}, std::nullopt});
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().text, kReplyTooLargeText);
    EXPECT_LT(peak_resident_bytes() - before, 4 * kMaxReplyBodyBytes) << "memory stays bounded";
    // A compressed reply within the limit arrives decoded.
    const auto fine = service.perform({"GET", base(server) + "/small", {}, std::nullopt});
    ASSERT_TRUE(fine.has_value()) << fine.error().text;
    EXPECT_EQ(fine->body, std::string(100000, '\0'));
}

TEST(HttpServiceTest, RefusesAddressesOffTheListBeforeConnecting) {
    LoopbackHttpServer allowed(0, echo);
    LoopbackHttpServer other(0, echo);
    HttpService service(allowing({&allowed}));
    for (const std::string& address :
         {base(other) + "/", std::string("http://localhost:") + std::to_string(other.port()) + "/",
          "ftp://127.0.0.1:" + std::to_string(allowed.port()) + "/"}) {
        const auto response = service.perform({"GET", address, {}, std::nullopt});
        ASSERT_FALSE(response.has_value()) << address;
        EXPECT_EQ(response.error().text, kAddressRefusedText);
    }
    EXPECT_EQ(other.connections(), 0);
    EXPECT_EQ(allowed.connections(), 0);
}

TEST(HttpServiceTest, RefusesHeadersThatWouldSplitTheRequest) {
    LoopbackHttpServer server(0, echo);
    HttpService service(allowing({&server}));
    const HttpRequest bad_value{"GET", base(server) + "/", {{"X-A", "1\r\nX-Injected: 2"}}, std::nullopt};
    const HttpRequest bad_name{"GET", base(server) + "/", {{"X A", "1"}}, std::nullopt};
    const HttpRequest bad_method{"GET /x HTTP/1.1\r\n", base(server) + "/", {}, std::nullopt};
    for (const auto& request : {bad_value, bad_name, bad_method}) {
        const auto response = service.perform(request);
        ASSERT_FALSE(response.has_value());
        EXPECT_EQ(response.error().text, kBadRequestText);
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST(HttpServiceTest, FollowsRedirectsAsABrowserDoes) {
    LoopbackHttpServer server(0, [](const HttpExchange& exchange) {
        if (exchange.target == "/see-other") return HttpAnswer{303, "See Other", {{"Location", "/done"}}, ""};
        if (exchange.target == "/found") return HttpAnswer{302, "Found", {{"Location", "/done"}}, ""};
        if (exchange.target == "/temporary") return HttpAnswer{307, "Temporary", {{"Location", "/done"}}, ""};
        return echo(exchange);
    });
    HttpService service(allowing({&server}));
    struct Case {
        std::string method;
        std::string path;
        std::string expected_body;
    };
    const Case cases[] = {
        {"POST", "/see-other", "GET /done "},
        {"POST", "/found", "GET /done "},
        {"PUT", "/found", "PUT /done data"},  // only POST turns into GET on 302
        {"POST", "/temporary", "POST /done data"},
    };
    for (const auto& c : cases) {
        const auto response =
            service.perform({c.method, base(server) + c.path, {{"Content-Type", "text/plain"}}, "data"});
        ASSERT_TRUE(response.has_value()) << c.path;
        EXPECT_EQ(response->body, c.expected_body) << c.method << " " << c.path;
        EXPECT_TRUE(response->redirected);
        EXPECT_EQ(response->url, base(server) + "/done");
    }
}

TEST(HttpServiceTest, ChecksEveryRedirectAgainstTheList) {
    LoopbackHttpServer other(0, echo);
    LoopbackHttpServer server(0, [&other](const HttpExchange&) {
        return HttpAnswer{302, "Found", {{"Location", "http://127.0.0.1:" + std::to_string(other.port()) + "/"}}, ""};
    });
    HttpService service(allowing({&server}));
    const auto response = service.perform({"GET", base(server) + "/", {}, std::nullopt});
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().text, kAddressRefusedText);
    EXPECT_EQ(other.connections(), 0);
}

TEST(HttpServiceTest, CredentialsStayWithTheirOrigin) {
    LoopbackHttpServer other(0, echo);
    LoopbackHttpServer server(0, [&other](const HttpExchange& exchange) {
        if (exchange.target == "/same") return HttpAnswer{302, "Found", {{"Location", "/end"}}, ""};
        return HttpAnswer{
            302, "Found", {{"Location", "http://127.0.0.1:" + std::to_string(other.port()) + "/end"}}, ""};
    });
    HttpService service(allowing({&server, &other}));
    ASSERT_TRUE(service.perform({"GET", base(server) + "/cross", {{"Authorization", "Bearer t"}}, std::nullopt}));
    EXPECT_EQ(other.received().at(0).headers.count("authorization"), 0u);
    // The same origin keeps it.
    LoopbackHttpServer same(0, [](const HttpExchange& exchange) {
        if (exchange.target == "/same") return HttpAnswer{302, "Found", {{"Location", "/end"}}, ""};
        return echo(exchange);
    });
    HttpService same_service(allowing({&same}));
    ASSERT_TRUE(same_service.perform({"GET", base(same) + "/same", {{"Authorization", "Bearer t"}}, std::nullopt}));
    EXPECT_EQ(same.received().at(1).headers.at("authorization"), "Bearer t");
}

TEST(HttpServiceTest, RedirectModesErrorAndManual) {
    LoopbackHttpServer server(0, [](const HttpExchange& exchange) {
        if (exchange.target == "/moved") return HttpAnswer{301, "Moved", {{"Location", "/new"}}, ""};
        return echo(exchange);
    });
    HttpService service(allowing({&server}));
    const auto refused = service.perform({"GET", base(server) + "/moved", {}, std::nullopt, RedirectMode::Error});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text, kRedirectRefusedText);
    const auto manual = service.perform({"GET", base(server) + "/moved", {}, std::nullopt, RedirectMode::Manual});
    ASSERT_TRUE(manual.has_value());
    EXPECT_EQ(manual->status, 301);
    EXPECT_EQ(server.received().size(), 2u);
}

TEST(HttpServiceTest, ACancelledRequestEndsWithItsOwnSentence) {
    LoopbackHttpServer server(0, echo);
    HttpService service(allowing({&server}));
    std::atomic<bool> cancelled{true};
    const auto response = service.perform({"GET", base(server) + "/", {}, std::nullopt}, &cancelled);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().text, kRequestCancelledText);
}

TEST(HttpServiceTest, NothingListeningIsAFailedRequest) {
    const std::uint16_t port = testing::free_loopback_port();
    HttpService service(HttpAllowList({{"http", "127.0.0.1", port}}));
    const auto response = service.perform({"GET", "http://127.0.0.1:" + std::to_string(port) + "/", {}, std::nullopt});
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().text, kRequestFailedText);
}

}  // namespace
}  // namespace brivon::shell
