#include "lapse/upload_copy.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>
#include <vector>

#include "core/unique_fd.hpp"
#include "lapse/file_facts.hpp"
#include "lapse/texts.hpp"
#include "library/folder_handles.hpp"
#include "library/layout.hpp"
#include "library/take_facts.hpp"
#include "media/clip_probe.hpp"
#include "media/condensing.hpp"
#include "recorder/recorder.hpp"
#include "seal/file_hash.hpp"
#include "seal/hex.hpp"

namespace brivon::lapse {

namespace {

// A clip without facts may be at most the longest condensed clip.
constexpr double kNoFactsLimitSeconds = media::kMaxLapseSeconds + media::kLengthSlackSeconds;
// Two frames.
constexpr double kShortestLimitSeconds = 2.0 / media::kFramesPerSecond;

std::uint64_t whole_seconds(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) return 1;
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(seconds)));
}

// The clip, already condensed, copied as it is.
Result<std::uint64_t> copy_condensed_clip(const std::filesystem::path& clip, const std::filesystem::path& copy) {
    remove_file(copy);
    RemoveUnlessKept partial(copy);
    std::error_code error;
    if (!std::filesystem::copy_file(clip, copy, std::filesystem::copy_options::overwrite_existing, error) || error) {
        return fail(kLapseFailedText);
    }
    partial.keep();
    const auto probe = media::probe_mp4(copy);
    return whole_seconds(probe ? probe->duration_seconds : 1);
}

// Whether the clip is already condensed, so that its copy is the clip as it
// is: its facts say so and its length agrees, and its size suits a copy.
// probe_path reaches the clip (its own path, or one through its folder).
bool condensed_clip(const std::filesystem::path& clip, const std::filesystem::path& probe_path, std::uint64_t bytes,
                    const media::LapseLimits& limits) {
    const auto facts = library::read_take_facts(clip);
    return facts && facts->timelapse && recorder::is_lapse_clip(probe_path, facts->seconds) &&
           bytes >= kSmallestCopiedClip && bytes <= limits.output_bytes && media::is_mp4_file(probe_path);
}

// Reads and writes, for file systems where the kernel cannot copy.
bool copy_by_reading(int source, int target, std::uint64_t from, std::uint64_t bytes) {
    std::vector<char> buffer(std::size_t{1} << 20);
    while (from < bytes) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(bytes - from, buffer.size()));
        const ssize_t n = ::pread(source, buffer.data(), want, static_cast<off_t>(from));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || !write_all(target, {buffer.data(), static_cast<std::size_t>(n)})) return false;
        from += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Copies exactly `bytes` bytes of source (which has that size) into the
// empty target: a clone sharing the blocks where the file system has them,
// else the kernel's copy_file_range, else reads and writes.
bool copy_exactly(int source, int target, std::uint64_t bytes) {
    struct stat info {};
    if (::ioctl(target, FICLONE, source) == 0) {
        return ::fstat(target, &info) == 0 && static_cast<std::uint64_t>(info.st_size) == bytes;
    }
    loff_t in = 0;
    loff_t out = 0;
    while (static_cast<std::uint64_t>(in) < bytes) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(bytes - static_cast<std::uint64_t>(in), 1 << 30));
        const ssize_t n = ::copy_file_range(source, &in, target, &out, want, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && in == 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
            return copy_by_reading(source, target, 0, bytes);
        }
        if (n <= 0) return false;
    }
    return true;
}

// Whether the built copy is one that may be sent: its size within the
// limits, an MP4 file whose index gives a duration above 0.
std::optional<double> built_copy_seconds(const std::filesystem::path& copy, const media::LapseLimits& limits) {
    const auto built = file_facts(copy);
    if (!built || built->bytes < kSmallestCopiedClip || built->bytes > limits.output_bytes ||
        !media::is_mp4_file(copy)) {
        return std::nullopt;
    }
    const auto probe = media::probe_mp4(copy);
    if (!probe || !(probe->duration_seconds > 0) || !std::isfinite(probe->duration_seconds)) return std::nullopt;
    return probe->duration_seconds;
}

}  // namespace

double upload_copy_limit_seconds(const std::filesystem::path& clip) {
    const auto facts = library::read_take_facts(clip);
    if (!facts) return kNoFactsLimitSeconds;
    const double frames = media::lapse_frame_target(static_cast<double>(facts->seconds));
    return std::max(frames / media::kFramesPerSecond, kShortestLimitSeconds) + media::kLengthSlackSeconds;
}

std::optional<double> reusable_copy_seconds(const std::filesystem::path& clip, const std::filesystem::path& copy,
                                            std::uint64_t max_bytes) {
    const auto clip_facts = file_facts(clip);
    const auto copy_facts = file_facts(copy);
    if (!clip_facts || !copy_facts) return std::nullopt;
    if (copy_facts->modified_ns < clip_facts->modified_ns) return std::nullopt;
    if (copy_facts->bytes < kSmallestReusedCopy || copy_facts->bytes > max_bytes) return std::nullopt;
    if (!media::is_mp4_file(copy)) return std::nullopt;
    const auto probe = media::probe_mp4(copy);
    if (!probe) return std::nullopt;
    const double d = probe->duration_seconds;
    if (!(d > 0) || d > upload_copy_limit_seconds(clip)) return std::nullopt;
    return d;
}

bool upload_copy_reusable(const std::filesystem::path& clip, const std::filesystem::path& copy) {
    return reusable_copy_seconds(clip, copy).has_value();
}

Result<std::uint64_t> build_upload_copy(BuildLocks& locks, const std::filesystem::path& clip,
                                        media::LapseProgress& progress, const media::LapseLimits& limits) {
    const auto copy_name = library::upload_copy_path(clip);
    const auto hold = locks.hold(copy_name);
    // The copy is written and deleted through the folder's descriptor, with
    // the folder opened anew without following links: one swapped for a
    // link since the clip's path was checked cannot turn it elsewhere.
    const auto folder = library::open_folder_without_links(clip.parent_path());
    if (!folder) return fail(kLapseFailedText);
    const auto copy = library::path_through(folder.get(), copy_name.filename().native());
    if (const auto d = reusable_copy_seconds(clip, copy, limits.output_bytes)) return whole_seconds(*d);

    const auto clip_facts = file_facts(clip);
    if (clip_facts && condensed_clip(clip, clip, clip_facts->bytes, limits)) return copy_condensed_clip(clip, copy);

    remove_file(copy);
    RemoveUnlessKept partial(copy);
    progress.frames_written = 0;
    if (!media::build_lapse({clip}, copy, progress, limits)) return fail(kLapseFailedText);
    if (const auto seconds = built_copy_seconds(copy, limits)) {
        partial.keep();
        return whole_seconds(*seconds);
    }
    const auto built = file_facts(copy);
    return fail(built && built->bytes > limits.output_bytes ? kUploadCopyTooLargeText : kLapseFailedText);
}

bool make_upload_copy_after_stop(BuildLocks::Hold hold, const std::filesystem::path& clip,
                                 const media::WrittenDigest& written, const media::LapseLimits& limits) {
    const std::string name = clip.filename().native();
    const std::string copy_name = library::upload_copy_path(clip).filename().native();
    const std::string part_name = "." + copy_name + ".part";
    const auto folder = library::open_folder_without_links(clip.parent_path());
    if (!folder) return false;
    const UniqueFd source(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!source || ::fstat(source.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) != written.bytes) {
        return false;
    }
    // Whatever an earlier try left under the hidden name goes first; a link
    // there is removed, never followed.
    library::unlink_in(folder.get(), part_name);
    const auto part = library::path_through(folder.get(), part_name);
    RemoveUnlessKept partial(part);
    const auto clip_through = library::path_through(folder.get(), name);

    media::WrittenDigest copied;
    if (condensed_clip(clip, clip_through, written.bytes, limits)) {
        UniqueFd target(
            ::openat(folder.get(), part_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!target || !copy_exactly(source.get(), target.get(), written.bytes) || ::fsync(target.get()) != 0 ||
            !target.close()) {
            return false;
        }
        // The copy is the clip's written bytes, which the writer hashed as it
        // wrote them; should the clip have changed since, the copy fails its
        // hash when it is sent.
        copied = written;
    } else {
        media::LapseProgress progress{nullptr, 0};
        if (!media::build_lapse({clip_through}, part, progress, limits) || !built_copy_seconds(part, limits)) {
            return false;
        }
        const UniqueFd built(::openat(folder.get(), part_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!built || ::fsync(built.get()) != 0) return false;
        const auto hashed = seal::hash_file(part);
        if (!hashed) return false;
        copied = media::WrittenDigest{hashed->digest, hashed->bytes};
    }
    // The copy takes its name before its record is written: a record never
    // names a copy that is not whole.
    remove_upload_record(clip);
    if (::renameat(folder.get(), part_name.c_str(), folder.get(), copy_name.c_str()) != 0) return false;
    partial.keep();
    ::fsync(folder.get());
    const bool recorded = write_upload_record(
        clip, UploadRecord{seal::to_hex(written.digest), written.bytes, seal::to_hex(copied.digest), copied.bytes});
    (void)hold;
    return recorded;
}

std::optional<KeptUploadCopy> kept_upload_copy(const std::filesystem::path& clip, std::uint64_t max_bytes) {
    auto record = read_upload_record(clip);
    if (!record) return std::nullopt;
    const auto folder = library::open_folder_without_links(clip.parent_path());
    if (!folder) return std::nullopt;
    struct stat clip_info {};
    struct stat copy_info {};
    const std::string copy_name = library::upload_copy_path(clip).filename().native();
    if (::fstatat(folder.get(), clip.filename().c_str(), &clip_info, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fstatat(folder.get(), copy_name.c_str(), &copy_info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(clip_info.st_mode) || !S_ISREG(copy_info.st_mode) ||
        static_cast<std::uint64_t>(clip_info.st_size) != record->bytes ||
        static_cast<std::uint64_t>(copy_info.st_size) != record->upload_bytes) {
        return std::nullopt;
    }
    const auto seconds = reusable_copy_seconds(clip, library::path_through(folder.get(), copy_name), max_bytes);
    if (!seconds) return std::nullopt;
    return KeptUploadCopy{std::move(*record), whole_seconds(*seconds)};
}

}  // namespace brivon::lapse
