#pragma once
// Windows for desktop tests: our own test client, and real X clients.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace brivon::testing {

struct TestWindow {
    std::unique_ptr<Child> process;
    std::uint32_t id = 0;
};

// Starts tests/desktop/clients/test_window.c with the options and waits
// until the window manager has taken its window.
TestWindow open_test_window(const std::vector<std::string>& options, const Env& env = {});

// Starts a real X client and finds its window by WM_CLASS instance name.
TestWindow open_client(const std::vector<std::string>& argv, const std::string& wm_class_instance);

}  // namespace brivon::testing
