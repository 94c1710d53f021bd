#include "capture/clip_sink.hpp"

#include "media/encoder.hpp"

namespace brivon::capture {

namespace {

class EncoderSink final : public ClipSink {
public:
    explicit EncoderSink(media::ClipEncoder encoder) : encoder_(std::move(encoder)) {}

    bool write_nv12(std::span<const std::uint8_t> frame, std::uint64_t index) override {
        return encoder_.write_nv12(frame, static_cast<std::int64_t>(index)).has_value();
    }

    bool finalize() override { return encoder_.finalize().has_value(); }

private:
    media::ClipEncoder encoder_;
};

}  // namespace

std::unique_ptr<ClipSink> open_clip_encoder(const std::filesystem::path& path, int width, int height,
                                            std::uint32_t bit_rate) {
    auto encoder = media::ClipEncoder::open(path, width, height, bit_rate);
    if (!encoder) return nullptr;
    return std::make_unique<EncoderSink>(std::move(*encoder));
}

}  // namespace brivon::capture
