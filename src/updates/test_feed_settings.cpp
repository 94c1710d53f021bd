#include "updates/test_feed_settings.hpp"

#include <charconv>
#include <cstdlib>

namespace brivon::updates {

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

UpdaterSettings test_feed_settings(std::string version, std::string_view package) {
    UpdaterSettings settings{
        .current_version = std::move(version),
        .endpoint = variable("BRIVON_TEST_UPDATE_ENDPOINT"),
        .public_key = variable("BRIVON_TEST_UPDATE_PUBKEY"),
        .ca_file = variable("BRIVON_TEST_UPDATE_CA_FILE"),
        .package = std::string(package),
    };
    const std::string low_speed = variable("BRIVON_TEST_UPDATE_LOW_SPEED_SECONDS");
    int seconds = 0;
    const auto [end, error] = std::from_chars(low_speed.data(), low_speed.data() + low_speed.size(), seconds);
    if (error == std::errc{} && end == low_speed.data() + low_speed.size() && seconds >= 1 && seconds <= 30) {
        settings.low_speed_time = std::chrono::seconds(seconds);
    }
    return settings;
}

}  // namespace brivon::updates
