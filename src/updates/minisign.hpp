#pragma once
// minisign signatures (Ed25519, through libsodium): the public-key setting,
// the signature file, and the check of a package against both.
//
// A signature file has four lines: an untrusted comment, the Base64
// signature ("Ed" over the file itself, or "ED" over its BLAKE2b-512 hash,
// then the key id and 64 signature bytes), "trusted comment: <text>", and the
// Base64 global signature over the signature bytes followed by that text. We
// also require the trusted comment to state the version the package was
// signed for, as a token "version:<version>", so that a package signed for
// one release cannot be offered as another.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace brivon::updates {

struct MinisignKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
};

// The public-key setting: the Base64 text of a minisign public-key file
// (its comment line, then the Base64 key line). The errors here and below
// are plain descriptions for the standard-error line, not sentences for the
// person.
std::expected<MinisignKey, std::string> parse_public_key_setting(std::string_view setting);

// Checks package against the signature file text: the key id, the
// signature, the global signature over the trusted comment, and that the
// trusted comment names version.
std::expected<void, std::string> verify_package(std::span<const std::uint8_t> package, std::string_view signature_file,
                                                const MinisignKey& key, std::string_view version);

}  // namespace brivon::updates
