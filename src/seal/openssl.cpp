#include "seal/openssl.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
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

struct SecretBnFree {
    void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
struct ParamBuildFree {
    void operator()(OSSL_PARAM_BLD* build) const { OSSL_PARAM_BLD_free(build); }
};
struct ParamFree {
    void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};

// One DER element: its tag and contents; the input moves past it. Only
// the length forms a key of this size uses are accepted.
bool read_element(std::span<const unsigned char>& in, unsigned char& tag, std::span<const unsigned char>& contents) {
    if (in.size() < 2) return false;
    tag = in[0];
    std::size_t length = in[1];
    std::size_t header = 2;
    if (length == 0x81) {
        if (in.size() < 3) return false;
        length = in[2];
        header = 3;
    } else if (length == 0x82) {
        if (in.size() < 4) return false;
        length = static_cast<std::size_t>(in[2]) << 8 | in[3];
        header = 4;
    } else if (length > 0x7F) {
        return false;
    }
    if (in.size() - header < length) return false;
    contents = in.subspan(header, length);
    in = in.subspan(header + length);
    return true;
}

// The key info names an EC key on P-256.
bool is_p256_key_info(const PKCS8_PRIV_KEY_INFO* info) {
    const ASN1_OBJECT* algorithm = nullptr;
    const X509_ALGOR* algorithm_info = nullptr;
    if (PKCS8_pkey_get0(&algorithm, nullptr, nullptr, &algorithm_info, info) != 1) return false;
    if (OBJ_obj2nid(algorithm) != NID_X9_62_id_ecPublicKey || algorithm_info == nullptr) return false;
    int parameter_type = 0;
    const void* parameter = nullptr;
    X509_ALGOR_get0(nullptr, &parameter_type, &parameter, algorithm_info);
    return parameter_type == V_ASN1_OBJECT &&
           OBJ_obj2nid(static_cast<const ASN1_OBJECT*>(parameter)) == NID_X9_62_prime256v1;
}

// A P-256 key made from its uncompressed public point (04, X, Y) and, for a
// key pair, its private scalar.
EVP_PKEY* p256_key_from(std::span<const unsigned char> point, const BIGNUM* private_scalar) {
    std::unique_ptr<OSSL_PARAM_BLD, ParamBuildFree> build(OSSL_PARAM_BLD_new());
    if (!build ||
        OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, kCurveName.data(),
                                        kCurveName.size()) != 1 ||
        (private_scalar != nullptr &&
         OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, private_scalar) != 1) ||
        OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1) {
        return nullptr;
    }
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(build.get()));
    PkeyCtx context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    const int selection = private_scalar != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &key, selection, params.get()) != 1) {
        return nullptr;
    }
    return key;
}

// The private scalar and public point of the ECPrivateKey inside the key
// info, made into a key directly. OpenSSL's generic decoder does the same
// in about twenty times the time, and every signature and every check of a
// listing opens the key anew. A key stored without its public point (not
// one this program writes) goes through the generic decoder.
EVP_PKEY* key_from_info(const PKCS8_PRIV_KEY_INFO* info) {
    const unsigned char* der = nullptr;
    int der_length = 0;
    if (PKCS8_pkey_get0(nullptr, &der, &der_length, nullptr, info) != 1 || der_length <= 0) return nullptr;
    std::span<const unsigned char> in(der, static_cast<std::size_t>(der_length));
    unsigned char tag = 0;
    std::span<const unsigned char> sequence;
    if (!read_element(in, tag, sequence) || tag != 0x30 || !in.empty()) return nullptr;
    std::span<const unsigned char> version;
    std::span<const unsigned char> scalar;
    if (!read_element(sequence, tag, version) || tag != 0x02 || version.size() != 1 || version[0] != 1) {
        return nullptr;
    }
    if (!read_element(sequence, tag, scalar) || tag != 0x04 || scalar.empty() || scalar.size() > 32) return nullptr;
    std::span<const unsigned char> point;
    while (!sequence.empty()) {
        std::span<const unsigned char> element;
        if (!read_element(sequence, tag, element)) return nullptr;
        if (tag != 0xA1) continue;  // [0] repeats the curve named outside
        std::span<const unsigned char> bits;
        if (!read_element(element, tag, bits) || tag != 0x03 || bits.size() != 66 || bits[0] != 0 || bits[1] != 0x04) {
            return nullptr;
        }
        point = bits.subspan(1);
    }
    if (point.empty()) return EVP_PKCS82PKEY(info);

    std::unique_ptr<BIGNUM, SecretBnFree> private_scalar(
        BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), nullptr));
    if (!private_scalar) return nullptr;
    return p256_key_from(point, private_scalar.get());
}

// Whether r||s verifies over the digest with the key (private or public).
bool verify_with(EVP_PKEY* key, const Digest& digest, std::span<const std::uint8_t> signature) {
    ErrorQueueScope scope;
    if (signature.size() != 64) return false;
    Bn r(BN_bin2bn(signature.data(), 32, nullptr));
    Bn s(BN_bin2bn(signature.data() + 32, 32, nullptr));
    std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
    if (!r || !s || !sig || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) return false;
    (void)r.release();  // owned by sig now
    (void)s.release();
    unsigned char* der = nullptr;
    const int der_length = i2d_ECDSA_SIG(sig.get(), &der);
    if (der_length <= 0) return false;
    PkeyCtx context(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    const bool ok =
        context && EVP_PKEY_verify_init(context.get()) == 1 &&
        EVP_PKEY_verify(context.get(), der, static_cast<std::size_t>(der_length), digest.data(), digest.size()) == 1;
    OPENSSL_free(der);
    return ok;
}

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
    if (!info || !is_p256_key_info(info.get())) return std::nullopt;
    std::unique_ptr<EVP_PKEY, PkeyFree> key(key_from_info(info.get()));
    if (!key) return std::nullopt;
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
    return verify_with(key_.get(), digest, signature);
}

bool verify_digest_with_point(const PublicPoint& point, const Digest& digest, std::span<const std::uint8_t> signature) {
    ErrorQueueScope scope;
    std::array<unsigned char, 1 + std::tuple_size_v<PublicPoint>> encoded{};
    encoded[0] = 0x04;  // uncompressed
    std::copy(point.begin(), point.end(), encoded.begin() + 1);
    std::unique_ptr<EVP_PKEY, PkeyFree> key(p256_key_from(encoded, nullptr));
    if (!key) return false;
    return verify_with(key.get(), digest, signature);
}

std::optional<std::vector<std::uint8_t>> signature_to_der(const RawSignature& signature) {
    ErrorQueueScope scope;
    Bn r(BN_bin2bn(signature.data(), 32, nullptr));
    Bn s(BN_bin2bn(signature.data() + 32, 32, nullptr));
    std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
    if (!r || !s || !sig || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) return std::nullopt;
    (void)r.release();  // owned by sig now
    (void)s.release();
    unsigned char* der = nullptr;
    const int der_length = i2d_ECDSA_SIG(sig.get(), &der);
    if (der_length <= 0) return std::nullopt;
    std::vector<std::uint8_t> out(der, der + der_length);
    OPENSSL_free(der);
    return out;
}

std::optional<RawSignature> signature_from_der(std::span<const std::uint8_t> der) {
    ErrorQueueScope scope;
    // Two 33-byte integers and their headers fit in 72 bytes.
    if (der.empty() || der.size() > 72) return std::nullopt;
    const unsigned char* cursor = der.data();
    std::unique_ptr<ECDSA_SIG, SigFree> sig(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size())));
    if (!sig || cursor != der.data() + der.size()) return std::nullopt;
    RawSignature out{};
    if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), out.data(), 32) != 32 ||
        BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), out.data() + 32, 32) != 32) {
        return std::nullopt;
    }
    // Any other encoding of the same numbers is refused: one signature, one
    // text.
    const auto again = signature_to_der(out);
    if (!again || !std::equal(again->begin(), again->end(), der.begin(), der.end())) return std::nullopt;
    return out;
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
