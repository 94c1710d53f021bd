#pragma once
// The updater's settings, fixed when the program is built: the running
// version, the feed address with its {{target}} and {{arch}} placeholders
// and the public key every package must be signed with. A build without a
// key has no updater and never asks the feed anything.

#include <chrono>
#include <string>
#include <string_view>

namespace brivon::updates {

struct UpdaterSettings {
    std::string current_version;
    // An https address; {{target}} and {{arch}} are filled in before use.
    std::string endpoint;
    // The minisign public-key file as one Base64 text; empty: not configured.
    std::string public_key;
    // Certificates to trust instead of the system's. Only builds for tests
    // set it, to reach a feed with a certificate of their own.
    std::string ca_file;
    // The program this one is, as its packages' signatures name it ("file:"
    // in the trusted comment) and as it answers --version: an install takes
    // only its own package.
    std::string package;
    // A download that moves fewer than 1 KB a second for this long ends.
    // Only builds for tests shorten it.
    std::chrono::seconds low_speed_time{30};
};

// The program names of the two executables.
inline constexpr std::string_view kDesktopPackage = "brivon";
inline constexpr std::string_view kControlPackage = "brivonctl";

// The settings compiled into this program, for the named one.
UpdaterSettings embedded_settings(std::string_view package = kDesktopPackage);

// "configured": the public key is not empty after trimming white space.
bool is_configured(const UpdaterSettings& settings);

// The operating system and processor names the feed address is built with.
inline constexpr std::string_view kFeedTarget = "linux";
std::string_view feed_arch();

// The endpoint with {{target}} and {{arch}} filled in.
std::string feed_address(std::string_view endpoint);

}  // namespace brivon::updates
