#include "updates/minisign.hpp"

#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "core/base64.hpp"

namespace brivon::updates {

namespace {

// A public-key file is about 113 bytes and a signature file about 300;
// anything far larger is not one.
constexpr std::size_t kMaxKeySettingBytes = 1024;
constexpr std::size_t kMaxSignatureFileBytes = 4096;
constexpr std::size_t kMaxLines = 8;

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kVersionToken = "version:";
constexpr std::string_view kFileToken = "file:";

constexpr std::size_t kKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;

bool sodium_ready() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    return ready;
}

// The lines of a small text; a "\r" before a line feed is dropped, and
// empty lines at the end are left out.
std::optional<std::vector<std::string_view>> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        if (lines.size() == kMaxLines) return std::nullopt;
        const auto cut = text.find('\n');
        std::string_view line = text.substr(0, cut);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

std::string_view trim(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

std::expected<MinisignKey, std::string> key_from_line(std::string_view line) {
    const auto bytes = base64_decode(trim(line));
    if (!bytes || bytes->size() != kKeyBytes) return std::unexpected("the public key is not a minisign key");
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::unexpected("the public key is not an Ed25519 key");
    MinisignKey key;
    std::copy_n(bytes->begin() + 2, key.key_id.size(), key.key_id.begin());
    std::copy_n(bytes->begin() + 10, key.public_key.size(), key.public_key.begin());
    return key;
}

// The value of the token "<prefix><value>" the trusted comment states, or
// nothing when it states none or more than one.
std::optional<std::string_view> signed_token(std::string_view comment, std::string_view prefix) {
    std::optional<std::string_view> found;
    while (!comment.empty()) {
        const auto start = comment.find_first_not_of(" \t");
        if (start == std::string_view::npos) break;
        comment.remove_prefix(start);
        const auto end = comment.find_first_of(" \t");
        const std::string_view token = comment.substr(0, end);
        if (token.starts_with(prefix)) {
            if (found) return std::nullopt;
            found = token.substr(prefix.size());
        }
        if (end == std::string_view::npos) break;
        comment.remove_prefix(end);
    }
    return found;
}

}  // namespace

std::expected<MinisignKey, std::string> parse_public_key_setting(std::string_view setting) {
    setting = trim(setting);
    if (setting.size() > kMaxKeySettingBytes) return std::unexpected("the public key setting is too long");
    const auto decoded = base64_decode(setting);
    if (!decoded) return std::unexpected("the public key setting is not Base64");
    // The bare key line decodes straight to the key bytes.
    if (decoded->size() == kKeyBytes) return key_from_line(setting);
    const std::string_view file(reinterpret_cast<const char*>(decoded->data()), decoded->size());
    const auto lines = lines_of(file);
    if (!lines || lines->size() != 2 || !(*lines)[0].starts_with(kUntrustedPrefix)) {
        return std::unexpected("the public key setting is not a minisign public-key file");
    }
    return key_from_line((*lines)[1]);
}

std::expected<CheckedSignature, std::string> check_signature(std::string_view signature_file, const MinisignKey& key,
                                                             std::string_view version, std::string_view package_name) {
    if (!sodium_ready()) return std::unexpected("libsodium could not be initialised");
    if (signature_file.size() > kMaxSignatureFileBytes) return std::unexpected("the signature is too long");
    const auto lines = lines_of(signature_file);
    if (!lines || lines->size() != 4 || !(*lines)[0].starts_with(kUntrustedPrefix) ||
        !(*lines)[2].starts_with(kTrustedPrefix)) {
        return std::unexpected("the signature is not a minisign signature");
    }
    const auto signature = base64_decode(trim((*lines)[1]));
    if (!signature || signature->size() != kSignatureBytes) {
        return std::unexpected("the signature is not a minisign signature");
    }
    CheckedSignature checked;
    checked.prehashed = (*signature)[0] == 'E' && (*signature)[1] == 'D';
    const bool legacy = (*signature)[0] == 'E' && (*signature)[1] == 'd';
    if (!checked.prehashed && !legacy) return std::unexpected("the signature uses an unknown algorithm");
    if (!std::equal(key.key_id.begin(), key.key_id.end(), signature->begin() + 2)) {
        return std::unexpected("the package was signed with another key");
    }
    std::copy_n(signature->begin() + 10, checked.signature.size(), checked.signature.begin());

    const std::string_view comment = (*lines)[2].substr(kTrustedPrefix.size());
    const auto global = base64_decode(trim((*lines)[3]));
    if (!global || global->size() != crypto_sign_BYTES) {
        return std::unexpected("the trusted comment's signature is malformed");
    }
    std::vector<std::uint8_t> signed_comment(checked.signature.begin(), checked.signature.end());
    signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
    if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(),
                                    key.public_key.data()) != 0) {
        return std::unexpected("the trusted comment's signature does not match");
    }
    const auto stated = signed_token(comment, kVersionToken);
    if (!stated) return std::unexpected("the signature does not state the version it was signed for");
    if (*stated != version) {
        return std::unexpected("the signature is for version " + std::string(*stated) + ", not " +
                               std::string(version));
    }
    if (!package_name.empty()) {
        const auto file = signed_token(comment, kFileToken);
        if (!file) return std::unexpected("the signature does not name the program it is for");
        if (*file != package_name) {
            return std::unexpected("the signature is for " + std::string(*file) + ", not " + std::string(package_name));
        }
    }
    return checked;
}

std::expected<void, std::string> verify_package_bytes(std::span<const std::uint8_t> package,
                                                      const CheckedSignature& signature, const MinisignKey& key) {
    if (!sodium_ready()) return std::unexpected("libsodium could not be initialised");
    std::vector<std::uint8_t> digest;
    const std::uint8_t* message = package.data();
    std::size_t message_size = package.size();
    if (signature.prehashed) {
        digest.resize(crypto_generichash_BYTES_MAX);
        if (crypto_generichash(digest.data(), digest.size(), package.data(), package.size(), nullptr, 0) != 0) {
            return std::unexpected("the package could not be hashed");
        }
        message = digest.data();
        message_size = digest.size();
    }
    if (crypto_sign_verify_detached(signature.signature.data(), message, message_size, key.public_key.data()) != 0) {
        return std::unexpected("the signature does not match the package");
    }
    return {};
}

std::expected<void, std::string> verify_package_file(int fd, const CheckedSignature& signature,
                                                     const MinisignKey& key) {
    if (!sodium_ready()) return std::unexpected("libsodium could not be initialised");
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::unexpected("the package could not be read");
    const auto size = static_cast<std::size_t>(info.st_size);
    if (!signature.prehashed) {
        // A signature over the whole file needs the whole file at once; it
        // is mapped, so its pages stay the file's, not the program's memory.
        if (size == 0) return verify_package_bytes({}, signature, key);
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) return std::unexpected("the package could not be read");
        auto verified = verify_package_bytes({static_cast<const std::uint8_t*>(mapped), size}, signature, key);
        ::munmap(mapped, size);
        return verified;
    }
    crypto_generichash_state state;
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    if (crypto_generichash_init(&state, nullptr, 0, digest.size()) != 0) {
        return std::unexpected("the package could not be hashed");
    }
    std::vector<std::uint8_t> buffer(1024 * 1024);
    off_t at = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected("the package could not be read");
        if (got == 0) break;
        crypto_generichash_update(&state, buffer.data(), static_cast<unsigned long long>(got));
        at += got;
    }
    if (crypto_generichash_final(&state, digest.data(), digest.size()) != 0) {
        return std::unexpected("the package could not be hashed");
    }
    if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.public_key.data()) !=
        0) {
        return std::unexpected("the signature does not match the package");
    }
    return {};
}

std::expected<void, std::string> verify_package(std::span<const std::uint8_t> package, std::string_view signature_file,
                                                const MinisignKey& key, std::string_view version,
                                                std::string_view package_name) {
    const auto checked = check_signature(signature_file, key, version, package_name);
    if (!checked) return std::unexpected(checked.error());
    return verify_package_bytes(package, *checked, key);
}

}  // namespace brivon::updates
