#pragma once
// Hands frames from a reading thread to the encoding one, a few at a time,
// so that decoding the next frame overlaps encoding the last. Buffers go
// round: the encoding side gives back what it no longer needs. Internal to
// the time-lapse builder.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace brivon::media {

struct PipeItem {
    enum class Kind {
        kFrame,     // a frame to encode, then report done
        kProgress,  // report done
        kEnd,       // the reading side is finished; ok tells how
    };
    Kind kind = Kind::kProgress;
    std::vector<std::uint8_t> frame;  // NV12
    int width = 0;
    int height = 0;
    std::uint64_t done = 0;
    bool ok = false;
};

class FramePipe {
public:
    explicit FramePipe(std::size_t frames_ahead) : frames_ahead_(frames_ahead) {}

    // Waits while the frames ahead fill the pipe. False once the encoding
    // side has given up: the reading side then stops.
    bool push(PipeItem item);
    // Waits for the next item.
    PipeItem pop();
    // The encoding side gives up; later pushes are refused.
    void cancel();

    // A buffer to fill (a returned one when there is one).
    std::vector<std::uint8_t> spare();
    void give_back(std::vector<std::uint8_t> buffer);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<PipeItem> items_;
    std::vector<std::vector<std::uint8_t>> spares_;
    std::size_t frames_ahead_;
    std::size_t frames_queued_ = 0;
    bool cancelled_ = false;
};

}  // namespace brivon::media
