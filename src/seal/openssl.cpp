#include "seal/openssl.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <new>
#include <vector>

namespace brivon::seal::openssl {

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct P8Free {
    void operator()(PKCS8_PRIV_KEY_INFO* info) const { PKCS8_PRIV_KEY_INFO_free(info); }
};
struct SigFree {
    void operator()(ECDSA_SIG* sig) const { ECDSA_SIG_free(sig); }
};
struct BnFree {
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};

using Bio = std::unique_ptr<BIO, BioFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Failures leave entries on the calling thread's error queue; they are of
// no use to anyone once the failure has been answered.
class ErrorQueueScope {
public:
    ~ErrorQueueScope() { ERR_clear_error(); }
};

constexpr std::string_view kCurveName = "prime256v1";

}  // namespace

void PkeyFree::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
void MdCtxFree::operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty()) EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size());
}

Digest Sha256::finish() {
    Digest out{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_.get(), out.data(), &length);
    return out;
}

Digest sha256(std::span<const std::uint8_t> bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

void cleanse(std::string& secret) {
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

std::optional<EcPrivateKey> EcPrivateKey::generate() {
    ErrorQueueScope scope;
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (key == nullptr) return std::nullopt;
    return EcPrivateKey(key);
}

std::optional<EcPrivateKey> EcPrivateKey::from_pkcs8_pem(std::string_view pem) {
    ErrorQueueScope scope;
    if (pem.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return std::nullopt;
    // Only the unencrypted PKCS#8 form: no password is ever asked for.
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8Free> info(
        PEM_read_bio_PKCS8_PRIV_KEY_INFO(bio.get(), nullptr, nullptr, nullptr));
    if (!info) return std::nullopt;
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKCS82PKEY(info.get()));
    if (!key || !EVP_PKEY_is_a(key.get(), "EC")) return std::nullopt;
    char group[64] = {};
    std::size_t group_length = 0;
    if (EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &group_length) !=
            1 ||
        std::string_view(group, group_length) != kCurveName) {
        return std::nullopt;
    }
    // A damaged file can still decode; the public point must belong to the
    // private scalar, or every seal would be unverifiable.
    PkeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check || EVP_PKEY_pairwise_check(check.get()) != 1) return std::nullopt;
    return EcPrivateKey(key.release());
}

std::optional<std::string> EcPrivateKey::to_pkcs8_pem() const {
    ErrorQueueScope scope;
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        return std::nullopt;
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    if (length <= 0 || data == nullptr) return std::nullopt;
    std::string pem(data, static_cast<std::size_t>(length));
    OPENSSL_cleanse(data, static_cast<std::size_t>(length));
    return pem;
}

std::optional<RawSignature> EcPrivateKey::sign_digest(const Digest& digest) const {
    ErrorQueueScope scope;
    PkeyCtx context(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr));
    if (!context || EVP_PKEY_sign_init(context.get()) != 1) return std::nullopt;
    std::size_t der_length = 0;
    if (EVP_PKEY_sign(context.get(), nullptr, &der_length, digest.data(), digest.size()) != 1) return std::nullopt;
    std::vector<unsigned char> der(der_length);
    if (EVP_PKEY_sign(context.get(), der.data(), &der_length, digest.data(), digest.size()) != 1) {
        return std::nullopt;
    }
    const unsigned char* cursor = der.data();
    std::unique_ptr<ECDSA_SIG, SigFree> sig(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der_length)));
    if (!sig) return std::nullopt;
    RawSignature out{};
    if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), out.data(), 32) != 32 ||
        BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), out.data() + 32, 32) != 32) {
        return std::nullopt;
    }
    return out;
}

bool EcPrivateKey::verify_digest(const Digest& digest, std::span<const std::uint8_t> signature) const {
    ErrorQueueScope scope;
    if (signature.size() != 64) return false;
    Bn r(BN_bin2bn(signature.data(), 32, nullptr));
    Bn s(BN_bin2bn(signature.data() + 32, 32, nullptr));
    std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
    if (!r || !s || !sig || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) return false;
    r.release();  // owned by sig now
    s.release();
    unsigned char* der = nullptr;
    const int der_length = i2d_ECDSA_SIG(sig.get(), &der);
    if (der_length <= 0) return false;
    PkeyCtx context(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr));
    const bool ok = context && EVP_PKEY_verify_init(context.get()) == 1 &&
                    EVP_PKEY_verify(context.get(), der, static_cast<std::size_t>(der_length), digest.data(),
                                    digest.size()) == 1;
    OPENSSL_free(der);
    return ok;
}

std::optional<PublicPoint> EcPrivateKey::public_point() const {
    ErrorQueueScope scope;
    BIGNUM* x_raw = nullptr;
    BIGNUM* y_raw = nullptr;
    const bool got_x = EVP_PKEY_get_bn_param(key_.get(), OSSL_PKEY_PARAM_EC_PUB_X, &x_raw) == 1;
    Bn x(x_raw);
    const bool got_y = EVP_PKEY_get_bn_param(key_.get(), OSSL_PKEY_PARAM_EC_PUB_Y, &y_raw) == 1;
    Bn y(y_raw);
    if (!got_x || !got_y) return std::nullopt;
    PublicPoint out{};
    if (BN_bn2binpad(x.get(), out.data(), 32) != 32 || BN_bn2binpad(y.get(), out.data() + 32, 32) != 32) {
        return std::nullopt;
    }
    return out;
}

}  // namespace brivon::seal::openssl
