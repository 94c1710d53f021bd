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
// one release cannot be offered as another, and to name the program it is
// for, as a token "file:<name>" (minisign's own), so that brivonctl never
// installs brivon's package over itself, nor the other way round.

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

// A signature file whose key, trusted comment, version and package name
// were checked; the package itself is still to be checked against it.
struct CheckedSignature {
    bool prehashed = true;  // "ED": over the package's BLAKE2b-512 hash
    std::array<std::uint8_t, 64> signature{};
};

// Checks everything of a signature file that does not need the package:
// the key id, the global signature over the trusted comment, that the
// trusted comment names version and, when package_name is not empty, that
// it names that package (its only "file:" token).
std::expected<CheckedSignature, std::string> check_signature(std::string_view signature_file, const MinisignKey& key,
                                                             std::string_view version,
                                                             std::string_view package_name = {});

// The package's bytes against a checked signature.
std::expected<void, std::string> verify_package_bytes(std::span<const std::uint8_t> package,
                                                      const CheckedSignature& signature, const MinisignKey& key);

// The same for a package in a file, read from its start through fd; a
// prehashed signature is checked while reading, so the package is never
// held in memory whole.
std::expected<void, std::string> verify_package_file(int fd, const CheckedSignature& signature, const MinisignKey& key);

// check_signature and verify_package_bytes together.
std::expected<void, std::string> verify_package(std::span<const std::uint8_t> package, std::string_view signature_file,
                                                const MinisignKey& key, std::string_view version,
                                                std::string_view package_name = {});

}  // namespace brivon::updates
