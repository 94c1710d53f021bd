#pragma once
// Drives the real web view of a running brivon through WebKitWebDriver
// (Debian's webkit2gtk-driver), attached to WebKit's inspector server that
// the program starts when WEBKIT_INSPECTOR_SERVER names an address.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "support/process.hpp"

namespace brivon::testing {

// The outcome of a script: its value, or the error it ended with (a
// rejection's text, or an Error's message).
struct ScriptOutcome {
    bool ok = false;
    Json value;         // when ok
    std::string error;  // otherwise

    friend std::ostream& operator<<(std::ostream& out, const ScriptOutcome& outcome);
};

class WebDriver {
public:
    // Starts the driver for the browser whose inspector listens on
    // inspector_port, and opens a session once the program answers.
    explicit WebDriver(std::uint16_t inspector_port,
                       std::chrono::milliseconds session_timeout = std::chrono::seconds(60));
    ~WebDriver();
    WebDriver(const WebDriver&) = delete;
    WebDriver& operator=(const WebDriver&) = delete;

    // Runs body as the body of an async function in the current window's
    // page; args are its `args` array.
    ScriptOutcome run(const std::string& body, const Json& args = Json::array());

    // A real click, as the person's mouse makes one, on the first element
    // that matches the CSS selector; false when there is none or it cannot
    // be clicked.
    bool click(const std::string& css_selector);

    // Writes what the current window's page shows as a PNG file; false when
    // the driver gave no picture.
    bool screenshot(const std::filesystem::path& png);

    std::vector<std::string> window_handles();
    void switch_to(const std::string& handle);
    // Waits until the current page has loaded and its shell object exists.
    bool wait_for_page(std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    Json request(const std::string& method, const std::string& path, const Json* body = nullptr,
                 long* status = nullptr);

    std::uint16_t port_ = 0;
    std::unique_ptr<Child> driver_;
    std::string session_;
};

}  // namespace brivon::testing
