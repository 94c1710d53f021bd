#pragma once
// The offline check of one clip that anyone can run: its SHA-256, the
// verdict of its seal (the take list's verdict, always from the clip's
// bytes), the sealing key's fingerprint, and the clip's facts.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "seal/verification.hpp"

namespace brivon::cli {

inline constexpr Failure kNotAClipText{"not-a-clip", "That is not a Brivon clip."};
inline constexpr Failure kClipUnreadableText{"clip-unreadable", "The clip could not be read."};

struct ClipReport {
    std::filesystem::path clip;
    std::string sha256;  // lower-case hexadecimal
    std::uint64_t bytes = 0;
    seal::SealCheck check;
    // SHA-256 of the sealing key's SubjectPublicKeyInfo, lower-case
    // hexadecimal; nothing without a readable seal.
    std::optional<std::string> key_fingerprint;
    // Whether the seal names this computer's current key.
    std::optional<bool> this_computers_key;
    std::optional<std::uint64_t> seconds;
    std::optional<std::string> ai_use;

    // Only a sealed, unchanged clip passes.
    bool passes() const { return check.sealed && check.integrity == seal::Integrity::Ok; }
};

// Fails with kNotAClipText for anything but a regular file with a clip's
// name, and with kClipUnreadableText when its bytes cannot be read.
Result<ClipReport> verify_clip(const std::filesystem::path& clip);

// {"clip","sha256","bytes","sealed","integrity","keyFingerprint",
//  "thisComputersKey","seconds","aiUse"}
Json clip_report_json(const ClipReport& report);

// The same facts as aligned lines for a person.
std::string clip_report_text(const ClipReport& report);

}  // namespace brivon::cli
