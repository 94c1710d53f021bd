#pragma once
// SHA-256 of a whole file, read once from start to end through one reused
// 1 MiB buffer, optionally reporting "recorder-progress" as it goes.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/event_sink.hpp"
#include "core/result.hpp"
#include "seal/openssl.hpp"

namespace brivon::seal {

// Internal: callers answer with their own sentence.
inline constexpr Failure kFileReadText{"file-unreadable", "The file could not be read."};

inline constexpr std::size_t kHashChunkBytes = 1048576;
inline constexpr std::uint64_t kProgressStepBytes = 4194304;

struct FileDigest {
    openssl::Digest digest{};
    std::uint64_t bytes = 0;  // how many bytes were hashed
};

// Emits (phase, 0, S, S) on opening, S the size the open file reports; then
// (phase, N, max(S, N), max(S, N)) each time another 4 MiB have been read,
// and once more at the end. "outputSeconds" is always 0. A path that is not
// a regular file (a folder, a pipe) is an I/O error, found without waiting.
Result<FileDigest> hash_file_with_progress(const std::filesystem::path& path, std::string_view phase,
                                           EventSink& events);

// The same reading without events.
Result<FileDigest> hash_file(const std::filesystem::path& path);

}  // namespace brivon::seal
