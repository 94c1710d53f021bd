#include "media/lapse_output.hpp"

#include <sys/stat.h>
#include <unistd.h>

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
    emit_progress(*progress_.events,
                  Progress{"lapse", done, total, file_size_or_zero(output_), progress_.frames_written / 15});
}

EncoderTuning lapse_encoder_tuning() {
    EncoderTuning tuning;
    tuning.threads = 0;
    return tuning;
}

void remove_output(const std::filesystem::path& path) { ::unlink(path.c_str()); }

Result<void> LapseWriter::open_for(int width, int height) {
    // Odd sides are rounded down: such a picture is letterboxed into the
    // frame, which H.264 4:2:0 needs to be even.
    auto encoder = ClipEncoder::open(output_, std::max(2, width & ~1), std::max(2, height & ~1), kLapseBitRate,
                                     lapse_encoder_tuning());
    if (!encoder) return fail(encoder.error());
    encoder_.emplace(std::move(*encoder));
    last_.assign(nv12_frame_bytes(encoder_->width(), encoder_->height()), 0);
    return {};
}

Result<void> LapseWriter::write_last() {
    auto written = encoder_->write_nv12(last_, static_cast<std::int64_t>(frames_));
    if (written) ++frames_;
    return written;
}

Result<void> LapseWriter::write_decoded(FrameReader& reader, const DecodedFrame& frame, FrameRoute route) {
    if (!encoder_) {
        if (auto opened = open_for(frame.width, frame.height); !opened) return opened;
    }
    const bool same_size = frame.width == encoder_->width() && frame.height == encoder_->height();
    if (route == FrameRoute::kNv12 || (same_size && frame.bt601_limited_420)) {
        if (!same_size || !decoded_frame_nv12(reader, last_)) return fail(kFrameNotWritten);
        return write_last();
    }
    auto picture = decoded_frame_bgra(reader);
    if (!picture) return fail(kFrameNotWritten);
    if (!same_size) {
        *picture = letterbox(picture->view(), encoder_->width(), encoder_->height());
        if (picture->pixels.empty()) return fail(kFrameNotWritten);
    }
    if (!bgra_to_nv12(picture->view(), last_)) return fail(kFrameNotWritten);
    return write_last();
}

Result<void> LapseWriter::repeat_last() {
    if (!encoder_ || frames_ == 0) return fail(kFrameNotWritten);
    return write_last();
}

Result<void> LapseWriter::finalize() {
    if (!encoder_) return fail(kClipNotCompleted);
    auto done = encoder_->finalize();
    encoder_.reset();
    return done;
}

}  // namespace brivon::media
