#include "seal/tpm.hpp"

#include <tss2/tss2_esys.h>
#include <tss2/tss2_mu.h>
#include <tss2/tss2_tctildr.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <utility>

namespace brivon::seal::tpm {

namespace {

// The blob: this text, then the marshalled TPM2B_PUBLIC, then the
// marshalled TPM2B_PRIVATE, nothing after.
constexpr std::string_view kBlobMagic = "brivon-tpm2-key-1\n";

constexpr std::array<std::string_view, 4> kAllowedTctis = {"device", "swtpm", "mssim", "tabrmd"};

constexpr TPMA_OBJECT kKeyAttributes = TPMA_OBJECT_FIXEDTPM | TPMA_OBJECT_FIXEDPARENT |
                                       TPMA_OBJECT_SENSITIVEDATAORIGIN | TPMA_OBJECT_USERWITHAUTH | TPMA_OBJECT_NODA |
                                       TPMA_OBJECT_SIGN_ENCRYPT;

template <class T>
struct EsysFree {
    void operator()(T* object) const { Esys_Free(object); }
};
template <class T>
using EsysOwned = std::unique_ptr<T, EsysFree<T>>;

// The storage key: an ECC P-256 restricted decryption key with AES-128-CFB
// for its children, as the TCG's provisioning guidance describes the
// storage root key. Deterministic: the same template under the same seed
// gives the same key every time.
TPM2B_PUBLIC storage_key_template() {
    TPM2B_PUBLIC out{};
    TPMT_PUBLIC& area = out.publicArea;
    area.type = TPM2_ALG_ECC;
    area.nameAlg = TPM2_ALG_SHA256;
    area.objectAttributes = TPMA_OBJECT_RESTRICTED | TPMA_OBJECT_DECRYPT | TPMA_OBJECT_FIXEDTPM |
                            TPMA_OBJECT_FIXEDPARENT | TPMA_OBJECT_SENSITIVEDATAORIGIN | TPMA_OBJECT_USERWITHAUTH |
                            TPMA_OBJECT_NODA;
    area.parameters.eccDetail.symmetric.algorithm = TPM2_ALG_AES;
    area.parameters.eccDetail.symmetric.keyBits.aes = 128;
    area.parameters.eccDetail.symmetric.mode.aes = TPM2_ALG_CFB;
    area.parameters.eccDetail.scheme.scheme = TPM2_ALG_NULL;
    area.parameters.eccDetail.curveID = TPM2_ECC_NIST_P256;
    area.parameters.eccDetail.kdf.scheme = TPM2_ALG_NULL;
    area.unique.ecc.x.size = 32;
    area.unique.ecc.y.size = 32;
    return out;
}

TPM2B_PUBLIC signing_key_template() {
    TPM2B_PUBLIC out{};
    TPMT_PUBLIC& area = out.publicArea;
    area.type = TPM2_ALG_ECC;
    area.nameAlg = TPM2_ALG_SHA256;
    area.objectAttributes = kKeyAttributes;
    area.parameters.eccDetail.symmetric.algorithm = TPM2_ALG_NULL;
    area.parameters.eccDetail.scheme.scheme = TPM2_ALG_ECDSA;
    area.parameters.eccDetail.scheme.details.ecdsa.hashAlg = TPM2_ALG_SHA256;
    area.parameters.eccDetail.curveID = TPM2_ECC_NIST_P256;
    area.parameters.eccDetail.kdf.scheme = TPM2_ALG_NULL;
    return out;
}

// A transient object, flushed from the TPM when it goes.
class Transient {
public:
    Transient(ESYS_CONTEXT* esys, ESYS_TR handle) : esys_(esys), handle_(handle) {}
    ~Transient() {
        if (handle_ != ESYS_TR_NONE) Esys_FlushContext(esys_, handle_);
    }
    Transient(const Transient&) = delete;
    Transient& operator=(const Transient&) = delete;
    ESYS_TR get() const { return handle_; }
    ESYS_TR release() { return std::exchange(handle_, ESYS_TR_NONE); }

private:
    ESYS_CONTEXT* esys_;
    ESYS_TR handle_;
};

// Responses that say "not now" rather than "no". Without a resource
// manager (a software TPM reached directly), other programs' objects fill
// the TPM's few object slots until they are done with them.
bool is_transient(TSS2_RC rc) {
    switch (rc) {
        case TPM2_RC_OBJECT_MEMORY:
        case TPM2_RC_SESSION_MEMORY:
        case TPM2_RC_MEMORY:
        case TPM2_RC_RETRY:
        case TPM2_RC_YIELDED:
        case TPM2_RC_TESTING:
            return true;
        default:
            return false;
    }
}

// Runs a whole attempt (which releases every object it made) again while
// the TPM answers "not now", after a short random pause so that programs
// waiting for each other's slots do not keep colliding; about two seconds
// at most.
template <class Attempt>
TSS2_RC retrying(Attempt&& attempt) {
    constexpr int kAttempts = 60;
    std::minstd_rand random(static_cast<unsigned>(std::random_device{}()));
    std::uniform_int_distribution<int> pause_ms(5, 60);
    for (int tried = 1;; ++tried) {
        const TSS2_RC rc = attempt();
        if (!is_transient(rc) || tried == kAttempts) return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
    }
}

TSS2_RC storage_key(ESYS_CONTEXT* esys, std::optional<Transient>& out) {
    const TPM2B_SENSITIVE_CREATE sensitive{};
    const TPM2B_PUBLIC templ = storage_key_template();
    const TPM2B_DATA outside{};
    const TPML_PCR_SELECTION pcrs{};
    ESYS_TR handle = ESYS_TR_NONE;
    const TSS2_RC rc =
        Esys_CreatePrimary(esys, ESYS_TR_RH_OWNER, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &sensitive, &templ,
                           &outside, &pcrs, &handle, nullptr, nullptr, nullptr, nullptr);
    if (rc == TSS2_RC_SUCCESS) out.emplace(esys, handle);
    return rc;
}

bool copy_ecc_parameter(const TPM2B_ECC_PARAMETER& from, std::uint8_t* to) {
    if (from.size == 0 || from.size > 32) return false;
    std::fill(to, to + 32, 0);
    std::copy(from.buffer, from.buffer + from.size, to + (32 - from.size));
    return true;
}

// The public point of a public area that describes our kind of key, and
// only then.
std::optional<openssl::PublicPoint> point_of(const TPMT_PUBLIC& area) {
    const auto& ecc = area.parameters.eccDetail;
    if (area.type != TPM2_ALG_ECC || area.nameAlg != TPM2_ALG_SHA256 || area.objectAttributes != kKeyAttributes ||
        ecc.curveID != TPM2_ECC_NIST_P256 || ecc.scheme.scheme != TPM2_ALG_ECDSA ||
        ecc.scheme.details.ecdsa.hashAlg != TPM2_ALG_SHA256) {
        return std::nullopt;
    }
    openssl::PublicPoint point{};
    if (!copy_ecc_parameter(area.unique.ecc.x, point.data()) ||
        !copy_ecc_parameter(area.unique.ecc.y, point.data() + 32)) {
        return std::nullopt;
    }
    return point;
}

struct Blob {
    TPM2B_PUBLIC public_area{};
    TPM2B_PRIVATE private_area{};
};

std::optional<Blob> parse_blob(std::string_view bytes) {
    if (!bytes.starts_with(kBlobMagic)) return std::nullopt;
    bytes.remove_prefix(kBlobMagic.size());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    Blob blob;
    std::size_t offset = 0;
    if (Tss2_MU_TPM2B_PUBLIC_Unmarshal(data, bytes.size(), &offset, &blob.public_area) != TSS2_RC_SUCCESS ||
        Tss2_MU_TPM2B_PRIVATE_Unmarshal(data, bytes.size(), &offset, &blob.private_area) != TSS2_RC_SUCCESS ||
        offset != bytes.size()) {
        return std::nullopt;
    }
    return blob;
}

}  // namespace

bool is_allowed_tcti(std::string_view tcti) {
    // A configuration is a device path or a host and port; far longer text
    // is not one.
    constexpr std::size_t kMaxTctiBytes = 1024;
    const std::string_view name = tcti.substr(0, tcti.find(':'));
    return tcti.size() <= kMaxTctiBytes &&
           std::find(kAllowedTctis.begin(), kAllowedTctis.end(), name) != kAllowedTctis.end() &&
           tcti.find('\0') == std::string_view::npos;
}

Connection::~Connection() {
    Esys_Finalize(&esys_);
    Tss2_TctiLdr_Finalize(&tcti_);
}

std::unique_ptr<Connection> Connection::open(const std::string& tcti) {
    if (!is_allowed_tcti(tcti)) return nullptr;
    TSS2_TCTI_CONTEXT* tcti_context = nullptr;
    if (Tss2_TctiLdr_Initialize(tcti.c_str(), &tcti_context) != TSS2_RC_SUCCESS) return nullptr;
    ESYS_CONTEXT* esys = nullptr;
    if (Esys_Initialize(&esys, tcti_context, nullptr) != TSS2_RC_SUCCESS) {
        Tss2_TctiLdr_Finalize(&tcti_context);
        return nullptr;
    }
    return std::unique_ptr<Connection>(new Connection(tcti_context, esys));
}

std::optional<std::string> create_key_blob(Connection& tpm) {
    ESYS_CONTEXT* esys = tpm.context();
    EsysOwned<TPM2B_PRIVATE> private_area;
    EsysOwned<TPM2B_PUBLIC> public_area;
    const TSS2_RC created = retrying([&] {
        std::optional<Transient> parent;
        if (const TSS2_RC rc = storage_key(esys, parent); rc != TSS2_RC_SUCCESS) return rc;
        const TPM2B_SENSITIVE_CREATE sensitive{};
        const TPM2B_PUBLIC templ = signing_key_template();
        const TPM2B_DATA outside{};
        const TPML_PCR_SELECTION pcrs{};
        TPM2B_PRIVATE* private_raw = nullptr;
        TPM2B_PUBLIC* public_raw = nullptr;
        const TSS2_RC rc = Esys_Create(esys, parent->get(), ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &sensitive,
                                       &templ, &outside, &pcrs, &private_raw, &public_raw, nullptr, nullptr, nullptr);
        private_area.reset(private_raw);
        public_area.reset(public_raw);
        return rc;
    });
    if (created != TSS2_RC_SUCCESS || !private_area || !public_area) return std::nullopt;

    std::array<std::uint8_t, sizeof(TPM2B_PUBLIC) + sizeof(TPM2B_PRIVATE)> buffer{};
    std::size_t offset = 0;
    if (Tss2_MU_TPM2B_PUBLIC_Marshal(public_area.get(), buffer.data(), buffer.size(), &offset) != TSS2_RC_SUCCESS ||
        Tss2_MU_TPM2B_PRIVATE_Marshal(private_area.get(), buffer.data(), buffer.size(), &offset) != TSS2_RC_SUCCESS) {
        return std::nullopt;
    }
    std::string blob(kBlobMagic);
    blob.append(reinterpret_cast<const char*>(buffer.data()), offset);
    return blob;
}

std::optional<openssl::PublicPoint> blob_public_point(std::string_view bytes) {
    const auto blob = parse_blob(bytes);
    if (!blob) return std::nullopt;
    return point_of(blob->public_area.publicArea);
}

LoadedKey::~LoadedKey() { Esys_FlushContext(tpm_->context(), handle_); }

std::unique_ptr<LoadedKey> LoadedKey::load(std::unique_ptr<Connection> tpm, std::string_view bytes) {
    if (!tpm) return nullptr;
    const auto blob = parse_blob(bytes);
    if (!blob) return nullptr;
    const auto point = point_of(blob->public_area.publicArea);
    if (!point) return nullptr;
    ESYS_CONTEXT* esys = tpm->context();
    ESYS_TR handle = ESYS_TR_NONE;
    const TSS2_RC loaded = retrying([&] {
        // The storage key is needed only to load its child.
        std::optional<Transient> parent;
        if (const TSS2_RC rc = storage_key(esys, parent); rc != TSS2_RC_SUCCESS) return rc;
        return Esys_Load(esys, parent->get(), ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &blob->private_area,
                         &blob->public_area, &handle);
    });
    if (loaded != TSS2_RC_SUCCESS) return nullptr;
    return std::unique_ptr<LoadedKey>(new LoadedKey(std::move(tpm), handle, *point));
}

std::optional<openssl::RawSignature> LoadedKey::sign_digest(const openssl::Digest& digest) {
    TPM2B_DIGEST value{};
    value.size = static_cast<UINT16>(digest.size());
    std::copy(digest.begin(), digest.end(), value.buffer);
    TPMT_SIG_SCHEME scheme{};
    scheme.scheme = TPM2_ALG_ECDSA;
    scheme.details.ecdsa.hashAlg = TPM2_ALG_SHA256;
    // A key that is not restricted signs any digest; no ticket is needed.
    TPMT_TK_HASHCHECK validation{};
    validation.tag = TPM2_ST_HASHCHECK;
    validation.hierarchy = TPM2_RH_NULL;
    EsysOwned<TPMT_SIGNATURE> signature;
    const TSS2_RC signed_rc = retrying([&] {
        TPMT_SIGNATURE* signature_raw = nullptr;
        const TSS2_RC rc = Esys_Sign(tpm_->context(), handle_, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &value,
                                     &scheme, &validation, &signature_raw);
        signature.reset(signature_raw);
        return rc;
    });
    if (signed_rc != TSS2_RC_SUCCESS || !signature || signature->sigAlg != TPM2_ALG_ECDSA) return std::nullopt;
    openssl::RawSignature out{};
    if (!copy_ecc_parameter(signature->signature.ecdsa.signatureR, out.data()) ||
        !copy_ecc_parameter(signature->signature.ecdsa.signatureS, out.data() + 32)) {
        return std::nullopt;
    }
    return out;
}

}  // namespace brivon::seal::tpm
