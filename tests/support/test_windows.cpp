#include "support/test_windows.hpp"

#include <stdexcept>
#include <thread>

namespace brivon::testing {

TestWindow open_test_window(const std::vector<std::string>& options, const Env& env) {
    std::vector<std::string> argv{std::string(BRIVON_BINARY_DIR) + "/tests/desktop/brivon-test-window"};
    argv.insert(argv.end(), options.begin(), options.end());
    TestWindow window{std::make_unique<Child>(argv, env)};
    const auto line = window.process->read_line(std::chrono::seconds(15));
    if (!line) throw std::runtime_error("test window did not start");
    window.id = static_cast<std::uint32_t>(std::stoul(*line));
    return window;
}

TestWindow open_client(const std::vector<std::string>& argv, const std::string& wm_class_instance) {
    TestWindow window{std::make_unique<Child>(argv)};
    for (int i = 0; i < 200 && window.id == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        const auto out = run({"/usr/bin/xdotool", "search", "--classname", wm_class_instance}).out;
        if (!out.empty()) window.id = static_cast<std::uint32_t>(std::stoul(out));
    }
    if (window.id == 0) throw std::runtime_error("client window did not appear");
    // Give the client a moment to draw.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return window;
}

}  // namespace brivon::testing
