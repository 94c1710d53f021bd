#include "updates/test_feed_settings.hpp"

#include <cstdlib>

namespace brivon::updates {

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

UpdaterSettings test_feed_settings(std::string version) {
    return UpdaterSettings{
        .current_version = std::move(version),
        .endpoint = variable("BRIVON_TEST_UPDATE_ENDPOINT"),
        .public_key = variable("BRIVON_TEST_UPDATE_PUBKEY"),
        .ca_file = variable("BRIVON_TEST_UPDATE_CA_FILE"),
    };
}

}  // namespace brivon::updates
