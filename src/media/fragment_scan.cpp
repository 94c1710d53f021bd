#include "media/fragment_scan.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>

namespace brivon::media {

namespace {

constexpr std::uint64_t kMaxHeaderBytes = 1024 * 1024;
// One frame's "mdat": a few samples of at most kMaxSampleBytes in total.
constexpr std::uint64_t kMaxMdatBytes = kMaxSampleBytes + 8 * 1024;
constexpr std::size_t kResyncChunkBytes = 1024 * 1024;
// The smallest "moof" that can hold a fragment: its header, "mfhd" and a
// "traf" with "tfhd" and "trun".
constexpr std::uint64_t kMinMoofBytes = 8 + 16 + 8 + 16 + 20;

// Sample flags: sample_is_non_sync_sample.
constexpr std::uint32_t kNonSyncSample = 0x10000;

// "tfhd" flags.
constexpr std::uint32_t kBaseDataOffset = 0x1;
constexpr std::uint32_t kSampleDescriptionIndex = 0x2;
constexpr std::uint32_t kDefaultDuration = 0x8;
constexpr std::uint32_t kDefaultSize = 0x10;
constexpr std::uint32_t kDefaultFlags = 0x20;

// "trun" flags.
constexpr std::uint32_t kDataOffset = 0x1;
constexpr std::uint32_t kFirstSampleFlags = 0x4;
constexpr std::uint32_t kSampleDuration = 0x100;
constexpr std::uint32_t kSampleSize = 0x200;
constexpr std::uint32_t kSampleFlags = 0x400;
constexpr std::uint32_t kSampleCompositionOffset = 0x800;

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint64_t be64(const std::uint8_t* p) { return (std::uint64_t{be32(p)} << 32) | be32(p + 4); }

bool type_is(const std::uint8_t* p, std::string_view type) { return std::memcmp(p, type.data(), 4) == 0; }

// One box inside a byte span.
struct Box {
    std::array<std::uint8_t, 4> type{};
    std::span<const std::uint8_t> payload;
    bool is(std::string_view name) const { return std::memcmp(type.data(), name.data(), 4) == 0; }
};

// The boxes of a span, in order; nothing when one is malformed or runs past
// the span.
std::optional<std::vector<Box>> boxes_of(std::span<const std::uint8_t> bytes, std::size_t max_boxes = 64) {
    std::vector<Box> out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 8 || out.size() == max_boxes) return std::nullopt;
        std::uint64_t size = be32(bytes.data() + at);
        std::size_t header = 8;
        if (size == 1) {
            if (bytes.size() - at < 16) return std::nullopt;
            size = be64(bytes.data() + at + 8);
            header = 16;
        } else if (size == 0) {
            size = bytes.size() - at;
        }
        if (size < header || size > bytes.size() - at) return std::nullopt;
        Box box;
        std::memcpy(box.type.data(), bytes.data() + at + 4, 4);
        box.payload = bytes.subspan(at + header, static_cast<std::size_t>(size) - header);
        out.push_back(box);
        at += static_cast<std::size_t>(size);
    }
    return out;
}

const Box* only(const std::vector<Box>& boxes, std::string_view type) {
    const Box* found = nullptr;
    for (const auto& box : boxes) {
        if (!box.is(type)) continue;
        if (found != nullptr) return nullptr;
        found = &box;
    }
    return found;
}

std::optional<std::vector<Box>> children(const Box* box) {
    if (box == nullptr) return std::nullopt;
    return boxes_of(box->payload);
}

// "avcC": version 1, at least one sequence and one picture parameter set,
// all within the box; the NAL length size.
std::optional<int> avc_config(std::span<const std::uint8_t> p) {
    if (p.size() < 7 || p[0] != 1) return std::nullopt;
    const int length_size = (p[4] & 0x3) + 1;
    if (length_size == 3) return std::nullopt;
    std::size_t at = 5;
    for (int kind = 0; kind < 2; ++kind) {
        if (at >= p.size()) return std::nullopt;
        const int count = kind == 0 ? (p[at] & 0x1f) : p[at];
        ++at;
        if (count == 0) return std::nullopt;
        for (int i = 0; i < count; ++i) {
            if (p.size() - at < 2) return std::nullopt;
            const std::size_t length = be16(p.data() + at);
            at += 2;
            if (length == 0 || length > p.size() - at) return std::nullopt;
            // A sequence parameter set (7), then picture parameter sets (8).
            if ((p[at] & 0x1f) != (kind == 0 ? 7 : 8)) return std::nullopt;
            at += length;
        }
    }
    return length_size;
}

// The track of a "moov" that the clip encoder writes, or nothing.
bool read_movie(std::span<const std::uint8_t> moov, ScannedHeader& header) {
    const auto movie = boxes_of(moov);
    if (!movie) return false;
    const auto track = children(only(*movie, "trak"));
    const auto extends = children(only(*movie, "mvex"));
    if (!track || !extends) return false;

    const Box* tkhd = only(*track, "tkhd");
    if (tkhd == nullptr || tkhd->payload.size() < 24) return false;
    header.track_id = be32(tkhd->payload.data() + (tkhd->payload[0] == 1 ? 20 : 12));
    if (header.track_id == 0) return false;

    const auto media = children(only(*track, "mdia"));
    if (!media) return false;
    const Box* mdhd = only(*media, "mdhd");
    if (mdhd == nullptr || mdhd->payload.size() < 24) return false;
    header.time_scale = be32(mdhd->payload.data() + (mdhd->payload[0] == 1 ? 20 : 12));
    const Box* hdlr = only(*media, "hdlr");
    if (header.time_scale == 0 || hdlr == nullptr || hdlr->payload.size() < 12 ||
        !type_is(hdlr->payload.data() + 8, "vide")) {
        return false;
    }
    const auto info = children(only(*media, "minf"));
    if (!info) return false;
    const auto table = children(only(*info, "stbl"));
    if (!table) return false;
    const Box* stsd = only(*table, "stsd");
    if (stsd == nullptr || stsd->payload.size() < 8 || be32(stsd->payload.data() + 4) != 1) return false;
    const auto entries = boxes_of(stsd->payload.subspan(8));
    if (!entries || entries->size() != 1 || !entries->front().is("avc1")) return false;
    // A visual sample entry: 78 bytes of fields, then its boxes.
    const auto avc1 = entries->front().payload;
    if (avc1.size() < 78) return false;
    const auto extensions = boxes_of(avc1.subspan(78));
    if (!extensions) return false;
    const Box* avcc = only(*extensions, "avcC");
    if (avcc == nullptr) return false;
    const auto length_size = avc_config(avcc->payload);
    if (!length_size) return false;
    header.nal_length_size = *length_size;

    for (const auto& box : *extends) {
        if (!box.is("trex") || box.payload.size() < 24 || be32(box.payload.data() + 4) != header.track_id) continue;
        header.default_duration = be32(box.payload.data() + 12);
        header.default_size = be32(box.payload.data() + 16);
        header.default_flags = be32(box.payload.data() + 20);
        return true;
    }
    return false;
}

// The samples a "moof" describes; sample offsets are file offsets until the
// caller makes them relative. Nothing when it is not one of ours.
struct MoofSamples {
    std::vector<ScannedSample> samples;
    std::vector<std::uint64_t> file_offsets;
    std::optional<std::int64_t> base_dts;
};

std::optional<MoofSamples> read_moof(std::span<const std::uint8_t> moof, std::uint64_t moof_start,
                                     const ScannedHeader& header) {
    const auto parts = boxes_of(moof);
    if (!parts) return std::nullopt;
    const auto traf = children(only(*parts, "traf"));
    if (!traf || only(*parts, "mfhd") == nullptr) return std::nullopt;
    const Box* tfhd = only(*traf, "tfhd");
    if (tfhd == nullptr || tfhd->payload.size() < 8) return std::nullopt;
    const auto* t = tfhd->payload.data();
    const std::uint32_t tf_flags = be32(t) & 0xffffff;
    if (be32(t + 4) != header.track_id) return std::nullopt;
    std::size_t at = 8;
    auto field = [&](std::uint32_t flag, std::size_t bytes) -> std::optional<std::uint64_t> {
        if (!(tf_flags & flag)) return std::nullopt;
        if (tfhd->payload.size() - at < bytes) return std::uint64_t{UINT64_MAX};
        const std::uint64_t value = bytes == 8 ? be64(t + at) : be32(t + at);
        at += bytes;
        return value;
    };
    const auto base_offset = field(kBaseDataOffset, 8);
    const auto description = field(kSampleDescriptionIndex, 4);
    const auto default_duration = field(kDefaultDuration, 4);
    const auto default_size = field(kDefaultSize, 4);
    const auto default_flags = field(kDefaultFlags, 4);
    for (const auto& value : {base_offset, description, default_duration, default_size, default_flags}) {
        if (value == UINT64_MAX) return std::nullopt;
    }
    if (description && *description != 1) return std::nullopt;

    MoofSamples out;
    if (const Box* tfdt = only(*traf, "tfdt")) {
        const auto p = tfdt->payload;
        if (p.size() < 8) return std::nullopt;
        const std::uint64_t time = p[0] == 1 ? (p.size() < 12 ? UINT64_MAX : be64(p.data() + 4)) : be32(p.data() + 4);
        if (time > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 2)) return std::nullopt;
        out.base_dts = static_cast<std::int64_t>(time);
    }

    const std::uint64_t base = base_offset ? *base_offset : moof_start;
    std::optional<std::uint64_t> next_data;
    std::int64_t time = 0;
    for (const auto& run : *traf) {
        if (!run.is("trun")) continue;
        const auto p = run.payload;
        if (p.size() < 8) return std::nullopt;
        const int version = p[0];
        const std::uint32_t flags = be32(p.data()) & 0xffffff;
        const std::uint32_t count = be32(p.data() + 4);
        if (count == 0 || count > kMaxSamplesPerFragment || out.samples.size() + count > kMaxSamplesPerFragment) {
            return std::nullopt;
        }
        std::size_t at_run = 8;
        std::uint64_t data = next_data.value_or(base);
        if (flags & kDataOffset) {
            if (p.size() - at_run < 4) return std::nullopt;
            const auto offset = static_cast<std::int32_t>(be32(p.data() + at_run));
            at_run += 4;
            if (offset < 0 && static_cast<std::uint64_t>(-static_cast<std::int64_t>(offset)) > base)
                return std::nullopt;
            data = base + static_cast<std::uint64_t>(static_cast<std::int64_t>(offset));
        }
        std::optional<std::uint32_t> first_flags;
        if (flags & kFirstSampleFlags) {
            if (p.size() - at_run < 4) return std::nullopt;
            first_flags = be32(p.data() + at_run);
            at_run += 4;
        }
        const std::size_t entry = 4 * (((flags & kSampleDuration) != 0) + ((flags & kSampleSize) != 0) +
                                       ((flags & kSampleFlags) != 0) + ((flags & kSampleCompositionOffset) != 0));
        if ((p.size() - at_run) / std::max<std::size_t>(entry, 1) < (entry == 0 ? 0 : count)) return std::nullopt;
        for (std::uint32_t i = 0; i < count; ++i) {
            ScannedSample sample;
            std::uint32_t sample_flags =
                default_flags ? static_cast<std::uint32_t>(*default_flags) : header.default_flags;
            sample.duration =
                default_duration ? static_cast<std::uint32_t>(*default_duration) : header.default_duration;
            sample.size = default_size ? static_cast<std::uint32_t>(*default_size) : header.default_size;
            std::int64_t offset = 0;
            if (flags & kSampleDuration) sample.duration = be32(p.data() + at_run), at_run += 4;
            if (flags & kSampleSize) sample.size = be32(p.data() + at_run), at_run += 4;
            if (flags & kSampleFlags) sample_flags = be32(p.data() + at_run), at_run += 4;
            if (i == 0 && first_flags) sample_flags = *first_flags;
            if (flags & kSampleCompositionOffset) {
                const std::uint32_t raw = be32(p.data() + at_run);
                at_run += 4;
                offset = version == 0 ? static_cast<std::int64_t>(raw) : static_cast<std::int32_t>(raw);
            }
            // Every frame lasts a while: two frames at one time are no clip.
            if (sample.size == 0 || sample.size > kMaxSampleBytes || sample.duration == 0) return std::nullopt;
            sample.key = !(sample_flags & kNonSyncSample);
            sample.dts = time;
            sample.pts = time + offset;
            time += sample.duration;
            out.file_offsets.push_back(data);
            data += sample.size;
            out.samples.push_back(sample);
        }
        next_data = data;
    }
    if (out.samples.empty()) return std::nullopt;
    return out;
}

}  // namespace

bool is_whole_access_unit(std::span<const std::uint8_t> sample, int nal_length_size) {
    std::size_t at = 0;
    bool picture = false;
    while (at < sample.size()) {
        if (sample.size() - at < static_cast<std::size_t>(nal_length_size)) return false;
        std::size_t length = 0;
        for (int i = 0; i < nal_length_size; ++i) length = (length << 8) | sample[at + i];
        at += static_cast<std::size_t>(nal_length_size);
        if (length == 0 || length > sample.size() - at) return false;
        const std::uint8_t first = sample[at];
        // forbidden_zero_bit, then nal_unit_type 1 to 5 for a coded slice.
        if (first & 0x80) return false;
        const int type = first & 0x1f;
        if (type == 0) return false;
        if (type >= 1 && type <= 5) picture = true;
        at += length;
    }
    return picture;
}

std::optional<FragmentScan> FragmentScan::open(const ReadOnlyFile& file, bool size_trusted) {
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0) return std::nullopt;
    const auto allocated = static_cast<std::uint64_t>(info.st_blocks) * 512;
    const std::uint64_t real = info.st_blocks > 0 && !size_trusted ? std::min(allocated, file.size()) : file.size();
    FragmentScan scan(file, real);
    scan.budget_ = kScanBudgetFactor * std::max<std::uint64_t>(real, kMaxHeaderBytes);

    // "ftyp" first, then "moov", with nothing else but free space between.
    std::uint64_t at = 0;
    bool first = true;
    while (at < file.size() && at < kMaxHeaderBytes) {
        std::uint8_t head[16];
        if (file.size() - at < 8 || !scan.read(at, {head, 8})) return std::nullopt;
        std::uint64_t size = be32(head);
        if (size == 1) {
            if (file.size() - at < 16 || !scan.read(at, {head, 16})) return std::nullopt;
            size = be64(head + 8);
        }
        if (size < 8 || size > kMaxHeaderBytes || size > file.size() - at) return std::nullopt;
        if (first != type_is(head + 4, "ftyp")) return std::nullopt;
        first = false;
        if (type_is(head + 4, "moov")) {
            scan.header_.bytes.resize(static_cast<std::size_t>(at + size));
            if (!scan.read(0, scan.header_.bytes)) return std::nullopt;
            const std::size_t header_bytes = size == be32(head) ? 8 : 16;
            const auto moov = std::span<const std::uint8_t>(scan.header_.bytes)
                                  .subspan(static_cast<std::size_t>(at) + header_bytes,
                                           static_cast<std::size_t>(size) - header_bytes);
            if (!read_movie(moov, scan.header_)) return std::nullopt;
            scan.position_ = at + size;
            return scan;
        }
        if (!type_is(head + 4, "ftyp") && !type_is(head + 4, "free") && !type_is(head + 4, "skip")) return std::nullopt;
        at += size;
    }
    return std::nullopt;
}

bool FragmentScan::read(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (out.size() > budget_) {
        budget_ = 0;
        return false;
    }
    budget_ -= out.size();
    return file_->read_exactly(offset, out);
}

std::optional<ScannedFragment> FragmentScan::fragment_at(std::uint64_t offset, bool& cut_short) {
    cut_short = false;
    const std::uint64_t size = file_->size();
    std::uint8_t head[16];
    if (size - offset < 8) {
        cut_short = true;
        return std::nullopt;
    }
    if (!read(offset, {head, 8}) || !type_is(head + 4, "moof")) return std::nullopt;
    const std::uint64_t moof_size = be32(head);
    if (moof_size < kMinMoofBytes || moof_size > kMaxMoofBytes) return std::nullopt;
    if (moof_size > size - offset) {
        cut_short = true;
        return std::nullopt;
    }
    ScannedFragment fragment;
    fragment.start = offset;
    fragment.bytes.resize(static_cast<std::size_t>(moof_size));
    if (!read(offset, fragment.bytes)) return std::nullopt;
    const auto moof = std::span<const std::uint8_t>(fragment.bytes).subspan(8);
    auto described = read_moof(moof, offset, header_);
    if (!described) return std::nullopt;

    // Its "mdat" follows at once.
    const std::uint64_t mdat_at = offset + moof_size;
    if (size - mdat_at < 8) {
        cut_short = true;
        return std::nullopt;
    }
    if (!read(mdat_at, {head, 8}) || !type_is(head + 4, "mdat")) return std::nullopt;
    std::uint64_t mdat_size = be32(head);
    std::uint64_t mdat_header = 8;
    if (mdat_size == 1) {
        if (size - mdat_at < 16) {
            cut_short = true;
            return std::nullopt;
        }
        if (!read(mdat_at, {head, 16})) return std::nullopt;
        mdat_size = be64(head + 8);
        mdat_header = 16;
    }
    if (mdat_size < mdat_header || mdat_size > kMaxMdatBytes) return std::nullopt;
    if (mdat_size > size - mdat_at) {
        cut_short = true;
        return std::nullopt;
    }
    const std::uint64_t payload = mdat_at + mdat_header;
    const std::uint64_t end = mdat_at + mdat_size;
    for (std::size_t i = 0; i < described->samples.size(); ++i) {
        const std::uint64_t at = described->file_offsets[i];
        if (at < payload || at > end || described->samples[i].size > end - at) return std::nullopt;
    }
    // Nothing is allocated for bytes the budget would not let be read.
    if (end - mdat_at > budget_) {
        budget_ = 0;
        return std::nullopt;
    }
    fragment.bytes.resize(static_cast<std::size_t>(end - offset));
    if (!read(mdat_at, std::span<std::uint8_t>(fragment.bytes).subspan(static_cast<std::size_t>(moof_size)))) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < described->samples.size(); ++i) {
        auto& sample = described->samples[i];
        sample.offset = static_cast<std::size_t>(described->file_offsets[i] - offset);
        if (!is_whole_access_unit(std::span<const std::uint8_t>(fragment.bytes).subspan(sample.offset, sample.size),
                                  header_.nal_length_size)) {
            return std::nullopt;
        }
    }
    // Times count from the fragment's start here; next() places them.
    fragment.samples = std::move(described->samples);
    fragment.decode_time = described->base_dts;
    return fragment;
}

bool FragmentScan::zeros_to_end(std::uint64_t offset) {
    std::vector<std::uint8_t> chunk;
    while (offset < file_->size()) {
        const off_t data = ::lseek(file_->fd(), static_cast<off_t>(offset), SEEK_DATA);
        if (data < 0) return errno == ENXIO;
        offset = static_cast<std::uint64_t>(data);
        if (offset >= file_->size()) return true;
        chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kResyncChunkBytes, file_->size() - offset)));
        if (!read(offset, chunk)) return false;
        if (std::any_of(chunk.begin(), chunk.end(), [](std::uint8_t b) { return b != 0; })) return false;
        offset += chunk.size();
    }
    return true;
}

std::optional<std::uint64_t> FragmentScan::resync(std::uint64_t offset) {
    std::vector<std::uint8_t> chunk;
    const std::uint64_t size = file_->size();
    while (offset + kMinMoofBytes <= size) {
        const off_t data = ::lseek(file_->fd(), static_cast<off_t>(offset), SEEK_DATA);
        if (data < 0) return std::nullopt;
        // A box header may start up to 7 bytes before the data.
        const std::uint64_t from =
            std::max<std::uint64_t>(offset, data >= 7 ? static_cast<std::uint64_t>(data) - 7 : 0);
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kResyncChunkBytes, size - from));
        if (want < 8) return std::nullopt;
        chunk.resize(want);
        if (!read(from, chunk)) return std::nullopt;
        for (std::size_t i = 0; i + 8 <= chunk.size(); ++i) {
            if (!type_is(chunk.data() + i + 4, "moof")) continue;
            const std::uint32_t box = be32(chunk.data() + i);
            if (box < kMinMoofBytes || box > kMaxMoofBytes) continue;
            bool cut = false;
            if (fragment_at(from + i, cut)) return from + i;
            if (budget_ == 0) return std::nullopt;
        }
        offset = from + chunk.size() - 7;
    }
    return std::nullopt;
}

std::optional<ScannedFragment> FragmentScan::next() {
    const std::uint64_t size = file_->size();
    while (!done_) {
        if (position_ >= size) {
            done_ = true;
            break;
        }
        std::uint8_t head[8];
        const bool whole_header = size - position_ >= 8;
        if (whole_header && !read(position_, head)) {
            skipped_ = true;
            done_ = true;
            break;
        }
        if (whole_header && type_is(head + 4, "moof")) {
            bool cut = false;
            auto fragment = fragment_at(position_, cut);
            if (fragment) {
                // Decode times: the fragment's own, else on from the last.
                const std::int64_t shift = fragment->decode_time.value_or(next_dts_);
                const std::int64_t first = shift + fragment->samples.front().dts;
                std::uint64_t bytes = 0;
                for (const auto& sample : fragment->samples) bytes += sample.size;
                if (samples_ + fragment->samples.size() > kMaxClipSamples || sample_bytes_ + bytes > real_bytes_) {
                    // More than the file really holds: the rest is not taken.
                    skipped_ = true;
                    done_ = true;
                    break;
                }
                if (!have_dts_ || first >= next_dts_) {
                    for (auto& sample : fragment->samples) {
                        sample.dts += shift;
                        sample.pts += shift;
                    }
                    const auto& last = fragment->samples.back();
                    next_dts_ = last.dts + last.duration;
                    have_dts_ = true;
                    samples_ += fragment->samples.size();
                    sample_bytes_ += bytes;
                    position_ = fragment->end();
                    return fragment;
                }
                // A fragment that goes back in time is none of this clip's.
            }
            if (budget_ == 0) {
                skipped_ = true;
                done_ = true;
                break;
            }
            const bool damaged = !cut;
            if (auto found = resync(position_ + 8)) {
                skipped_ = true;
                position_ = *found;
                continue;
            }
            // Nothing good follows: a fragment cut short ends the file;
            // anything else was damage.
            if (damaged || budget_ == 0) skipped_ = true;
            if (!damaged) cut_short_ = true;
            done_ = true;
            break;
        }
        if (whole_header && (type_is(head + 4, "free") || type_is(head + 4, "skip"))) {
            const std::uint64_t box = be32(head);
            if (box >= 8 && box <= size - position_) {
                position_ += box;
                continue;
            }
        }
        if (zeros_to_end(position_)) {
            // Nothing was written there, or the last write was cut short.
            cut_short_ = true;
            done_ = true;
            break;
        }
        if (!whole_header) {
            cut_short_ = true;
            done_ = true;
            break;
        }
        skipped_ = true;
        if (auto found = resync(position_ + 1)) {
            position_ = *found;
            continue;
        }
        done_ = true;
    }
    return std::nullopt;
}

}  // namespace brivon::media
