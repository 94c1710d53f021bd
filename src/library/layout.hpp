#pragma once
// Where recordings lie: the recording roots, artwork folders, and the files
// that belong to a clip. Nothing is cached; every call resolves the folders
// anew, so a folder removed while the program runs is recreated or reported
// on the next call.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/unique_fd.hpp"

namespace brivon::library {

inline constexpr Failure kRecordingFolderText{"recording-folder", "The recording folder could not be opened."};
inline constexpr Failure kArtworkNotFoundText{"artwork-not-found", "Artwork not found."};

inline constexpr std::string_view kRootFolderName = "Brivon";
inline constexpr std::string_view kLegacyFolderName = "recordings";
inline constexpr std::string_view kSealsFolderName = "seals";

// The user's Videos folder, else Documents, else home, joined with "Brivon"
// and created with all parents. The first base folder found is used even
// when "Brivon" cannot be created under it.
Result<std::filesystem::path> primary_recording_root();

// Where primary_recording_root lies, without creating anything.
std::filesystem::path primary_recording_root_path();

// The primary root when it can be had, then the legacy root: the
// application data folder's "recordings", only when it is a real folder
// (not a symbolic link) other than the primary root. Never created.
std::vector<std::filesystem::path> recording_roots();

// The candidate roots made canonical; those that do not exist are dropped,
// and so are duplicates. None at all is an error.
Result<std::vector<std::filesystem::path>> existing_recording_roots();

// The primary root joined with the artwork id as received, created.
// An artwork folder that is a symbolic link is refused, wherever it leads.
Result<std::filesystem::path> artwork_folder(std::string_view artwork_id);

// An artwork folder as artwork_folder gives it, together with its open
// descriptor, for work inside it that must not be turned elsewhere by a
// link swapped in later (see folder_handles.hpp). Without create, nothing
// is made: a missing root or folder fails with kRecordingFolderText.
struct ArtworkFolder {
    std::filesystem::path path;
    UniqueFd fd;
};
Result<ArtworkFolder> open_artwork_folder(std::string_view artwork_id, bool create = true);

// The clip path with the extension "json".
std::filesystem::path take_facts_path(const std::filesystem::path& clip);

// "upload-<stem>.mp4" beside the clip ("segment" stands in for no stem).
std::filesystem::path upload_copy_path(const std::filesystem::path& clip);

// "<app data>/seals/<artwork id>/<clip file name>.seal.json"; nothing when the
// clip's name is not UTF-8 or its folder is not named by an artwork id.
std::optional<std::filesystem::path> seal_path(const std::filesystem::path& clip);

// The clip's seal folder, "<app data>/seals/<artwork id>", opened without
// following a link anywhere below the application data folder (which is
// made canonical first: it may lie behind a link the person set up), and
// made with its parents when create is set. Every record beside the seal is
// read and written through it. Invalid when the seal path cannot be formed
// or the folder cannot be opened that way.
UniqueFd open_seal_folder(const std::filesystem::path& clip, bool create);

// The records kept beside a clip's seal, as suffixes of the clip's file
// name: the seal, the signed statement of its facts and that statement's
// signature, the time-stamp request and reply for the clip and for the
// statement, and the record of the upload copy a stop made.
inline constexpr std::string_view kSealSuffix = ".seal.json";
inline constexpr std::string_view kStatementSuffix = ".statement.json";
inline constexpr std::string_view kStatementSignatureSuffix = ".statement.sig";
inline constexpr std::string_view kClipStampRequestSuffix = ".tsq";
inline constexpr std::string_view kClipStampSuffix = ".tsr";
inline constexpr std::string_view kStatementStampRequestSuffix = ".statement.tsq";
inline constexpr std::string_view kStatementStampSuffix = ".statement.tsr";
inline constexpr std::string_view kUploadRecordSuffix = ".upload.json";
inline constexpr std::string_view kSealFolderSuffixes[] = {kSealSuffix,
                                                           kStatementSuffix,
                                                           kStatementSignatureSuffix,
                                                           kClipStampRequestSuffix,
                                                           kClipStampSuffix,
                                                           kStatementStampRequestSuffix,
                                                           kStatementStampSuffix,
                                                           kUploadRecordSuffix};

// Component-by-component comparison; a trailing separator does not count.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether root is a leading part of path, component by component (a path
// starts with itself).
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace brivon::library
