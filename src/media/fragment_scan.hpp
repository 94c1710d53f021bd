#pragma once
// Reading a crash-safe clip (see fragmented_clip.hpp) fragment by fragment,
// with our own parser, so that damage anywhere costs only what it touches.
//
// The header ("ftyp", then "moov") must describe exactly what the clip
// encoder writes: one H.264 video track ("vide" handler, "avc1" with its
// "avcC"), laid out in fragments ("mvex" with the track's "trex"). A header
// that says anything else is not understood, and nothing in the file is
// trusted.
//
// Each fragment is a "moof" directly followed by its "mdat"; its samples
// must lie in that "mdat" and each must be whole H.264 access units (NAL
// units with length prefixes that fill it exactly, one of them a coded
// picture). A fragment that fails any check, or bytes that are no box at
// all, are damage: the scan looks for the next "moof" that holds a good
// fragment and goes on from there, remembering that bytes were skipped. A
// box that runs past the end of the file, or zero bytes at the end, is a
// fragment cut short by an interruption, which is no damage.
//
// The work is bounded by the file's real size: holes of a sparse file are
// skipped, at most kScanBudgetFactor times the bytes the file really holds
// are read, and no more sample bytes are handed out than it holds. Internal
// to the media folder.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "media/read_only_file.hpp"

namespace brivon::media {

// How much larger than a file's real size the reading may grow before the
// scan gives up (what it has not reached counts as not understood).
inline constexpr std::uint64_t kScanBudgetFactor = 4;
// A fragment's "moof" is about a hundred bytes; one frame's "mdat" a few
// megabytes at most.
inline constexpr std::uint64_t kMaxMoofBytes = 16 * 1024;
inline constexpr std::uint64_t kMaxSampleBytes = 64ULL * 1024 * 1024;
inline constexpr std::uint32_t kMaxSamplesPerFragment = 64;
// No clip holds more frames (days of recording at the condensed rate).
inline constexpr std::uint64_t kMaxClipSamples = 1'000'000;

struct ScannedHeader {
    std::vector<std::uint8_t> bytes;  // the file's first bytes, up to the end of "moov"
    std::uint32_t track_id = 0;
    std::uint32_t time_scale = 0;
    int nal_length_size = 4;
    // The track's defaults from "trex".
    std::uint32_t default_duration = 0;
    std::uint32_t default_size = 0;
    std::uint32_t default_flags = 0;
};

struct ScannedSample {
    std::size_t offset = 0;  // into the fragment's bytes
    std::uint32_t size = 0;
    std::int64_t dts = 0;  // in the track's time scale
    std::int64_t pts = 0;
    std::uint32_t duration = 0;
    bool key = false;
};

struct ScannedFragment {
    std::uint64_t start = 0;          // file offset of its "moof"
    std::vector<std::uint8_t> bytes;  // "moof" and "mdat", as read
    std::vector<ScannedSample> samples;
    // The decode time the fragment states ("tfdt"); without one it follows
    // on from the fragment before.
    std::optional<std::int64_t> decode_time;

    std::uint64_t end() const { return start + bytes.size(); }
};

class FragmentScan {
public:
    // The scan of a file whose header is understood, or nothing. A file
    // whose every piece is checked against what was written (size_trusted)
    // is bounded by its size instead of the blocks it takes up, which a
    // compressing file system may report smaller.
    static std::optional<FragmentScan> open(const ReadOnlyFile& file, bool size_trusted = false);

    const ScannedHeader& header() const { return header_; }

    // The next good fragment, or nothing at the end.
    std::optional<ScannedFragment> next();

    // Whether bytes were skipped as damage, or left unread (the budget ran
    // out, or a read failed): then not everything in the file was
    // understood.
    bool skipped_bytes() const { return skipped_; }
    // Whether the file ended in a fragment cut short.
    bool cut_short() const { return cut_short_; }

private:
    FragmentScan(const ReadOnlyFile& file, std::uint64_t real_bytes) : file_(&file), real_bytes_(real_bytes) {}
    bool read(std::uint64_t offset, std::span<std::uint8_t> out);
    // The fragment starting at offset, or nothing when it is not a good
    // one; sets cut_short when it runs past the end of the file.
    std::optional<ScannedFragment> fragment_at(std::uint64_t offset, bool& cut_short);
    // The offset of the next "moof" that starts a good fragment after
    // offset, or nothing.
    std::optional<std::uint64_t> resync(std::uint64_t offset);
    bool zeros_to_end(std::uint64_t offset);

    const ReadOnlyFile* file_;
    ScannedHeader header_;
    std::uint64_t real_bytes_ = 0;
    std::uint64_t budget_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t sample_bytes_ = 0;
    std::uint64_t samples_ = 0;
    std::int64_t next_dts_ = 0;
    bool have_dts_ = false;
    bool skipped_ = false;
    bool cut_short_ = false;
    bool done_ = false;
};

// Whether a sample is whole H.264 access units: NAL units, each behind a
// big-endian length of nal_length_size bytes, filling it exactly, one of
// them a coded picture.
bool is_whole_access_unit(std::span<const std::uint8_t> sample, int nal_length_size);

}  // namespace brivon::media
