#pragma once
// The record a stop keeps of a clip's upload copy: the SHA-256 and size of
// the clip as this program wrote it (what its seal signs), and those of the
// upload copy made from it, so that a sync can send the copy without
// reading either file again.
//
// It lives in the clip's seal folder ("<clip name>.upload.json"), not beside
// the clip: it is this program's own bookkeeping, like the seal and the
// other records there, read and written only through that folder's
// descriptor, away from the recording folder the person and their file
// tools work in; removing the take removes it with the seal's other records.
// Nothing rests on its word alone: the sync checks it against the seal and
// the files' sizes, and the upload hashes the copy as it sends it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brivon::lapse {

struct UploadRecord {
    std::string capture_hash;  // 64 lower-case hexadecimal digits
    std::uint64_t bytes = 0;   // the clip's size as written
    std::string upload_hash;   // 64 lower-case hexadecimal digits
    std::uint64_t upload_bytes = 0;

    friend bool operator==(const UploadRecord&, const UploadRecord&) = default;
};

// A record this program writes is about 200 bytes.
inline constexpr std::size_t kMaxUploadRecordBytes = 4096;

// {"captureHash":"…","bytes":N,"uploadHash":"…","uploadBytes":N}
std::string serialize_upload_record(const UploadRecord& record);

// All four keys required, in any order; other keys ignored. Nothing when a
// key is missing or mistyped, a hash is not 64 lower-case hexadecimal
// digits, a size is 0, or the text is not JSON.
std::optional<UploadRecord> parse_upload_record(std::string_view text);

// Replaces the clip's record in one step (a fresh file renamed over it
// through the seal folder's descriptor). False on any failure, or when the
// clip has no seal folder.
bool write_upload_record(const std::filesystem::path& clip, const UploadRecord& record);

// The clip's record; nothing when there is none, it is a link or larger
// than kMaxUploadRecordBytes, or it does not parse.
std::optional<UploadRecord> read_upload_record(const std::filesystem::path& clip);

// Deletes the clip's record, if any.
void remove_upload_record(const std::filesystem::path& clip);

}  // namespace brivon::lapse
