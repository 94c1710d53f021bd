#include "media/lapse_output.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "media/condensing.hpp"
#include "media/letterbox.hpp"
#include "media/nv12.hpp"

namespace brivon::media {

namespace {

std::uint64_t file_size_or_zero(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace

void LapseReporter::report(std::uint64_t done, std::uint64_t total) const {
    if (progress_.events == nullptr) return;
    emit_progress(*progress_.events, Progress{"lapse", done, total, file_size_or_zero(output_),
                                              progress_.frames_written / kFramesPerSecond});
}

EncoderTuning lapse_encoder_tuning() {
    EncoderTuning tuning;
    tuning.threads = 0;
    return tuning;
}

void remove_output(const std::filesystem::path& path) { ::unlink(path.c_str()); }

bool FrameShaper::shape(FrameReader& reader, const DecodedFrame& frame, FrameRoute route,
                        std::vector<std::uint8_t>& out) {
    if (width_ == 0) {
        // Odd sides are rounded down: such a picture is letterboxed into
        // the frame, which H.264 4:2:0 needs to be even.
        width_ = std::max(2, frame.width & ~1);
        height_ = std::max(2, frame.height & ~1);
    }
    out.resize(nv12_frame_bytes(width_, height_));
    const bool same_size = frame.width == width_ && frame.height == height_;
    if (route == FrameRoute::kNv12 || (same_size && frame.bt601_limited_420)) {
        return same_size && decoded_frame_nv12(reader, out);
    }
    auto picture = decoded_frame_bgra(reader);
    if (!picture) return false;
    if (!same_size) {
        *picture = letterbox(picture->view(), width_, height_);
        if (picture->pixels.empty()) return false;
    }
    return bgra_to_nv12(picture->view(), out);
}

Result<void> LapseWriter::write_frame(std::vector<std::uint8_t>& frame, int width, int height) {
    if (!encoder_) {
        if (frames_ > 0) return fail(kFrameNotWritten);  // abandoned
        auto encoder = ClipEncoder::open(output_, width, height, kLapseBitRate, lapse_encoder_tuning());
        if (!encoder) return fail(encoder.error());
        encoder_.emplace(std::move(*encoder));
    }
    if (width != encoder_->width() || height != encoder_->height()) return fail(kFrameNotWritten);
    if (auto written = encoder_->write_nv12(frame, static_cast<std::int64_t>(frames_)); !written) return written;
    ++frames_;
    std::swap(last_, frame);
    return {};
}

Result<void> LapseWriter::write_decoded(FrameReader& reader, const DecodedFrame& frame, FrameRoute route) {
    if (!shaper_.shape(reader, frame, route, spare_)) return fail(kFrameNotWritten);
    return write_frame(spare_, shaper_.width(), shaper_.height());
}

Result<void> LapseWriter::repeat_last() {
    if (!encoder_ || frames_ == 0) return fail(kFrameNotWritten);
    if (auto written = encoder_->write_nv12(last_, static_cast<std::int64_t>(frames_)); !written) return written;
    ++frames_;
    return {};
}

Result<void> LapseWriter::finalize() {
    if (!encoder_) return fail(kClipNotCompleted);
    auto done = encoder_->finalize();
    encoder_.reset();
    return done;
}

}  // namespace brivon::media
