#include "seal/software_key_provider.hpp"

#include <string>
#include <utility>

#include "seal/key_folder.hpp"

namespace brivon::seal {

namespace {

// A PKCS#8 P-256 key is about 240 bytes; anything far larger is not one.
constexpr std::size_t kMaxKeyFileBytes = 65536;

class SoftwareKeyHandle final : public KeyHandle {
public:
    explicit SoftwareKeyHandle(openssl::EcPrivateKey key) : key_(std::move(key)) {}

    Result<openssl::RawSignature> sign_digest(const openssl::Digest& digest) override {
        auto signature = key_.sign_digest(digest);
        if (!signature) return fail(kSealFailedText);
        return *signature;
    }
    bool verify_digest(const openssl::Digest& digest, std::span<const std::uint8_t> signature) override {
        return key_.verify_digest(digest, signature);
    }
    Result<openssl::PublicPoint> public_point() override {
        auto point = key_.public_point();
        if (!point) return fail(kSealFailedText);
        return *point;
    }

private:
    openssl::EcPrivateKey key_;
};

// Clears the secret text however the function that holds it ends.
class SecretText {
public:
    ~SecretText() { openssl::cleanse(text); }
    std::string text;
};

}  // namespace

std::filesystem::path software_key_file() { return keys_folder() / (std::string(kDeviceKeyName) + ".key"); }

Result<std::unique_ptr<KeyHandle>> SoftwareKeyProvider::open_key() {
    SecretText pem;
    switch (read_key_file(key_file_.parent_path(), key_file_.filename().native(), kMaxKeyFileBytes, pem.text)) {
        case KeyFileRead::Missing:
            return nullptr;
        case KeyFileRead::Failed:
            return fail(kSealFailedText);
        case KeyFileRead::Read:
            break;
    }
    auto key = openssl::EcPrivateKey::from_pkcs8_pem(pem.text);
    if (!key) return fail(kSealFailedText);
    return std::make_unique<SoftwareKeyHandle>(std::move(*key));
}

Result<std::unique_ptr<KeyHandle>> SoftwareKeyProvider::create_key() {
    const auto folder = open_keys_folder(key_file_.parent_path(), true);
    if (!folder) return fail(kSealFailedText);
    auto key = openssl::EcPrivateKey::generate();
    if (!key) return fail(kSealFailedText);
    SecretText pem;
    if (auto text = key->to_pkcs8_pem()) pem.text = std::move(*text);
    if (pem.text.empty()) return fail(kSealFailedText);

    return key_after_placing(
        place_key_file(folder.get(), key_file_.filename().native(), pem.text), *this,
        [&]() -> Result<std::unique_ptr<KeyHandle>> { return std::make_unique<SoftwareKeyHandle>(std::move(*key)); });
}

}  // namespace brivon::seal
