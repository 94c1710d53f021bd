#include "media/clip_probe.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include "media/condensing.hpp"
#include "media/mp4_boxes.hpp"

namespace brivon::media {

namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kU64Max - b ? kU64Max : a + b; }

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? kU64Max : product;
}

// Presentation times of the sync samples by walking the time-to-sample
// entries forward. A number beyond the last entry ends the list; number 0,
// and a number not above the one before it, are skipped so the list stays
// ascending.
std::vector<double> key_frame_times(const std::vector<TrackTables::TimeToSample>& entries,
                                    const std::vector<std::uint32_t>& sync_samples, std::uint32_t time_scale) {
    std::vector<double> times;
    std::size_t entry = 0;
    std::uint64_t samples_before = 0;  // B: samples in the entries before `entry`
    std::uint64_t units_before = 0;    // U: their time-scale units, saturating
    std::uint32_t previous = 0;
    for (const std::uint32_t number : sync_samples) {
        if (number == 0 || number <= previous) continue;
        previous = number;
        const std::uint64_t index = number - 1;
        while (entry < entries.size() && index >= samples_before + entries[entry].count) {
            samples_before += entries[entry].count;
            units_before = saturating_add(units_before, saturating_mul(entries[entry].count, entries[entry].delta));
            ++entry;
        }
        if (entry == entries.size()) break;
        const std::uint64_t units =
            saturating_add(units_before, saturating_mul(entries[entry].delta, index - samples_before));
        times.push_back(static_cast<double>(units) / time_scale);
    }
    return times;
}

}  // namespace

std::optional<ClipProbe> probe_track(const TrackTables& tables) {
    static constexpr std::array<char, 4> kVideo{'v', 'i', 'd', 'e'};
    if (!tables.handler || *tables.handler != kVideo || !tables.media_header || !tables.time_to_sample) {
        return std::nullopt;
    }
    const std::uint32_t time_scale = tables.media_header->time_scale;
    std::uint64_t length = tables.media_header->duration;
    std::uint64_t samples = 0;
    for (const auto& e : *tables.time_to_sample) samples += e.count;  // at most 10^6 x 2^32: no overflow
    if (length == 0) {
        for (const auto& e : *tables.time_to_sample) length = saturating_add(length, saturating_mul(e.count, e.delta));
    }
    if (time_scale == 0) return std::nullopt;
    if (length == 0) {
        if (samples == 0) return std::nullopt;
        length = std::max<std::uint64_t>(1, saturating_mul(samples, time_scale) / kFramesPerSecond);
    }

    ClipProbe probe;
    probe.duration_seconds = static_cast<double>(length) / time_scale;
    if (!std::isnormal(probe.duration_seconds) || probe.duration_seconds <= 0) return std::nullopt;
    probe.frame_rate = probe.duration_seconds > 0.05 && samples > 0
                           ? static_cast<double>(samples) / probe.duration_seconds
                           : kFramesPerSecond;
    if (!tables.has_sync_table) {
        probe.all_key_frames = true;
        return probe;
    }
    if (!tables.sync_samples) return std::nullopt;
    probe.key_frame_seconds = key_frame_times(*tables.time_to_sample, *tables.sync_samples, time_scale);
    return probe;
}

std::optional<ClipProbe> probe_mp4(const std::filesystem::path& path) {
    const auto file = ReadOnlyFile::open(path);
    if (!file) return std::nullopt;
    Mp4Reader reader(*file);
    std::optional<ClipProbe> result;
    walk_boxes(reader, 0, file->size(), false, [&](const Mp4Box& top) {
        if (!top.is("moov")) return;
        // Each movie box replaces what the ones before it gave; within it
        // the last usable video track wins.
        std::optional<ClipProbe> movie;
        walk_boxes(reader, top.payload, top.end, true, [&](const Mp4Box& child) {
            if (!child.is("trak")) return;
            if (auto track = probe_track(read_track(reader, child))) movie = std::move(track);
        });
        result = std::move(movie);
    });
    return result;
}

bool is_mp4_file(const std::filesystem::path& path) {
    const auto file = ReadOnlyFile::open(path);
    std::uint8_t head[12];
    return file && file->read_exactly(0, head) && std::memcmp(head + 4, "ftyp", 4) == 0;
}

}  // namespace brivon::media
