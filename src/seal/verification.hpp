#pragma once
// Whether a clip is still the file that was sealed.
//
// The verdict is recomputed every time and never stored. A clip not touched
// since its seal was written (its last-write time is not after the seal's
// and its size is unchanged) costs three metadata reads, one key open and
// one signature check over the stored digest; only the slow path reads the
// whole clip.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "seal/file_hash.hpp"
#include "seal/openssl.hpp"
#include "seal/seal_record.hpp"

namespace brivon::seal {

enum class Integrity { Ok, Changed, Unconfirmed };

// "ok", "changed", "unconfirmed".
std::string_view integrity_text(Integrity integrity);

// What the time-lapse and upload steps answer for a clip that is not "ok".
inline constexpr Failure kRecordingChangedText{"recording-changed", "This recording was changed after it was saved."};
inline constexpr Failure kRecordingUnconfirmedText{"recording-unconfirmed", "Brivon could not confirm this recording."};

struct SealCheck {
    bool sealed = false;  // a seal file was found, even an unreadable one
    Integrity integrity = Integrity::Ok;

    friend bool operator==(const SealCheck&, const SealCheck&) = default;
};

// The verdict for a seal whose clip has just been hashed: "changed" when
// the size or digest differ or when the seal was made with this computer's
// key and does not verify; "unconfirmed" when the signature cannot be
// checked here (another key, or no usable key).
Integrity seal_verdict(const CaptureSeal& seal, std::uint64_t bytes, const openssl::Digest& digest);

// Never fails: every problem is a verdict. A clip without a seal file, or
// whose seal path is a folder or a symbolic link, is (false, "ok").
SealCheck check_seal(const std::filesystem::path& clip);

// The same verdict taken the long way, for a person checking one clip: the
// clip is always hashed (never the fast path, which trusts an untouched
// last-write time), and what was compared is handed back with the verdict.
struct SealInspection {
    SealCheck check;
    std::optional<FileDigest> hashed;  // nothing when the clip could not be read
    std::optional<CaptureSeal> seal;   // nothing when there is none or it is unreadable
};
SealInspection inspect_seal(const std::filesystem::path& clip);

}  // namespace brivon::seal
