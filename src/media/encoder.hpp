#pragma once
// The clip encoder: an MPEG-4 file with one H.264 video track, 15 frames per
// second, every frame a key frame, no sound. Frame i is presented at
// i x 666,666 hundred-nanosecond units and lasts 666,666 units. The index
// ("moov") is written at the end by finalize.
//
// A crash-safe clip (ClipLayout::CrashSafe) is written in fragments while
// frames come, each frame reaching the system before write_nv12 returns,
// and is made into the same ordinary clip by finalize (see
// fragmented_clip.hpp). Killed at any moment, it leaves a file whose whole
// frames play.
//
// One thread uses an encoder object at a time. A frame refused for its size
// or number changes nothing; any other failure of a write, and every failure
// of finalize, releases the encoder and leaves the file on disk as written
// so far (an ordinary clip without its index does not play; a crash-safe
// clip keeps its whole frames, cut back to the last one written in full).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "core/image.hpp"
#include "core/result.hpp"
#include "media/condensing.hpp"
#include "media/fragmented_clip.hpp"
#include "media/write_record.hpp"

namespace brivon::media {

inline constexpr Failure kClipNotCreated{"clip-not-created", "The clip file could not be created."};
inline constexpr Failure kFrameNotWritten{"frame-not-written", "A frame could not be written to the clip."};
inline constexpr Failure kClipNotCompleted{"clip-not-completed", "The clip file could not be completed."};
// A crash-safe clip's write or finalize that found no room left on the disk.
inline constexpr Failure kClipDiskFull = kDiskFullText;
// A crash-safe clip whose file, at finalize, is not what was written: some
// other program wrote into it. It is left as it lies.
inline constexpr Failure kClipChanged = kClipChangedText;

enum class ClipLayout {
    Ordinary,   // one "mdat", the index written by finalize
    CrashSafe,  // fragments while recording, the ordinary clip after finalize
    // A video to share rather than a clip: H.264 High with a key frame every
    // kShareableKeyFrameFrames and B-frames, the rate capped around bit_rate,
    // and the index moved to the front by finalize so that players on the
    // web start before the whole file has arrived.
    Shareable,
};

inline constexpr int kShareableKeyFrameFrames = 30;

// Frame timing of every clip, in 100-nanosecond units.
inline constexpr std::int64_t kFrameDuration100ns = 666'666;
inline constexpr int kClipFramesPerSecond = kFramesPerSecond;

// x264 settings of the clip encoder, chosen by measuring SSIM (luma and each
// chroma plane), processor time and the crops themselves on frames painted
// in MyPaint and on painting-, text- and interface-like pictures at the
// recorder's bit rates, compared at equal bits (bench/README.md has the
// figures). Every frame is a key frame, so only intra coding counts: preset
// "veryfast" with tune "psnr" (no adaptive quantisation) and, beyond the
// preset, mode decision by rate-distortion (subme 7) and trellis
// quantisation in every decision (trellis 2). At the Normal rate a painted
// window gets about 0.05 bits a pixel; with the cheap decisions of veryfast
// the chroma planes lost most of their colour into grey and pink or green
// blocks and the rate control ran 8 % over as the painting filled up. The
// added decisions keep the colour (SSIM of U and V +0.01 at equal bits),
// hold the rate, and gain up to 0.01 (all planes) on paintings and 0.012 on
// text, giving up at most 0.005 on interfaces. Psycho-visual tuning
// (psy-rd, which needs subme 6 or more, and tunes none, film, grain) and
// adaptive quantisation lost luma on paintings at these quantisers and made
// more colour flecks; grain also misses the rate on interfaces. One
// thread: 2 to 3 times veryfast's own time, 28 to 41 ms of processor time
// per 1820 x 948 to 1920 x 1080 frame, up to two thirds of one core in the
// first second of a recording (15 frames per second) and a tenth of that
// at the 1.5 frames per second that follow.
//
// Rate: with every frame a key frame x264's average-bit-rate control
// mispredicts the size of a frame at these high quantisers, and corrects
// the error only in proportion to the bits spent beyond the target, against
// a buffer of 2 x rate_tolerance x bit rate (growing with the square root of
// the time encoded). At x264's own tolerance of 1.0 clips stayed 10 to 30 %
// above their bit rate for tens of seconds; at 0.02 the mean bit rate keeps
// within a few percent from the first seconds on, which the upload and
// time-lapse size limits count on.
struct EncoderTuning {
    std::string preset = "veryfast";
    std::string tune = "psnr";  // empty: none
    int threads = 1;            // x264 threads; 0 lets x264 choose
    double rate_tolerance = 0.02;
    // More x264 options ("name=value:name=value"), set after the ones
    // x264_options chooses, so they override them: for trying others.
    std::string extra_options;
};

// The x264 options (libavcodec's "x264-params") that the clip encoder sets
// beside preset and tune, such as "ratetol=0.02:subme=7:trellis=2"; empty
// when the tuning is unusable.
std::string x264_options(const EncoderTuning& tuning);

class ClipEncoder {
public:
    // Deletes any file at path, then starts an MP4 clip there for frames of
    // width x height pixels (both even, at least 2) at bit_rate bits per
    // second. Fails with kClipNotCreated; nothing stays allocated. A
    // crash-safe clip holds an exclusive lock (flock) on its file while it
    // is written, which tells a recovery that the file is still in use.
    static Result<ClipEncoder> open(const std::filesystem::path& path, int width, int height, std::int64_t bit_rate,
                                    const EncoderTuning& tuning = {}, ClipLayout layout = ClipLayout::Ordinary);

    ClipEncoder(ClipEncoder&&) noexcept;
    ClipEncoder& operator=(ClipEncoder&&) noexcept;
    // An encoder dropped without finalize closes its file unfinished.
    ~ClipEncoder();

    // Encodes one NV12 frame (nv12_frame_bytes of the clip size) as frame
    // number index. Indexes must grow from call to call (0, 1, 2, ...; a
    // gap makes the previous frame last longer). Fails with kFrameNotWritten,
    // or kClipDiskFull when a crash-safe clip found no room.
    Result<void> write_nv12(std::span<const std::uint8_t> frame, std::int64_t index);

    // Converts a BGRA image of exactly the clip size with bgra_to_nv12 and
    // writes it as frame number index, as write_nv12 does.
    Result<void> write_bgra(const BgraView& image, std::int64_t index);

    // Drains the encoder and writes the index; the clip is then complete.
    // Fails with kClipNotCompleted (also when no frame was written), or
    // kClipDiskFull. The encoder is released either way; later calls fail.
    // A crash-safe clip that holds no frame is removed, since nothing in it
    // plays. A crash-safe clip is checked against what was written (failing
    // with kClipChanged), and when there is no room for its finished form it
    // stays in fragments, which play as they lie.
    Result<void> finalize();

    // Of a finalized crash-safe clip: the SHA-256 and size of the file as
    // this encoder and the finish wrote it, taken from the bytes written
    // rather than read back by name, so that the seal covers what the
    // program wrote.
    std::optional<WrittenDigest> written() const;

    int width() const;
    int height() const;
    std::int64_t frames_written() const;
    // Of a crash-safe clip: the frames whose fragments have reached the
    // system, and the file size they end at.
    std::int64_t frames_stored() const;
    std::uint64_t stored_bytes() const;

private:
    struct State;
    explicit ClipEncoder(std::unique_ptr<State> state);
    Result<void> finalize_fragments();
    std::unique_ptr<State> state_;
    std::optional<WrittenDigest> written_;
};

}  // namespace brivon::media
