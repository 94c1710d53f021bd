#pragma once
// Updater settings for test programs: the feed, the key and the trusted
// certificates come from the environment, so that a test can run a program
// against a feed of its own on a free loopback port.

#include <string>

#include "updates/update_settings.hpp"

namespace brivon::updates {

// BRIVON_TEST_UPDATE_ENDPOINT, BRIVON_TEST_UPDATE_PUBKEY and
// BRIVON_TEST_UPDATE_CA_FILE (unset ones are empty), and
// BRIVON_TEST_UPDATE_LOW_SPEED_SECONDS (1 to 30) for a shorter stall limit.
UpdaterSettings test_feed_settings(std::string version, std::string_view package);

}  // namespace brivon::updates
