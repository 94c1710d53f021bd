#pragma once
// The real brivon program for desktop tests: started on the test's private
// display with its own home folder and the test switch that lets
// WebKitWebDriver drive its web views.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "support/process.hpp"
#include "support/webdriver.hpp"

namespace brivon::testing {

class DesktopApp {
public:
    // home becomes HOME, with the XDG folders inside it; extra is added to
    // (and may replace) the environment.
    // program is the build's brivon unless another is named.
    explicit DesktopApp(const std::filesystem::path& home, const Env& extra = {},
                        const std::filesystem::path& program = {});
    ~DesktopApp();
    DesktopApp(const DesktopApp&) = delete;
    DesktopApp& operator=(const DesktopApp&) = delete;

    Child& process() { return *process_; }

    // A driver session on the panel's page, loaded, opened on first use.
    WebDriver& driver();
    // Forgets the session (after the program restarted, for example); the
    // next driver() opens a new one.
    void reconnect();

private:
    std::uint16_t inspector_port_ = 0;
    std::unique_ptr<Child> process_;
    std::unique_ptr<WebDriver> driver_;
};

// The environment a desktop test gives brivon for a home folder.
Env desktop_environment(const std::filesystem::path& home);

}  // namespace brivon::testing
