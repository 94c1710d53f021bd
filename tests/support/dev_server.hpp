#pragma once
// The stand-in web application and sign-in service (tools/devserver) for a
// test: started in test mode on free loopback ports, stopped with the object.
// Needs Node and the server's npm packages (scripts/test installs them).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/process.hpp"

namespace brivon::testing {

class DevServer {
public:
    DevServer();  // throws std::runtime_error when the server does not come up
    // On fixed ports: the ones the program's page is built against
    // (3000 and 54321), for tests of the real page.
    DevServer(std::uint16_t web_port, std::uint16_t auth_port);

    // "http://127.0.0.1:<port>"
    const std::string& web_origin() const { return web_origin_; }
    const std::string& auth_origin() const { return auth_origin_; }
    // The stand-in time-stamping authority ("http://127.0.0.1:<port>/") and
    // the root certificate its tokens chain to, made for this run.
    const std::string& tsa_url() const { return tsa_url_; }
    const std::string& tsa_ca_file() const { return tsa_ca_file_; }

    struct Reply {
        long status = 0;
        std::string body;
        nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
    };

    // One call of the web application with an optional JSON body and token.
    Reply call(std::string_view method, std::string_view path, const nlohmann::json& body = nullptr,
               const std::string& token = {}) const;

    // An access token of the seeded demo account.
    std::string demo_token() const;

    // Scripts the next matching reply (see tools/devserver/src/test-mode.js).
    void script(const nlohmann::json& rule) const;

    // True once the web application has seen a request for the path.
    bool saw_request(std::string_view path) const;

private:
    std::unique_ptr<Child> child_;
    std::string web_origin_;
    std::string auth_origin_;
    std::string tsa_url_;
    std::string tsa_ca_file_;
};

// The seeded demo account's first artwork.
inline constexpr std::string_view kDemoArtworkId = "3f2c7f0e-5b1a-4c1e-9a8e-6a1f2b3c4d5e";

}  // namespace brivon::testing
