#pragma once
// The release manifest the feed serves at latest.json:
//   {"version": "0.2.0", "notes": "What changed." or null, "date": "2026-12-01T10:00:00Z",
//    "url": "https://…/brivon", "signature": "<the .minisig file's text>"}
// "version" is a semantic version; "url" names the package, the new brivon
// executable itself; "signature" is the minisign signature file of that
// package, all four lines. "notes" and "date" are shown or ignored; unknown
// keys are ignored.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brivon::updates {

// The most the feed's reply may hold; a manifest is a few kilobytes.
inline constexpr std::size_t kMaxManifestBytes = 64 * 1024;
inline constexpr std::size_t kMaxManifestDepth = 4;

struct ReleaseManifest {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> date;
    std::string url;
    std::string signature;
};

// A plain description of what is wrong, for the standard-error line.
std::expected<ReleaseManifest, std::string> parse_manifest(std::string_view text);

}  // namespace brivon::updates
