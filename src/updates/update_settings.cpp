#include "updates/update_settings.hpp"

#include "core/config.hpp"

#ifndef BRIVON_UPDATE_ENDPOINT
#error "BRIVON_UPDATE_ENDPOINT is set by the build"
#endif
#ifndef BRIVON_UPDATE_PUBKEY
#error "BRIVON_UPDATE_PUBKEY is set by the build"
#endif

namespace brivon::updates {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

UpdaterSettings embedded_settings(std::string_view package) {
    return UpdaterSettings{
        .current_version = std::string(config::kVersion),
        .endpoint = BRIVON_UPDATE_ENDPOINT,
        .public_key = BRIVON_UPDATE_PUBKEY,
        .ca_file = {},
        .package = std::string(package),
    };
}

bool is_configured(const UpdaterSettings& settings) {
    for (char c : settings.public_key) {
        if (!is_space(c)) return true;
    }
    return false;
}

std::string_view feed_arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "x86";
#elif defined(__arm__)
    return "arm";
#else
#error "no feed name for this processor"
#endif
}

std::string feed_address(std::string_view endpoint) {
    std::string address(endpoint);
    replace_all(address, "{{target}}", kFeedTarget);
    replace_all(address, "{{arch}}", feed_arch());
    return address;
}

}  // namespace brivon::updates
