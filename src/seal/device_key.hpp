#pragma once
// What the rest of the program does with the device key: publish its public
// half, sign, verify. Every call opens the key and releases it again.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "seal/key_store.hpp"

namespace brivon::seal {

inline constexpr std::size_t kMaxSignedMessageBytes = 8192;

// DER SubjectPublicKeyInfo of a P-256 key up to the uncompressed point's X:
// SEQUENCE { SEQUENCE { id-ecPublicKey, prime256v1 }, BIT STRING 04 ... }.
inline constexpr std::array<std::uint8_t, 27> kSubjectPublicKeyInfoPrefix = {
    0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01, 0x06,
    0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};

using SubjectPublicKeyInfo = std::array<std::uint8_t, 91>;

SubjectPublicKeyInfo subject_public_key_info(const openssl::PublicPoint& point);

// Base64 of the device key's 91-byte SubjectPublicKeyInfo (124 characters).
Result<std::string> device_public_key();

// The key's fingerprint: SHA-256 of the SubjectPublicKeyInfo that the
// Base64 text holds, in lower-case hex; nothing when the text is not Base64
// of at least one byte.
std::optional<std::string> key_fingerprint(std::string_view public_key);

// ECDSA P-256 over SHA-256 of the message, as r then s (64 bytes). The
// message must be 1 to 8,192 bytes.
Result<openssl::RawSignature> sign_bytes(std::span<const std::uint8_t> message);

// Whether the signature (r then s) over SHA-256 of the value verifies with
// this computer's current key. Never an error: anything wrong is false. A
// signature that is not 64 bytes is false without touching the key store.
bool verify_bytes(std::span<const std::uint8_t> value, std::span<const std::uint8_t> signature);

}  // namespace brivon::seal
