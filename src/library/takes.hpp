#pragma once
// The takes the user interface sees: listing them with their facts and
// integrity, and opening, showing and removing one. Every clip path that
// comes from the user interface passes resolve_take_path first.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "seal/verification.hpp"

namespace brivon::library {

inline constexpr Failure kRecordingsOpenText{"recordings-unreadable", "The recordings could not be opened."};
inline constexpr Failure kOpenTakeText{"open-failed", "That segment could not be opened."};
inline constexpr Failure kRemoveTakeText{"remove-failed", "That segment could not be removed."};
inline constexpr Failure kStillRecordingText{"still-recording", "That segment is still recording."};
inline constexpr Failure kRevealText{"reveal-failed", "That recording could not be shown."};

// How long the file manager may take to answer before the folder is opened
// instead.
inline constexpr int kFileManagerTimeoutMs = 5000;

// The path of the clip being recorded, when a recording runs.
using CurrentClip = std::function<std::optional<std::filesystem::path>()>;

struct TakeEntry {
    std::string artwork_id;
    std::string path;  // as enumerated, as text (path_text: it reads back as the same path)
    std::uint64_t recorded_at = 0;
    std::optional<std::uint64_t> seconds;
    bool sealed = false;
    seal::Integrity integrity = seal::Integrity::Ok;
    std::optional<std::string> ai_use;
    // Saved from a recording that no stop sealed (killed, out of room): its
    // facts say so and it has no seal. Its "integrity" is "ok" only in that
    // nothing contradicts it; nothing vouches for it either.
    bool recovered = false;

    // Every key present, in this order: artworkId, path, recordedAt,
    // seconds, sealed, integrity, aiUse, recovered.
    Json to_json() const;
};

// The takes of one artwork, or of all: grouped by root (primary first), then
// by artwork folder in the directory's order, then by start time. The clip
// being recorded is left out. An artwork id that is not one is
// kArtworkNotFoundText, and nothing is created. Blocking: run on a worker.
Result<std::vector<TakeEntry>> list_takes(const std::optional<std::string>& artwork_id,
                                          const std::optional<std::filesystem::path>& recording);

// A file the user interface named, made canonical, when it lies in an
// artwork folder directly under an existing recording root and its name
// (valid UTF-8) passes name_ok; the artwork id is the folder's name.
struct ArtworkFile {
    std::filesystem::path path;
    std::string artwork_id;
};
std::optional<ArtworkFile> resolve_artwork_file(std::string_view path_text,
                                                const std::function<bool(std::string_view)>& name_ok);

// The canonical path of a clip the user interface named, when it lies in an
// artwork folder directly under an existing recording root and has a clip
// name (1 to 16 digits and ".mp4"). Any other path is error_text; the clip
// being recorded is kStillRecordingText.
Result<std::filesystem::path> resolve_take_path(std::string_view path_text, const Failure& error_text,
                                                const CurrentClip& current_clip);

// Opens the clip in the default application for it.
Result<void> open_take(std::string_view path_text, const CurrentClip& current_clip);

// Deletes the clip for good, then its facts, upload copy and seal (those
// deletions may fail without changing the answer).
Result<void> remove_take(std::string_view path_text, const CurrentClip& current_clip);

// Shows a clip, artwork folder or other file under a recording root in the
// file manager; when no file manager answers, opens its folder.
Result<void> reveal_recording(std::string_view path_text);

}  // namespace brivon::library
