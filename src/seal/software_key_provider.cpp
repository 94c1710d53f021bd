#include "seal/software_key_provider.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

#include "core/unique_fd.hpp"
#include "core/paths.hpp"

namespace brivon::seal {

namespace {

constexpr std::string_view kKeysFolderName = "brivon-keys";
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

using Fd = UniqueFd;

// Clears the secret text however the function that holds it ends.
class SecretText {
public:
    ~SecretText() { openssl::cleanse(text); }
    std::string text;
};

bool read_limited(int fd, std::string& out) {
    char buffer[4096];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > kMaxKeyFileBytes) {
            ok = false;
            break;
        }
    }
    ::explicit_bzero(buffer, sizeof buffer);
    return ok;
}

// The keys folder, created for the user alone when it is missing.
bool make_keys_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return std::filesystem::is_directory(folder, error);
}

// Writes the whole key under a fresh temporary name (mode 0600). Gives the
// name, or an empty path on failure (nothing left behind).
std::filesystem::path write_temporary(const std::filesystem::path& folder, std::string_view pem) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::uint64_t salt = 0;
        if (::getrandom(&salt, sizeof salt, 0) != sizeof salt) return {};
        auto temporary = folder / ("." + std::string(kDeviceKeyName) + ".key.tmp-" + std::to_string(salt));
        Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.get() < 0) {
            if (errno == EEXIST) continue;
            return {};
        }
        if (write_all(fd.get(), pem) && ::fsync(fd.get()) == 0 && fd.close()) return temporary;
        ::unlink(temporary.c_str());
        return {};
    }
    return {};
}

enum class Placed { Yes, Taken, Failed };

// Puts the complete temporary file at the key's name unless something is
// already there. link() refuses an existing name on every POSIX file system;
// where hard links are not supported, rename without replacing does the same.
Placed place_exclusively(const std::filesystem::path& temporary, const std::filesystem::path& target) {
    if (::link(temporary.c_str(), target.c_str()) == 0) return Placed::Yes;
    if (errno == EEXIST) return Placed::Taken;
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return Placed::Yes;
    }
    return errno == EEXIST ? Placed::Taken : Placed::Failed;
}

void sync_folder(const std::filesystem::path& folder) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

std::filesystem::path software_key_file() {
    return xdg_data_home() / std::string(kKeysFolderName) / (std::string(kDeviceKeyName) + ".key");
}

Result<std::unique_ptr<KeyHandle>> SoftwareKeyProvider::open_key() {
    Fd fd(::open(key_file_.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return fail(kSealFailedText);
    SecretText pem;
    if (!read_limited(fd.get(), pem.text)) return fail(kSealFailedText);
    auto key = openssl::EcPrivateKey::from_pkcs8_pem(pem.text);
    if (!key) return fail(kSealFailedText);
    return std::make_unique<SoftwareKeyHandle>(std::move(*key));
}

Result<std::unique_ptr<KeyHandle>> SoftwareKeyProvider::create_key() {
    const auto folder = key_file_.parent_path();
    if (!make_keys_folder(folder)) return fail(kSealFailedText);
    auto key = openssl::EcPrivateKey::generate();
    if (!key) return fail(kSealFailedText);
    SecretText pem;
    if (auto text = key->to_pkcs8_pem()) pem.text = std::move(*text);
    if (pem.text.empty()) return fail(kSealFailedText);

    const auto temporary = write_temporary(folder, pem.text);
    if (temporary.empty()) return fail(kSealFailedText);
    const Placed placed = place_exclusively(temporary, key_file_);
    ::unlink(temporary.c_str());  // after link(); after a rename it is already gone
    switch (placed) {
        case Placed::Yes:
            sync_folder(folder);
            return std::make_unique<SoftwareKeyHandle>(std::move(*key));
        case Placed::Taken:
            // Another process created the key first: use its key, never ours.
            return open_key();
        case Placed::Failed:
            break;
    }
    return fail(kSealFailedText);
}

}  // namespace brivon::seal
