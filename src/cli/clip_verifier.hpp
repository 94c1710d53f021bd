#pragma once
// The offline check of one clip that anyone can run: its SHA-256, the
// verdict of its seal (the take list's verdict, always from the clip's
// bytes), the sealing key's fingerprint, the clip's facts, the verdict of
// its signed statement with the facts it signs, and its trusted time-stamps.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "seal/rfc3161.hpp"
#include "seal/statement.hpp"
#include "seal/verification.hpp"
#include "timestamps/authority.hpp"

namespace brivon::cli {

inline constexpr Failure kNotAClipText{"not-a-clip", "That is not a Brivon clip."};
inline constexpr Failure kClipUnreadableText{"clip-unreadable", "The clip could not be read."};

// A time-stamp beside the seal: asked for and not answered yet, or
// answered and checked.
struct StampReport {
    bool waiting = false;
    seal::rfc3161::TokenCheck check;

    bool bad() const { return !waiting && check.verdict != seal::rfc3161::TokenVerdict::Ok; }
};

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
    // Nothing when the clip has no statement.
    std::optional<seal::StatementCheck> statement;
    // Nothing when no time-stamp was asked for.
    std::optional<StampReport> clip_stamp;
    std::optional<StampReport> statement_stamp;

    // Only a sealed, unchanged clip passes.
    bool passes() const { return check.sealed && check.integrity == seal::Integrity::Ok; }
    // A statement or a time-stamp is there and does not check out. One
    // still to come is not bad; its absence is shown.
    bool has_bad_extra() const;
};

// Fails with kNotAClipText for anything but a regular file with a clip's
// name, and with kClipUnreadableText when its bytes cannot be read.
// Time-stamps are checked against the authority's trust anchors.
Result<ClipReport> verify_clip(const std::filesystem::path& clip, const timestamps::AuthoritySettings& authority);

// {"clip","sha256","bytes","sealed","integrity","keyFingerprint",
//  "thisComputersKey","seconds","aiUse","statement","timeStamps"}
Json clip_report_json(const ClipReport& report);

// The same facts as aligned lines for a person.
std::string clip_report_text(const ClipReport& report);

}  // namespace brivon::cli
