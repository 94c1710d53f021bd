#include "recorder/recovery.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/clock.hpp"
#include "core/unique_fd.hpp"
#include "library/layout.hpp"
#include "library/names.hpp"
#include "library/take_facts.hpp"
#include "media/condensing.hpp"
#include "media/fragmented_clip.hpp"
#include "recorder/recorder.hpp"

namespace brivon::recorder {

namespace {

namespace fs = std::filesystem;

struct DirClose {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirClose>;

// The names in an open folder; the folder's descriptor stays the caller's.
std::vector<std::string> folder_names(int dir_fd) {
    std::vector<std::string> names;
    const int own = ::dup(dir_fd);
    if (own < 0) return names;
    DirPtr dir(::fdopendir(own));
    if (!dir) {
        ::close(own);
        return names;
    }
    ::rewinddir(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    return names;
}

UniqueFd open_folder(int at_fd, const char* name) {
    return UniqueFd(::openat(at_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::int64_t to_ms(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}

// Removes a temporary file of a finishing that was cut short, unless a
// finishing still writes it.
void remove_stale_finishing_file(int dir_fd, const std::string& name) {
    UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
    ::unlinkat(dir_fd, name.c_str(), 0);
}

}  // namespace

std::uint64_t recovered_seconds(std::int64_t frames, std::int64_t started_ms, std::int64_t last_write_ms) {
    if (frames <= 0) return 0;
    const auto n = static_cast<double>(frames);
    // Frame k is written once the recorded time reaches (k + 1) / r, with r
    // 15 for the first 15 frames and 1.5 after (the condensing rule): n
    // frames mean at least the time frame n - 1 needed, and less than the
    // time frame n would need.
    constexpr double kFirst = media::kFramesPerSecond;
    constexpr double kLater = media::kCondensedFramesPerSecond;
    const double lower = n <= kFirst ? n / kFirst : n / kLater;
    const double upper = n < kFirst ? (n + 1) / kFirst : (n + 1) / kLater;
    const double wall = static_cast<double>(last_write_ms - started_ms) / 1000;
    const double seconds = std::clamp(wall, lower, upper);
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(std::llround(seconds)), kSecondsMax);
}

Recovery recover_clip(int dir_fd, const std::string& name, const fs::path& clip_path, bool own) {
    UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return Recovery::NotInterrupted;
    // The writer of a clip holds this lock for as long as it writes, in this
    // process or another; a killed writer's lock is gone with it.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return Recovery::InUse;
    {
        const int shared = ::dup(fd.get());
        const auto file = media::ReadOnlyFile::adopt(UniqueFd(shared));
        if (!file || !media::is_fragmented_mp4(*file)) return Recovery::NotInterrupted;
    }
    // A stop that had no room for the finished copy sealed the clip in
    // fragments: it is finished as it lies.
    if (const auto seal = library::seal_path(clip_path)) {
        struct stat sealed {};
        if (::lstat(seal->c_str(), &sealed) == 0 && S_ISREG(sealed.st_mode)) return Recovery::NotInterrupted;
    }
    // A writer that takes no lock is still writing while the file changes.
    if (!own && unix_ms_now() - to_ms(info.st_mtim) < std::int64_t{kQuietSeconds} * 1000) return Recovery::InUse;
    const auto started_ms = library::listed_clip_ms(name);
    const std::int64_t start = started_ms ? static_cast<std::int64_t>(*started_ms) : to_ms(info.st_mtim);
    const std::int64_t last_write = to_ms(info.st_mtim);
    // What a stop already noted (its seconds and AI use) is kept.
    const auto noted = library::read_take_facts(clip_path);

    // The facts are written before the finished clip takes the clip's name:
    // a crash in between leaves a fragmented clip, recovered again later.
    media::FinishOptions options;
    options.before_rename = [&](const media::FinishedClip& clip) {
        library::TakeFacts facts;
        facts.seconds = noted ? noted->seconds : recovered_seconds(clip.frames, start, last_write);
        if (noted) facts.ai_use = noted->ai_use;
        facts.timelapse = is_lapse_duration(clip.duration_seconds, facts.seconds);
        facts.recovered = true;
        library::write_take_facts(clip_path, facts);
    };
    const auto finished = media::finish_fragmented_clip(dir_fd, name, options);
    if (finished) return Recovery::Recovered;
    const std::string& why = finished.error().text;
    if (why == media::kNoWholeFrameText) {
        ::unlinkat(dir_fd, name.c_str(), 0);
        return Recovery::Removed;
    }
    if (why == media::kNotUnderstoodText) {
        // Its bytes stay as they are, under a name no listing takes for a
        // clip, so that nothing tries again at every start.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string aside = media::damaged_clip_name(name, attempt);
            if (::renameat2(dir_fd, name.c_str(), dir_fd, aside.c_str(), RENAME_NOREPLACE) == 0) {
                return Recovery::SetAside;
            }
            if (errno != EEXIST) break;
        }
    }
    return Recovery::Failed;
}

Recovery recover_clip(const fs::path& clip) {
    const auto folder = clip.parent_path().empty() ? fs::path(".") : clip.parent_path();
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return Recovery::Failed;
    return recover_clip(dir.get(), clip.filename().native(), clip, true);
}

void recover_interrupted_clips(const std::optional<fs::path>& recording) {
    // Nothing is created here: without a root there is nothing to recover.
    const fs::path root = library::primary_recording_root_path();
    UniqueFd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_fd) return;
    for (const auto& artwork : folder_names(root_fd.get())) {
        if (!library::is_artwork_id(artwork)) continue;
        UniqueFd folder = open_folder(root_fd.get(), artwork.c_str());
        if (!folder) continue;
        for (const auto& name : folder_names(folder.get())) {
            if (media::is_finishing_file_name(name)) {
                remove_stale_finishing_file(folder.get(), name);
                continue;
            }
            if (!library::listed_clip_ms(name)) continue;
            const fs::path clip = root / artwork / name;
            if (recording && recording->native() == clip.native()) continue;
            (void)recover_clip(folder.get(), name, clip);
        }
    }
}

std::uint64_t exit_seconds(const ActiveRecording& recording, std::int64_t now_ms) {
    // The clip's name carries this program's own clock at the start; the
    // pauses are durations, and the current one runs from its start.
    const auto named = library::listed_clip_ms(recording.path.filename().native());
    const std::int64_t started = named ? static_cast<std::int64_t>(*named) : recording.started_at;
    std::int64_t elapsed = now_ms - started - clamp_paused_ms(recording.paused_ms);
    if (recording.paused_at) elapsed -= std::max<std::int64_t>(0, now_ms - *recording.paused_at);
    elapsed = std::max<std::int64_t>(elapsed, 0);
    return std::min<std::uint64_t>(static_cast<std::uint64_t>((elapsed + 500) / 1000), kSecondsMax);
}

}  // namespace brivon::recorder
