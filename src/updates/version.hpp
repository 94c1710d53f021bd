#pragma once
// Release versions as the feed names them: semantic versions
// (MAJOR.MINOR.PATCH, an optional pre-release after "-", optional build
// metadata after "+"), compared by semantic-versioning precedence.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivon::updates {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers
};

// Nothing when the text is not a semantic version; at most 128 bytes.
std::optional<Version> parse_version(std::string_view text);

// Negative, zero or positive as a has lower, equal or higher precedence
// than b. Build metadata plays no part.
int compare_versions(const Version& a, const Version& b);

}  // namespace brivon::updates
