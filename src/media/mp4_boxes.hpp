#pragma once
// Reading ISO base media (MP4) boxes: the box walk of one byte range and the
// index tables of one track. Internal to the media folder.

#include <array>
#include <cstdint>
#include <functional>

#include "media/clip_probe.hpp"
#include "media/read_only_file.hpp"

namespace brivon::media {

struct Mp4Box {
    std::array<char, 4> type{};
    std::uint64_t payload = 0;  // file offset of the payload
    std::uint64_t end = 0;      // file offset just past the box

    std::uint64_t payload_size() const { return end - payload; }
    bool is(const char (&name)[5]) const {
        return type[0] == name[0] && type[1] == name[1] && type[2] == name[2] && type[3] == name[3];
    }
};

// Reads boxes through a one-page cache, so walking many small boxes costs
// few system calls. The cache never reads past window_end, the end of the
// box being walked: at the top level that is the header itself, so sample
// data ("mdat") is never read.
class Mp4Reader {
public:
    explicit Mp4Reader(const ReadOnlyFile& file) : file_(file) {}

    std::uint64_t size() const { return file_.size(); }
    // Fills out from offset; false unless every byte lies in the file and
    // could be read.
    bool read(std::uint64_t offset, std::span<std::uint8_t> out, std::uint64_t window_end = 0);

private:
    static constexpr std::size_t kPageBytes = 4096;
    const ReadOnlyFile& file_;
    std::array<std::uint8_t, kPageBytes> page_{};
    std::uint64_t page_offset_ = 0;
    std::size_t page_bytes_ = 0;
};

// Calls on_box for each box in [start, end) in order; stops at a malformed
// header, a box that overruns the range, or a read error. read_ahead lets
// header reads fill the cache up to end (for ranges inside the index).
void walk_boxes(Mp4Reader& reader, std::uint64_t start, std::uint64_t end, bool read_ahead,
                const std::function<void(const Mp4Box&)>& on_box);

// The tables of the track in the "trak" box: "hdlr" and "mdhd" from its
// "mdia", "stts" and "stss" from "mdia"/"minf"/"stbl".
TrackTables read_track(Mp4Reader& reader, const Mp4Box& trak);

}  // namespace brivon::media
