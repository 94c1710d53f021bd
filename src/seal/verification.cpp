#include "seal/verification.hpp"

#include <sys/stat.h>

#include <optional>
#include <vector>

#include "core/base64.hpp"
#include "library/layout.hpp"
#include "seal/device_key.hpp"
#include "seal/file_hash.hpp"
#include "seal/hex.hpp"

namespace brivon::seal {

namespace {

std::string_view trim_ascii_space(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

// The stored signature's bytes; empty when it does not decode.
std::vector<std::uint8_t> decode_signature(std::string_view text) {
    auto bytes = base64_decode(trim_ascii_space(text));
    return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

bool not_after(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec <= b.tv_nsec);
}

std::optional<struct stat> stat_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return info;
}

// The untouched-clip check: only the signature over the stored digest.
bool fast_path_ok(const std::filesystem::path& clip, const std::filesystem::path& seal_file, const CaptureSeal& seal,
                  std::uint64_t size) {
    const auto clip_info = stat_of(clip);
    const auto seal_info = stat_of(seal_file);
    if (!clip_info || !seal_info) return false;
    if (!not_after(clip_info->st_mtim, seal_info->st_mtim)) return false;
    if (static_cast<std::uint64_t>(clip_info->st_size) != size) return false;
    if (seal.capture_hash.size() != 64) return false;
    const auto digest = from_hex(seal.capture_hash);
    if (!digest) return false;
    const auto signature = base64_decode(trim_ascii_space(seal.signature));
    if (!signature) return false;
    return verify_bytes(*digest, *signature);
}

// The clip's seal file: none (no seal path, nothing there, a folder or a
// symbolic link), unreadable (sealed, but no record), or its record.
struct FoundSeal {
    bool sealed = false;
    std::filesystem::path path;
    std::optional<CaptureSeal> seal;
};

FoundSeal find_seal(const std::filesystem::path& clip) {
    const auto seal_file = library::seal_path(clip);
    if (!seal_file) return {};
    struct stat link_info {};
    if (::lstat(seal_file->c_str(), &link_info) != 0) return {};
    if (S_ISDIR(link_info.st_mode) || S_ISLNK(link_info.st_mode)) return {};
    auto seal = read_seal_file(*seal_file);
    return {true, *seal_file, seal ? std::optional<CaptureSeal>(std::move(*seal)) : std::nullopt};
}

}  // namespace

std::string_view integrity_text(Integrity integrity) {
    switch (integrity) {
        case Integrity::Ok:
            return "ok";
        case Integrity::Changed:
            return "changed";
        case Integrity::Unconfirmed:
            return "unconfirmed";
    }
    return "changed";
}

Integrity seal_verdict(const CaptureSeal& seal, std::uint64_t bytes, const openssl::Digest& digest) {
    if (bytes != seal.bytes) return Integrity::Changed;
    if (to_hex(digest) != seal.capture_hash) return Integrity::Changed;
    if (verify_bytes(digest, decode_signature(seal.signature))) return Integrity::Ok;
    const auto key = device_public_key();
    if (!key || key->size() != seal.public_key.size()) return Integrity::Unconfirmed;
    // Made with this computer's key, yet the signature fails: tampered with.
    return *key == seal.public_key ? Integrity::Changed : Integrity::Unconfirmed;
}

SealCheck check_seal(const std::filesystem::path& clip) {
    const auto found = find_seal(clip);
    if (!found.sealed) return {false, Integrity::Ok};
    const auto& seal = found.seal;
    if (!seal) return {true, Integrity::Changed};
    const auto clip_info = stat_of(clip);
    if (!clip_info) return {true, Integrity::Changed};
    const auto size = static_cast<std::uint64_t>(clip_info->st_size);
    if (size != seal->bytes) return {true, Integrity::Changed};

    if (fast_path_ok(clip, found.path, *seal, size)) return {true, Integrity::Ok};

    const auto hashed = hash_file(clip);
    if (!hashed || hashed->bytes != size) return {true, Integrity::Changed};
    return {true, seal_verdict(*seal, hashed->bytes, hashed->digest)};
}

SealInspection inspect_seal(const std::filesystem::path& clip) {
    SealInspection inspection;
    auto hashed = hash_file(clip);
    if (hashed) inspection.hashed = *hashed;
    auto found = find_seal(clip);
    if (!found.sealed) return inspection;
    inspection.check = {true, Integrity::Changed};
    inspection.seal = std::move(found.seal);
    if (!inspection.seal || !inspection.hashed) return inspection;
    inspection.check.integrity = seal_verdict(*inspection.seal, inspection.hashed->bytes, inspection.hashed->digest);
    return inspection;
}

}  // namespace brivon::seal
