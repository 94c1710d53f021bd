#pragma once
// The seal of one clip: the SHA-256 of the whole file, its signature by the
// device key, the public key, and the sizes. Written once when the clip
// stops, never updated; kept apart from the clip in the application data
// folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace brivon::seal {

struct CaptureSeal {
    std::string capture_hash;  // 64 lower-case hexadecimal digits
    std::string signature;     // Base64 of r then s (88 characters)
    std::string public_key;    // Base64 of the SubjectPublicKeyInfo (124 characters)
    std::uint64_t bytes = 0;   // bytes hashed
    std::uint64_t seconds = 0;
    // Never filled by this program; kept when a seal carries them.
    std::optional<std::string> segment_id;
    std::optional<std::string> nonce;
    std::optional<std::string> previous_hash;

    friend bool operator==(const CaptureSeal&, const CaptureSeal&) = default;
};

// Internal: the reader's callers map it to a verdict.
inline constexpr Failure kSealUnreadableText{"seal-unreadable", "The seal could not be read."};

// The largest seal file that is read. A seal this program writes is about
// 400 bytes; the margin leaves room for the optional keys and later ones.
inline constexpr std::size_t kMaxSealFileBytes = 64 * 1024;

// Compact JSON, keys in declaration order, empty optional keys left out.
std::string serialize_seal(const CaptureSeal& seal);

// Keys in any order, others ignored, null optional keys are none. Fails when
// a required key is missing or mistyped, or the text is not JSON.
Result<CaptureSeal> parse_seal(std::string_view text);

Result<CaptureSeal> read_seal_file(const std::filesystem::path& path);

// Creates the seal's folder with its parents and writes the whole record.
// The file is replaced in one step, so it is either complete or not there.
Result<void> write_seal_file(const std::filesystem::path& path, const CaptureSeal& seal);

}  // namespace brivon::seal
