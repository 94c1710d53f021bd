#include "timestamps/stamp_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "core/paths.hpp"
#include "library/file_io.hpp"
#include "library/folder_handles.hpp"
#include "library/layout.hpp"
#include "library/names.hpp"
#include "seal/hex.hpp"
#include "seal/rfc3161.hpp"
#include "seal/seal_record.hpp"
#include "seal/statement.hpp"

namespace brivon::timestamps {

namespace {

namespace fs = std::filesystem;
using seal::openssl::Digest;

std::string_view request_suffix(StampSubject subject) {
    return subject == StampSubject::Clip ? library::kClipStampRequestSuffix : library::kStatementStampRequestSuffix;
}

std::string_view reply_suffix(StampSubject subject) {
    return subject == StampSubject::Clip ? library::kClipStampSuffix : library::kStatementStampSuffix;
}

bool entry_exists(int folder, const std::string& name) {
    struct stat info {};
    return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<std::vector<std::uint8_t>> read_bytes(int folder, const std::string& name, std::size_t max_bytes) {
    auto text = library::read_whole_file_in(folder, name, max_bytes);
    if (!text) return std::nullopt;
    return std::vector<std::uint8_t>(text->begin(), text->end());
}

bool write_bytes(int folder, const std::string& name, std::span<const std::uint8_t> bytes) {
    const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return library::replace_file(library::path_through(folder, name), content);
}

// The digest a subject's time-stamp must vouch for, as it stands now.
std::optional<Digest> subject_digest(int folder, const fs::path& clip, StampSubject subject) {
    const std::string clip_name = clip.filename().native();
    if (subject == StampSubject::Clip) {
        const auto text =
            library::read_whole_file_in(folder, clip_name + std::string(library::kSealSuffix), seal::kMaxSealFileBytes);
        if (!text) return std::nullopt;
        const auto record = seal::parse_seal(*text);
        if (!record || record->capture_hash.size() != 64) return std::nullopt;
        const auto bytes = seal::from_hex(record->capture_hash);
        if (!bytes) return std::nullopt;
        Digest digest{};
        std::copy(bytes->begin(), bytes->end(), digest.begin());
        return digest;
    }
    const auto text = library::read_whole_file_in(folder, clip_name + std::string(library::kStatementSuffix),
                                                  seal::kMaxStatementBytes);
    if (!text) return std::nullopt;
    return seal::openssl::sha256({reinterpret_cast<const std::uint8_t*>(text->data()), text->size()});
}

struct DirClose {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names in an open folder; the descriptor stays the caller's.
std::vector<std::string> names_in(int folder) {
    std::vector<std::string> names;
    const int own = ::dup(folder);
    if (own < 0) return names;
    std::unique_ptr<DIR, DirClose> dir(::fdopendir(own));
    if (!dir) {
        ::close(own);
        return names;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    return names;
}

// The clip a request file is named after, when it waits for its reply.
std::optional<std::string> waiting_clip_name(int folder, const std::string& name) {
    for (const StampSubject subject : {StampSubject::Statement, StampSubject::Clip}) {
        const std::string_view suffix = request_suffix(subject);
        if (!name.ends_with(suffix) || name.size() == suffix.size()) continue;
        std::string clip = name.substr(0, name.size() - suffix.size());
        // ".statement.tsq" also ends in ".tsq": the clip's own request is
        // the one whose rest is a clip name.
        if (!library::listed_clip_ms(clip)) continue;
        if (entry_exists(folder, clip + std::string(reply_suffix(subject)))) return std::nullopt;
        return clip;
    }
    return std::nullopt;
}

}  // namespace

std::string stamp_request_name(const fs::path& clip, StampSubject subject) {
    return clip.filename().native() + std::string(request_suffix(subject));
}

std::string stamp_reply_name(const fs::path& clip, StampSubject subject) {
    return clip.filename().native() + std::string(reply_suffix(subject));
}

bool write_stamp_requests(const fs::path& clip, const Digest& clip_digest,
                          const std::optional<std::string>& statement_text) {
    const auto folder = library::open_seal_folder(clip, false);
    if (!folder) return false;
    bool written = true;
    const auto ask = [&](StampSubject subject, const Digest& digest) {
        if (entry_exists(folder.get(), stamp_reply_name(clip, subject))) return;
        const auto request = seal::rfc3161::make_request(digest);
        written = request && write_bytes(folder.get(), stamp_request_name(clip, subject), *request) && written;
    };
    ask(StampSubject::Clip, clip_digest);
    if (statement_text) {
        ask(StampSubject::Statement,
            seal::openssl::sha256(
                {reinterpret_cast<const std::uint8_t*>(statement_text->data()), statement_text->size()}));
    }
    return written;
}

std::vector<PendingStamp> pending_stamps(const fs::path& clip) {
    std::vector<PendingStamp> out;
    const auto folder = library::open_seal_folder(clip, false);
    if (!folder) return out;
    for (const StampSubject subject : {StampSubject::Clip, StampSubject::Statement}) {
        if (entry_exists(folder.get(), stamp_reply_name(clip, subject))) continue;
        auto request = read_bytes(folder.get(), stamp_request_name(clip, subject), seal::rfc3161::kMaxRequestBytes);
        if (!request) continue;
        const auto asked = seal::rfc3161::request_digest(*request);
        const auto expected = subject_digest(folder.get(), clip, subject);
        if (!asked || !expected || *asked != *expected) continue;
        out.push_back({subject, std::move(*request), *expected});
    }
    return out;
}

bool keep_stamp(const fs::path& clip, StampSubject subject, std::span<const std::uint8_t> reply) {
    const auto folder = library::open_seal_folder(clip, false);
    return folder && write_bytes(folder.get(), stamp_reply_name(clip, subject), reply);
}

std::vector<fs::path> clips_waiting_for_stamps() {
    std::vector<fs::path> clips;
    std::error_code error;
    const auto seals = fs::canonical(app_data_dir() / std::string(library::kSealsFolderName), error);
    if (error) return clips;
    const auto seals_fd = library::open_folder_without_links(seals);
    if (!seals_fd) return clips;
    const auto roots = library::recording_roots();
    for (const auto& artwork : names_in(seals_fd.get())) {
        if (!library::is_artwork_id(artwork)) continue;
        const auto folder = library::open_child_folder(seals_fd.get(), artwork, false);
        if (!folder) continue;
        for (const auto& name : names_in(folder.get())) {
            const auto clip_name = waiting_clip_name(folder.get(), name);
            if (!clip_name) continue;
            for (const auto& root : roots) {
                const fs::path clip = root / artwork / *clip_name;
                struct stat info {};
                if (::lstat(clip.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
                if (std::find(clips.begin(), clips.end(), clip) == clips.end()) clips.push_back(clip);
                break;
            }
        }
    }
    return clips;
}

StampFiles read_stamp_files(const fs::path& clip, StampSubject subject) {
    StampFiles files;
    const auto folder = library::open_seal_folder(clip, false);
    if (!folder) return files;
    const std::string request = stamp_request_name(clip, subject);
    const std::string reply = stamp_reply_name(clip, subject);
    files.requested = entry_exists(folder.get(), request);
    if (files.requested) files.request = read_bytes(folder.get(), request, seal::rfc3161::kMaxRequestBytes);
    files.replied = entry_exists(folder.get(), reply);
    if (files.replied) files.reply = read_bytes(folder.get(), reply, seal::rfc3161::kMaxReplyBytes);
    return files;
}

}  // namespace brivon::timestamps
