#include "seal/device_key.hpp"

#include <algorithm>

#include "core/base64.hpp"
#include "seal/hex.hpp"

namespace brivon::seal {

SubjectPublicKeyInfo subject_public_key_info(const openssl::PublicPoint& point) {
    SubjectPublicKeyInfo out{};
    std::copy(kSubjectPublicKeyInfoPrefix.begin(), kSubjectPublicKeyInfoPrefix.end(), out.begin());
    std::copy(point.begin(), point.end(), out.begin() + kSubjectPublicKeyInfoPrefix.size());
    return out;
}

std::optional<std::string> key_fingerprint(std::string_view public_key) {
    const auto der = base64_decode(public_key);
    if (!der || der->empty()) return std::nullopt;
    return to_hex(openssl::sha256(*der));
}

Result<std::string> device_public_key() {
    auto key = open_device_key();
    if (!key) return fail(key.error());
    auto point = (*key)->public_point();
    if (!point) return fail(kSealFailedText);
    return base64_encode(subject_public_key_info(*point));
}

Result<openssl::RawSignature> sign_bytes(std::span<const std::uint8_t> message) {
    if (message.empty() || message.size() > kMaxSignedMessageBytes) return fail(kSealFailedText);
    auto key = open_device_key();
    if (!key) return fail(key.error());
    auto signature = (*key)->sign_digest(openssl::sha256(message));
    if (!signature) return fail(kSealFailedText);
    return *signature;
}

bool verify_bytes(std::span<const std::uint8_t> value, std::span<const std::uint8_t> signature) {
    if (signature.size() != 64) return false;
    auto key = open_device_key();
    if (!key) return false;
    return (*key)->verify_digest(openssl::sha256(value), signature);
}

}  // namespace brivon::seal
