#include "media/mp4_boxes.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace brivon::media {

namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint64_t be64(const std::uint8_t* p) { return (std::uint64_t{be32(p)} << 32) | be32(p + 4); }

// The payload of a box whose payload is at most max_bytes, or nothing.
std::optional<std::vector<std::uint8_t>> small_payload(Mp4Reader& reader, const Mp4Box& box, std::uint64_t max_bytes) {
    if (box.payload_size() > max_bytes) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(box.payload_size()));
    if (!reader.read(box.payload, bytes)) return std::nullopt;
    return bytes;
}

std::optional<std::array<char, 4>> read_handler(Mp4Reader& reader, const Mp4Box& box) {
    const auto payload = small_payload(reader, box, kMaxSmallBoxPayload);
    if (!payload || payload->size() <= 11) return std::nullopt;
    std::array<char, 4> handler{};
    std::memcpy(handler.data(), payload->data() + 8, 4);
    return handler;
}

std::optional<TrackTables::MediaHeader> read_media_header(Mp4Reader& reader, const Mp4Box& box) {
    const auto payload = small_payload(reader, box, kMaxSmallBoxPayload);
    if (!payload || payload->empty()) return std::nullopt;
    const std::uint8_t* p = payload->data();
    const std::uint8_t version = p[0];
    if (version == 1 && payload->size() > 31) return TrackTables::MediaHeader{be32(p + 20), be64(p + 24)};
    if (version == 0 && payload->size() > 19) return TrackTables::MediaHeader{be32(p + 12), be32(p + 16)};
    return std::nullopt;
}

// A table box: version and flags, a 32-bit entry count, then count entries
// of entry_bytes each. Only the entries are read, never the rest of the
// payload.
std::optional<std::vector<std::uint8_t>> read_table(Mp4Reader& reader, const Mp4Box& box, std::uint32_t max_entries,
                                                    std::uint64_t entry_bytes, std::uint32_t& count) {
    const std::uint64_t size = box.payload_size();
    if (size > kMaxTableBoxPayload || size < 8) return std::nullopt;
    std::uint8_t head[8];
    if (!reader.read(box.payload, head)) return std::nullopt;
    count = be32(head + 4);
    if (count > max_entries || size < 8 + entry_bytes * count) return std::nullopt;
    std::vector<std::uint8_t> entries(static_cast<std::size_t>(entry_bytes * count));
    if (!reader.read(box.payload + 8, entries)) return std::nullopt;
    return entries;
}

std::optional<std::vector<TrackTables::TimeToSample>> read_time_to_sample(Mp4Reader& reader, const Mp4Box& box) {
    std::uint32_t count = 0;
    const auto bytes = read_table(reader, box, kMaxTimeToSampleEntries, 8, count);
    if (!bytes) return std::nullopt;
    std::vector<TrackTables::TimeToSample> entries(count);
    for (std::uint32_t i = 0; i < count; ++i)
        entries[i] = {be32(bytes->data() + 8 * i), be32(bytes->data() + 8 * i + 4)};
    return entries;
}

std::optional<std::vector<std::uint32_t>> read_sync_samples(Mp4Reader& reader, const Mp4Box& box) {
    std::uint32_t count = 0;
    const auto bytes = read_table(reader, box, kMaxSyncSampleEntries, 4, count);
    if (!bytes) return std::nullopt;
    std::vector<std::uint32_t> numbers(count);
    for (std::uint32_t i = 0; i < count; ++i) numbers[i] = be32(bytes->data() + 4 * i);
    return numbers;
}

}  // namespace

bool Mp4Reader::read(std::uint64_t offset, std::span<std::uint8_t> out, std::uint64_t window_end) {
    if (offset > file_.size() || out.size() > file_.size() - offset) return false;
    if (out.empty()) return true;
    if (out.size() > kPageBytes) return file_.read_exactly(offset, out);
    if (offset < page_offset_ || offset - page_offset_ + out.size() > page_bytes_) {
        const std::uint64_t window = window_end > offset ? window_end - offset : 0;
        const auto fill = static_cast<std::size_t>(std::clamp<std::uint64_t>(window, out.size(), kPageBytes));
        const std::int64_t got = file_.read_some(offset, std::span(page_).first(fill));
        if (got <= 0) return false;
        page_offset_ = offset;
        page_bytes_ = static_cast<std::size_t>(got);
        if (out.size() > page_bytes_) return file_.read_exactly(offset, out);
    }
    std::memcpy(out.data(), page_.data() + (offset - page_offset_), out.size());
    return true;
}

void walk_boxes(Mp4Reader& reader, std::uint64_t start, std::uint64_t end, bool read_ahead,
                const std::function<void(const Mp4Box&)>& on_box) {
    while (start < end && end - start >= 8) {
        std::uint8_t header[16];
        if (!reader.read(start, {header, 8}, read_ahead ? end : 0)) return;
        const std::uint32_t size = be32(header);
        Mp4Box box;
        std::memcpy(box.type.data(), header + 4, 4);
        if (size == 1) {
            if (!reader.read(start + 8, {header + 8, 8}, read_ahead ? end : 0)) return;
            const std::uint64_t large = be64(header + 8);
            if (large < 16) return;
            box.payload = start + 16;
            if (large > end - start) return;  // also catches an overflowing end
            box.end = start + large;
        } else if (size == 0) {
            box.payload = start + 8;
            box.end = end;
        } else {
            if (size < 8) return;
            box.payload = start + 8;
            if (size > end - start) return;
            box.end = start + size;
        }
        if (box.end < box.payload) return;
        on_box(box);
        if (box.end <= start || end - box.end < 8) return;
        start = box.end;
    }
}

TrackTables read_track(Mp4Reader& reader, const Mp4Box& trak) {
    TrackTables tables;
    walk_boxes(reader, trak.payload, trak.end, true, [&](const Mp4Box& box) {
        if (!box.is("mdia")) return;
        walk_boxes(reader, box.payload, box.end, true, [&](const Mp4Box& mdia_child) {
            if (mdia_child.is("hdlr")) {
                tables.handler = read_handler(reader, mdia_child);
            } else if (mdia_child.is("mdhd")) {
                tables.media_header = read_media_header(reader, mdia_child);
            } else if (mdia_child.is("minf")) {
                walk_boxes(reader, mdia_child.payload, mdia_child.end, true, [&](const Mp4Box& minf_child) {
                    if (!minf_child.is("stbl")) return;
                    walk_boxes(reader, minf_child.payload, minf_child.end, true, [&](const Mp4Box& stbl_child) {
                        if (stbl_child.is("stts")) {
                            tables.time_to_sample = read_time_to_sample(reader, stbl_child);
                        } else if (stbl_child.is("stss")) {
                            tables.has_sync_table = true;
                            tables.sync_samples = read_sync_samples(reader, stbl_child);
                        }
                    });
                });
            }
        });
    });
    return tables;
}

}  // namespace brivon::media
