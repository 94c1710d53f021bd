#include "seal/sealing.hpp"

#include <string>
#include <system_error>

#include "core/base64.hpp"
#include "library/layout.hpp"
#include "seal/device_key.hpp"
#include "seal/file_hash.hpp"
#include "seal/hex.hpp"
#include "seal/seal_record.hpp"

namespace brivon::seal {

namespace {

constexpr std::string_view kSavePhase = "save";

std::uint64_t size_or_zero(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

void report_save(EventSink& events, std::uint64_t done, std::uint64_t total) {
    emit_progress(events, Progress{std::string(kSavePhase), done, total, total, 0});
}

}  // namespace

namespace {

// Signs the digest and writes the record for the clip's seal path.
Result<void> seal_digest(const std::filesystem::path& seal_file, const openssl::Digest& digest, std::uint64_t bytes,
                         std::uint64_t seconds) {
    const auto signature = sign_bytes(digest);
    if (!signature) return fail(kSealFailedText);
    auto public_key = device_public_key();
    if (!public_key) return fail(kSealFailedText);

    CaptureSeal seal;
    seal.capture_hash = to_hex(digest);
    seal.signature = base64_encode(*signature);
    seal.public_key = std::move(*public_key);
    seal.bytes = bytes;
    seal.seconds = seconds;
    if (auto written = write_seal_file(seal_file, seal); !written) return fail(kSealFailedText);
    return {};
}

}  // namespace

Result<void> write_seal(const std::filesystem::path& clip, std::uint64_t seconds, EventSink& events) {
    const auto path = library::seal_path(clip);
    if (!path) return fail(kSealFailedText);
    report_save(events, 0, size_or_zero(clip));
    const auto hashed = hash_file_with_progress(clip, kSavePhase, events);
    if (!hashed) return fail(kSealFailedText);
    if (auto sealed = seal_digest(*path, hashed->digest, hashed->bytes, seconds); !sealed) return sealed;
    const auto size = size_or_zero(clip);
    report_save(events, size, size);
    return {};
}

Result<void> write_seal_of_written(const std::filesystem::path& clip, const openssl::Digest& digest,
                                   std::uint64_t bytes, std::uint64_t seconds, EventSink& events) {
    const auto path = library::seal_path(clip);
    if (!path) return fail(kSealFailedText);
    report_save(events, 0, bytes);
    if (auto sealed = seal_digest(*path, digest, bytes, seconds); !sealed) return sealed;
    report_save(events, bytes, bytes);
    return {};
}

}  // namespace brivon::seal
