// Process entry of brivon: the command-line modes, or the desktop start.

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string_view>
#include <vector>

#include "capture/window_list.hpp"
#include "cli/command_line.hpp"
#include "core/json.hpp"
#include "platform/linux/x11.hpp"
#include "seal/tpm_key_provider.hpp"
#include "shell/desktop.hpp"
#include "timestamps/authority.hpp"
#ifdef BRIVON_TEST_FEED_VERSION
#include "timestamps/test_authority.hpp"
#include "updates/test_feed_settings.hpp"
#endif

namespace {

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

namespace {

brivon::timestamps::AuthoritySettings authority() {
#ifdef BRIVON_TEST_FEED_VERSION
    return brivon::timestamps::test_authority();
#else
    return brivon::timestamps::embedded_authority();
#endif
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts: the environment is only written here.
    brivon::seal::quiet_tpm_stack_logging();
    const std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
    const auto command = brivon::cli::parse_command_line(args);
    // None of the modes but the desktop start needs a display.
    switch (command.mode) {
        case brivon::cli::Mode::Help:
            std::cout << brivon::cli::help_text();
            return std::cout.flush().good() ? 0 : 1;
        case brivon::cli::Mode::Version:
#ifdef BRIVON_TEST_FEED_VERSION
            std::cout << brivon::cli::version_text(BRIVON_TEST_FEED_VERSION);
#else
            std::cout << brivon::cli::version_text();
#endif
            return std::cout.flush().good() ? 0 : 1;
        case brivon::cli::Mode::UsageError:
            std::cerr << brivon::cli::kVerifyUsageText << '\n';
            return brivon::cli::kVerifyNoClip;
        case brivon::cli::Mode::Verify:
            return brivon::cli::run_verify(command, authority());
        case brivon::cli::Mode::ListWindows:
            brivon::x11::init_threads();
            return run_list_windows();
        case brivon::cli::Mode::Desktop:
            break;
    }
    brivon::x11::init_threads();
#ifdef BRIVON_TEST_FEED_VERSION
    brivon::shell::run_desktop(
        argc, argv, brivon::updates::test_feed_settings(BRIVON_TEST_FEED_VERSION, brivon::updates::kDesktopPackage),
        authority());
#else
    brivon::shell::run_desktop(argc, argv);
#endif
}
