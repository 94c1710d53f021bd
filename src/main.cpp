// Process entry of brivon: the command-line mode, or the desktop start.

#include <cstdio>
#include <iostream>
#include <string_view>

#include "capture/window_list.hpp"
#include "core/json.hpp"
#include "platform/linux/x11.hpp"
#include "seal/tpm_key_provider.hpp"
#include "shell/desktop.hpp"
#ifdef BRIVON_TEST_FEED_VERSION
#include "updates/test_feed_settings.hpp"
#endif

namespace {

constexpr std::string_view kListWindowsSwitch = "--list-windows";

// Prints the recordable windows as one line of compact JSON.
int run_list_windows() {
    const auto records = brivon::capture::enumerate_windows();
    if (!records) {
        std::cerr << records.error().text << '\n';
        return 1;
    }
    std::string text;
    try {
        text = brivon::to_compact_text(brivon::capture::window_list_json(*records));
    } catch (...) {
        std::cerr << brivon::capture::kWindowsNotListedText << '\n';
        return 1;
    }
    std::cout << text << '\n';
    std::cout.flush();
    return std::cout.good() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    brivon::x11::init_threads();
    brivon::seal::quiet_tpm_stack_logging();
    // Only the first argument is examined, byte for byte; the rest are ignored.
    if (argc >= 2 && std::string_view(argv[1]) == kListWindowsSwitch) return run_list_windows();
#ifdef BRIVON_TEST_FEED_VERSION
    brivon::shell::run_desktop(argc, argv, brivon::updates::test_feed_settings(BRIVON_TEST_FEED_VERSION));
#else
    brivon::shell::run_desktop(argc, argv);
#endif
}
