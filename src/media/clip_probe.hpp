#pragma once
// What a clip holds, without decoding it: its duration, frame rate and key
// frames. probe_mp4 reads the MP4 index boxes itself; probe_with_reader asks
// the demuxer; probe_clip tries the first, then the second. None of them
// fails loudly: a file they cannot read gives nothing. Any number of probes
// may run at once on any threads.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace brivon::media {

struct ClipProbe {
    // Presentation times of the sync samples, ascending; empty when every
    // frame is a key frame or when that is unknown.
    std::vector<double> key_frame_seconds;
    double duration_seconds = 0;  // positive and finite
    double frame_rate = 15;       // frames per second
    // True when the video track has no sync-sample table.
    bool all_key_frames = false;

    friend bool operator==(const ClipProbe&, const ClipProbe&) = default;
};

// The index tables of one track as read from its boxes; absent members
// were missing or unusable.
struct TrackTables {
    struct MediaHeader {
        std::uint32_t time_scale = 0;
        std::uint64_t duration = 0;  // in time-scale units
    };
    struct TimeToSample {
        std::uint32_t count = 0;
        std::uint32_t delta = 0;
    };
    std::optional<std::array<char, 4>> handler;
    std::optional<MediaHeader> media_header;
    std::optional<std::vector<TimeToSample>> time_to_sample;
    bool has_sync_table = false;                             // an "stss" box was seen, usable or not
    std::optional<std::vector<std::uint32_t>> sync_samples;  // its 1-based sample numbers, when usable
};

// Table limits of the MP4 reader.
inline constexpr std::uint64_t kMaxSmallBoxPayload = 64;         // "hdlr", "mdhd"
inline constexpr std::uint64_t kMaxTableBoxPayload = 8'388'608;  // "stts", "stss"
inline constexpr std::uint32_t kMaxTimeToSampleEntries = 1'000'000;
inline constexpr std::uint32_t kMaxSyncSampleEntries = 500'000;

// The probe of one track's tables, or nothing when it is not a usable video
// track: the rule behind probe_mp4.
std::optional<ClipProbe> probe_track(const TrackTables& tables);

// The clip's facts from its MP4 boxes: the last usable video track of the
// last "moov" box. Reads box headers and the small index boxes only.
std::optional<ClipProbe> probe_mp4(const std::filesystem::path& path);

// The clip's duration and frame rate as the demuxer reports them (no key
// frame list; all_key_frames false).
std::optional<ClipProbe> probe_with_reader(const std::filesystem::path& path);

// probe_mp4, and when it gives nothing, probe_with_reader.
std::optional<ClipProbe> probe_clip(const std::filesystem::path& path);

// Whether the file can be opened, has at least 12 bytes, and bytes 4 to 7
// are "ftyp".
bool is_mp4_file(const std::filesystem::path& path);

}  // namespace brivon::media
