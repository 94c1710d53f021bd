#include "seal/tpm_key_provider.hpp"

#include <stdlib.h>

#include "seal/key_folder.hpp"
#include "seal/tpm.hpp"

namespace brivon::seal {

namespace {

// A blob is about 250 bytes; anything far larger is not one.
constexpr std::size_t kMaxBlobBytes = 4096;

std::string blob_name() { return std::string(kDeviceKeyName) + ".tpm"; }

class TpmKeyHandle final : public KeyHandle {
public:
    explicit TpmKeyHandle(std::unique_ptr<tpm::LoadedKey> key) : key_(std::move(key)) {}

    Result<openssl::RawSignature> sign_digest(const openssl::Digest& digest) override {
        auto signature = key_->sign_digest(digest);
        if (!signature) return fail(kSealFailedText);
        return *signature;
    }
    // The public half is known, so checking needs no round trip to the TPM.
    bool verify_digest(const openssl::Digest& digest, std::span<const std::uint8_t> signature) override {
        return openssl::verify_digest_with_point(key_->public_point(), digest, signature);
    }
    Result<openssl::PublicPoint> public_point() override { return key_->public_point(); }

private:
    std::unique_ptr<tpm::LoadedKey> key_;
};

Result<std::unique_ptr<KeyHandle>> load(std::unique_ptr<tpm::Connection> connection, std::string_view blob) {
    auto key = tpm::LoadedKey::load(std::move(connection), blob);
    if (!key) return fail(kSealFailedText);
    return std::make_unique<TpmKeyHandle>(std::move(key));
}

}  // namespace

std::string tpm_tcti_setting() {
    const char* value = ::getenv(std::string(kTpmTctiVariable).c_str());
    if (value == nullptr || *value == '\0') return std::string(kDefaultTpmTcti);
    return value;
}

void quiet_tpm_stack_logging() { ::setenv("TSS2_LOG", "all+none", 0); }

Result<std::unique_ptr<KeyHandle>> TpmKeyProvider::open_key() {
    std::string blob;
    switch (read_key_file(folder_, blob_name(), kMaxBlobBytes, blob)) {
        case KeyFileRead::Missing:
            return nullptr;
        case KeyFileRead::Failed:
            return fail(kSealFailedText);
        case KeyFileRead::Read:
            break;
    }
    // The key exists: without its TPM it cannot be used, whatever the
    // setting says now.
    if (tcti_ == kNoTpm) return fail(kSealFailedText);
    return load(tpm::Connection::open(tcti_), blob);
}

Result<std::unique_ptr<KeyHandle>> TpmKeyProvider::create_key() {
    if (tcti_ == kNoTpm) return fail(kSealFailedText);
    auto connection = tpm::Connection::open(tcti_);
    if (!connection) return fail(kSealFailedText);
    const auto blob = tpm::create_key_blob(*connection);
    if (!blob) return fail(kSealFailedText);
    const auto folder = open_keys_folder(folder_, true);
    if (!folder) return fail(kSealFailedText);
    return key_after_placing(place_key_file(folder.get(), blob_name(), *blob), *this,
                             [&] { return load(std::move(connection), *blob); });
}

}  // namespace brivon::seal
