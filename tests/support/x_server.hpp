#pragma once
// A private X server for one test binary: Xvfb with the openbox window
// manager, so tests see only their own windows and may run beside others.

#include <memory>
#include <string>

#include "support/process.hpp"

namespace brivon::testing {

class PrivateXServer {
public:
    // Starts Xvfb (1920 x 1080, 24 bits) with any extra arguments and,
    // unless bare, openbox on it; with a tray host, also trayer, which
    // embeds XEmbed tray icons, on its own panel colour or on the one
    // named as "0xRRGGBB".
    explicit PrivateXServer(bool with_window_manager = true, const std::vector<std::string>& xvfb_args = {},
                            bool with_tray_host = false, const std::string& tray_colour = {});
    ~PrivateXServer();

    const std::string& display() const { return display_; }

private:
    std::unique_ptr<Child> xvfb_;
    std::unique_ptr<Child> window_manager_;
    std::unique_ptr<Child> tray_host_;
    std::string display_;
};

// The private server shared by every test of the binary, started on first
// use; DISPLAY names it for this process and its children.
const PrivateXServer& shared_x_server();

// The same with a tray host, for tests of the desktop program.
const PrivateXServer& shared_desktop_x_server();

}  // namespace brivon::testing
