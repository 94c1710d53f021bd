#pragma once
// The one place libcrypto is used: SHA-256 and P-256 ECDSA keys. Every
// libcrypto object is owned here and released on every path; failures come
// back as empty results and leave nothing on OpenSSL's error queue.

#include <openssl/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brivon::seal::openssl {

using Digest = std::array<std::uint8_t, 32>;
// ECDSA signature as r then s, each 32 bytes big-endian.
using RawSignature = std::array<std::uint8_t, 64>;
// Public point coordinates X then Y, each 32 bytes big-endian.
using PublicPoint = std::array<std::uint8_t, 64>;

struct PkeyFree {
    void operator()(EVP_PKEY* key) const;
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* context) const;
};

class Sha256 {
public:
    Sha256();
    void update(std::span<const std::uint8_t> bytes);
    Digest finish();

private:
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> context_;
};

Digest sha256(std::span<const std::uint8_t> bytes);

// A P-256 private key held in memory. Its private half is never handed out
// except as the PKCS#8 text its key store keeps.
class EcPrivateKey {
public:
    static std::optional<EcPrivateKey> generate();

    // An unencrypted PKCS#8 "PRIVATE KEY" PEM text. Refused unless it is an
    // EC key on P-256 whose public point matches its private scalar.
    static std::optional<EcPrivateKey> from_pkcs8_pem(std::string_view pem);

    std::optional<std::string> to_pkcs8_pem() const;

    // Signs a 32-byte hash value as it is (no hashing here).
    std::optional<RawSignature> sign_digest(const Digest& digest) const;
    bool verify_digest(const Digest& digest, std::span<const std::uint8_t> signature) const;
    std::optional<PublicPoint> public_point() const;

private:
    explicit EcPrivateKey(EVP_PKEY* key) : key_(key) {}
    std::unique_ptr<EVP_PKEY, PkeyFree> key_;
};

// Whether r||s verifies over the 32-byte hash value with the P-256 public
// key of that point. Never an error: anything wrong is false.
bool verify_digest_with_point(const PublicPoint& point, const Digest& digest, std::span<const std::uint8_t> signature);

// The DER ECDSA-Sig-Value of r then s, as openssl's own tools read it.
std::optional<std::vector<std::uint8_t>> signature_to_der(const RawSignature& signature);

// r then s from a DER ECDSA-Sig-Value. Only the strict encoding is taken
// (the one signature_to_der gives back), each number at most 32 bytes.
std::optional<RawSignature> signature_from_der(std::span<const std::uint8_t> der);

// Overwrites memory that held secret material.
void cleanse(std::string& secret);

}  // namespace brivon::seal::openssl
