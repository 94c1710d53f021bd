#include "seal/rfc3161.hpp"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/rand.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace brivon::seal::rfc3161 {

namespace {

template <auto Free>
struct Deleter {
    template <class T>
    void operator()(T* object) const {
        Free(object);
    }
};

using Req = std::unique_ptr<TS_REQ, Deleter<TS_REQ_free>>;
using Resp = std::unique_ptr<TS_RESP, Deleter<TS_RESP_free>>;
using Imprint = std::unique_ptr<TS_MSG_IMPRINT, Deleter<TS_MSG_IMPRINT_free>>;
using Algor = std::unique_ptr<X509_ALGOR, Deleter<X509_ALGOR_free>>;
using Integer = std::unique_ptr<ASN1_INTEGER, Deleter<ASN1_INTEGER_free>>;
using Bignum = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using Store = std::unique_ptr<X509_STORE, Deleter<X509_STORE_free>>;
using VerifyCtx = std::unique_ptr<TS_VERIFY_CTX, Deleter<TS_VERIFY_CTX_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;
struct OpensslFree {
    void operator()(unsigned char* bytes) const { OPENSSL_free(bytes); }
};
using Text = std::unique_ptr<unsigned char, OpensslFree>;

// Failures leave entries on the calling thread's error queue; they are of
// no use once the failure has been answered.
class ErrorQueueScope {
public:
    ~ErrorQueueScope() { ERR_clear_error(); }
};

// One DER value decoded from exactly all of the bytes: bytes after it
// make it no request or reply this program reads.
template <class Owned, class Decode>
Owned decode_whole(std::span<const std::uint8_t> bytes, std::size_t max_bytes, Decode decode) {
    if (bytes.empty() || bytes.size() > max_bytes || bytes.size() > static_cast<std::size_t>(LONG_MAX)) {
        return nullptr;
    }
    const unsigned char* cursor = bytes.data();
    Owned value(decode(nullptr, &cursor, static_cast<long>(bytes.size())));
    if (cursor != bytes.data() + bytes.size()) return nullptr;
    return value;
}

Req decode_request(std::span<const std::uint8_t> bytes) {
    return decode_whole<Req>(bytes, kMaxRequestBytes, d2i_TS_REQ);
}

bool is_sha256_imprint(TS_MSG_IMPRINT* imprint, const openssl::Digest* expected) {
    const X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(imprint);
    if (algorithm == nullptr) return false;
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    if (OBJ_obj2nid(object) != NID_sha256) return false;
    const ASN1_OCTET_STRING* message = TS_MSG_IMPRINT_get_msg(imprint);
    if (message == nullptr || ASN1_STRING_length(message) != 32) return false;
    if (expected == nullptr) return true;
    return std::equal(expected->begin(), expected->end(), ASN1_STRING_get0_data(message));
}

Store trust_store(std::string_view pem) {
    if (pem.empty() || pem.size() > kMaxTrustAnchorBytes) return nullptr;
    Store store(X509_STORE_new());
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!store || !bio) return nullptr;
    std::size_t added = 0;
    for (;;) {
        Certificate certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        if (!certificate) break;
        if (X509_STORE_add_cert(store.get(), certificate.get()) != 1) return nullptr;
        ++added;
    }
    if (added == 0) return nullptr;
    return store;
}

// "YYYYMMDDHHMMSS[.f…]Z" as "YYYY-MM-DDTHH:MM:SS[.f…]Z"; empty for any
// other form, which RFC 3161 does not allow.
std::string rfc3339_from_generalized(const ASN1_GENERALIZEDTIME* time) {
    if (time == nullptr || ASN1_GENERALIZEDTIME_check(time) != 1) return {};
    const std::string_view text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(time)),
                                static_cast<std::size_t>(ASN1_STRING_length(time)));
    if (text.size() < 15 || text.back() != 'Z') return {};
    const std::string_view whole = text.substr(0, 14);
    if (!std::all_of(whole.begin(), whole.end(), [](char c) { return c >= '0' && c <= '9'; })) return {};
    std::string fraction(text.substr(14, text.size() - 15));
    if (!fraction.empty()) {
        if (fraction.size() < 2 || fraction[0] != '.' ||
            !std::all_of(fraction.begin() + 1, fraction.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return {};
        }
    }
    std::string out;
    out.append(whole.substr(0, 4)).append("-").append(whole.substr(4, 2)).append("-").append(whole.substr(6, 2));
    out.append("T").append(whole.substr(8, 2)).append(":").append(whole.substr(10, 2)).append(":");
    out.append(whole.substr(12, 2)).append(fraction).append("Z");
    return out;
}

// The common name of a certificate's subject, else its whole subject in
// the form RFC 2253 gives.
std::string subject_name(X509* certificate) {
    const X509_NAME* subject = X509_get_subject_name(certificate);
    if (subject == nullptr) return {};
    const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (at >= 0) {
        const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
        unsigned char* utf8 = nullptr;
        const int length = ASN1_STRING_to_UTF8(&utf8, data);
        Text owned(utf8);
        if (length > 0) return std::string(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    }
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || X509_NAME_print_ex(bio.get(), subject, 0, XN_FLAG_RFC2253) < 0) return {};
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    if (length <= 0 || data == nullptr) return {};
    return std::string(data, static_cast<std::size_t>(length));
}

// The certificate that signed the token, among those it carries.
std::string signer_name(PKCS7* token) {
    STACK_OF(X509)* signers = PKCS7_get0_signers(token, nullptr, 0);
    if (signers == nullptr) return {};
    std::string name;
    if (sk_X509_num(signers) > 0) name = subject_name(sk_X509_value(signers, 0));
    sk_X509_free(signers);  // the certificates belong to the token
    return name;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> make_request(const openssl::Digest& digest) {
    ErrorQueueScope scope;
    Req request(TS_REQ_new());
    Imprint imprint(TS_MSG_IMPRINT_new());
    Algor algorithm(X509_ALGOR_new());
    if (!request || !imprint || !algorithm || TS_REQ_set_version(request.get(), 1) != 1) return std::nullopt;
    X509_ALGOR_set_md(algorithm.get(), EVP_sha256());
    std::array<unsigned char, 32> message{};
    std::copy(digest.begin(), digest.end(), message.begin());
    if (TS_MSG_IMPRINT_set_algo(imprint.get(), algorithm.get()) != 1 ||
        TS_MSG_IMPRINT_set_msg(imprint.get(), message.data(), static_cast<int>(message.size())) != 1 ||
        TS_REQ_set_msg_imprint(request.get(), imprint.get()) != 1) {
        return std::nullopt;
    }
    // A positive 64-bit number, never 0, as OpenSSL's own requests have.
    std::array<unsigned char, 8> random{};
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) return std::nullopt;
    random[0] = static_cast<unsigned char>(random[0] | 0x01);
    Bignum number(BN_bin2bn(random.data(), static_cast<int>(random.size()), nullptr));
    if (!number) return std::nullopt;
    Integer nonce(BN_to_ASN1_INTEGER(number.get(), nullptr));
    if (!nonce || TS_REQ_set_nonce(request.get(), nonce.get()) != 1 || TS_REQ_set_cert_req(request.get(), 1) != 1) {
        return std::nullopt;
    }
    unsigned char* der = nullptr;
    const int length = i2d_TS_REQ(request.get(), &der);
    if (length <= 0 || der == nullptr) return std::nullopt;
    std::vector<std::uint8_t> out(der, der + length);
    OPENSSL_free(der);
    return out;
}

std::optional<openssl::Digest> request_digest(std::span<const std::uint8_t> request) {
    ErrorQueueScope scope;
    Req parsed = decode_request(request);
    if (!parsed || TS_REQ_get_version(parsed.get()) != 1 || TS_REQ_get_nonce(parsed.get()) == nullptr) {
        return std::nullopt;
    }
    TS_MSG_IMPRINT* imprint = TS_REQ_get_msg_imprint(parsed.get());
    if (imprint == nullptr || !is_sha256_imprint(imprint, nullptr)) return std::nullopt;
    openssl::Digest out{};
    const unsigned char* bytes = ASN1_STRING_get0_data(TS_MSG_IMPRINT_get_msg(imprint));
    std::copy(bytes, bytes + out.size(), out.begin());
    return out;
}

std::string_view token_verdict_text(TokenVerdict verdict) {
    switch (verdict) {
        case TokenVerdict::Ok:
            return "ok";
        case TokenVerdict::Unreadable:
            return "unreadable";
        case TokenVerdict::AnotherDigest:
            return "another-digest";
        case TokenVerdict::WrongNonce:
            return "wrong-nonce";
        case TokenVerdict::Untrusted:
            return "untrusted";
    }
    return "unreadable";
}

TokenCheck check_reply(std::span<const std::uint8_t> reply, const openssl::Digest& digest,
                       std::optional<std::span<const std::uint8_t>> request, std::string_view trust_anchors_pem) {
    ErrorQueueScope scope;
    TokenCheck check;
    Resp response = decode_whole<Resp>(reply, kMaxReplyBytes, d2i_TS_RESP);
    if (!response) return check;
    const TS_STATUS_INFO* status = TS_RESP_get_status_info(response.get());
    const long granted = status != nullptr ? ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(status)) : -1;
    PKCS7* token = TS_RESP_get_token(response.get());
    TS_TST_INFO* info = TS_RESP_get_tst_info(response.get());
    // 0 is "granted", 1 "grantedWithMods".
    if ((granted != 0 && granted != 1) || token == nullptr || info == nullptr) return check;

    check.verdict = TokenVerdict::AnotherDigest;
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info);
    if (imprint == nullptr || !is_sha256_imprint(imprint, &digest)) return check;

    if (request) {
        check.verdict = TokenVerdict::WrongNonce;
        Req sent = decode_request(*request);
        const ASN1_INTEGER* asked = sent ? TS_REQ_get_nonce(sent.get()) : nullptr;
        const ASN1_INTEGER* answered = TS_TST_INFO_get_nonce(info);
        if (asked == nullptr || answered == nullptr || ASN1_INTEGER_cmp(asked, answered) != 0) return check;
    }

    check.verdict = TokenVerdict::Untrusted;
    Store store = trust_store(trust_anchors_pem);
    VerifyCtx context(TS_VERIFY_CTX_new());
    if (!store || !context) return check;
    // The context owns the store from here (OpenSSL 3.0's TS_VERIFY_CTX
    // frees what it is given).
    TS_VERIFY_CTX_set_store(context.get(), store.release());
    TS_VERIFY_CTX_set_flags(context.get(), TS_VFY_SIGNATURE | TS_VFY_SIGNER);
    if (TS_RESP_verify_response(context.get(), response.get()) != 1) return check;

    std::string time = rfc3339_from_generalized(TS_TST_INFO_get_time(info));
    if (time.empty()) {
        check.verdict = TokenVerdict::Unreadable;
        return check;
    }
    check.verdict = TokenVerdict::Ok;
    check.time = std::move(time);
    check.authority = signer_name(token);
    return check;
}

std::size_t count_certificates(std::string_view pem) {
    ErrorQueueScope scope;
    if (pem.empty() || pem.size() > kMaxTrustAnchorBytes) return 0;
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return 0;
    std::size_t count = 0;
    while (Certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))) ++count;
    return count;
}

}  // namespace brivon::seal::rfc3161
