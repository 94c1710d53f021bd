#include "capture/clip_sink.hpp"

#include "library/folder_handles.hpp"
#include "media/encoder.hpp"

namespace brivon::capture {

namespace {

SinkResult sink_result(const Result<void>& result) {
    if (result) return SinkResult::Ok;
    if (result.error().code == media::kClipDiskFull.code) return SinkResult::DiskFull;
    if (result.error().code == media::kClipChanged.code) return SinkResult::Changed;
    return SinkResult::Failed;
}

class EncoderSink final : public ClipSink {
public:
    explicit EncoderSink(media::ClipEncoder encoder) : encoder_(std::move(encoder)) {}

    SinkResult write_nv12(std::span<const std::uint8_t> frame, std::uint64_t index) override {
        return sink_result(encoder_.write_nv12(frame, static_cast<std::int64_t>(index)));
    }

    SinkResult finalize() override { return sink_result(encoder_.finalize()); }

    std::optional<media::WrittenDigest> written() const override { return encoder_.written(); }

private:
    media::ClipEncoder encoder_;
};

}  // namespace

std::unique_ptr<ClipSink> open_clip_encoder(const std::filesystem::path& path, int width, int height,
                                            std::uint32_t bit_rate) {
    // The clip's folder was checked when the recording started; it is opened
    // again here without following links, and the encoder reaches it
    // through that descriptor, so a folder swapped for a link in between
    // can never receive the clip.
    const UniqueFd folder = library::open_folder_of_artwork_file(path);
    if (!folder) return nullptr;
    auto encoder = media::ClipEncoder::open(library::path_through(folder.get(), path.filename().native()), width,
                                            height, bit_rate, {}, media::ClipLayout::CrashSafe);
    if (!encoder) return nullptr;
    return std::make_unique<EncoderSink>(std::move(*encoder));
}

}  // namespace brivon::capture
