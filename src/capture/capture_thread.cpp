#include "capture/capture_thread.hpp"

#include <pthread.h>

#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "capture/frame_ops.hpp"
#include "capture/schedule.hpp"
#include "core/clock.hpp"
#include "media/frame_size.hpp"
#include "media/nv12.hpp"
#include "platform/linux/window_capture.hpp"

namespace brivon::capture {

namespace {

using Clock = std::chrono::steady_clock;
// Nothing needs the thread between writes: it sleeps until the next one is
// due, or until the window changes, a flag is set or a preview is asked for.
// While paused it only waits for those.
constexpr auto kPausedSleep = std::chrono::milliseconds(250);

CaptureStartError code_for(x11::CaptureOpenError error) {
    switch (error) {
        case x11::CaptureOpenError::Permission:
            return CaptureStartError::Permission;
        case x11::CaptureOpenError::WindowGone:
            return CaptureStartError::WindowGone;
        case x11::CaptureOpenError::Failed:
            break;
    }
    return CaptureStartError::Failed;
}

// The frames of one capture: the latest window content at the clip's size
// and the NV12 frame made from it, converted only when something changed.
class Frames {
public:
    Frames(int width, int height) : scaled_{width, height, {}}, nv12_(media::nv12_frame_bytes(width, height)) {}

    bool has_latest() const { return latest_.has_value(); }

    // Content of the clip's size is used where it lies, in the reader's
    // buffer, which stays valid until the read after next; other sizes are
    // scaled into a frame of our own.
    void take(const BgraView& content) {
        if (content.width == scaled_.width && content.height == scaled_.height) {
            latest_ = content;
        } else {
            scale_nearest(content, scaled_);
            latest_ = scaled_.view();
        }
        source_width_ = content.width;
        source_height_ = content.height;
        converted_ = false;
    }

    // The NV12 frame to write now; the pointer is drawn into a copy so the
    // window content itself stays clean.
    std::span<const std::uint8_t> nv12(const std::optional<CursorImage>& cursor) {
        if (cursor) {
            with_cursor_.width = latest_->width;
            with_cursor_.height = latest_->height;
            scale_nearest(*latest_, with_cursor_);
            draw_cursor(with_cursor_, *cursor, source_width_, source_height_);
            media::bgra_to_nv12(with_cursor_.view(), nv12_);
            converted_ = false;
        } else if (!converted_) {
            media::bgra_to_nv12(*latest_, nv12_);
            converted_ = true;
        }
        return nv12_;
    }

    std::span<const std::uint8_t> last_nv12() const { return nv12_; }

private:
    std::optional<BgraView> latest_;
    BgraImage scaled_;
    BgraImage with_cursor_;
    std::vector<std::uint8_t> nv12_;
    int source_width_ = 0;
    int source_height_ = 0;
    bool converted_ = false;
};

void answer_start_failure(CaptureStart& start, CaptureStartError code) {
    start.started.set_value(code);
    start.completed.set_value(code);
}

}  // namespace

void run_capture(CaptureStart start) {
    auto opened = x11::WindowCapture::open(start.window);
    if (!opened) {
        answer_start_failure(start, code_for(opened.error()));
        return;
    }
    // The X connection goes before any answer that ends the capture: a
    // process that exits right after it must not race Xlib's teardown.
    std::unique_ptr<x11::WindowCapture> capture = std::move(*opened);
    x11::WindowCapture& window = *capture;
    const int width = window.initial_width();
    const int height = window.initial_height();
    if (width <= 1 || height <= 1) {
        capture.reset();
        answer_start_failure(start, CaptureStartError::Failed);
        return;
    }
    const QualityPreset preset = quality_preset(start.quality);
    const media::FrameSize size = media::fit_size(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                                  preset.longest_side_limit);
    std::unique_ptr<ClipSink> sink = start.open_sink(start.clip_path, size.width, size.height, preset.bit_rate);
    if (!sink) {
        capture.reset();
        answer_start_failure(start, CaptureStartError::Failed);
        return;
    }
    start.started.set_value(std::nullopt);

    Frames frames(size.width, size.height);
    std::uint64_t written = 0;
    double recorded_seconds = 0;
    auto previous_pass = Clock::now();
    auto next_write = previous_pass;
    bool write_failed = false;
    SinkResult failure = SinkResult::Ok;
    std::optional<BgraView> last_content;  // the last read, valid until the next
    std::uint64_t reads = 0;
    std::uint64_t previewed_read = 0;  // the read the newest preview shows
    // When the window was destroyed: the clip ends there, on its last
    // content, and the recording is credited up to that moment.
    std::optional<std::int64_t> gone_at;

    for (;;) {
        const bool paused = start.pause->load();
        const auto now = Clock::now();
        const std::int64_t now_ms = std::max<std::int64_t>(unix_ms_now(), 0);

        // Pixels are read only when they can be seen: for a frame that is due,
        // for a preview that is wanted, or to have a first frame at all, and
        // only when the window changed since the last read. A preview of
        // unchanged content comes from the last read, which stays in place.
        bool preview_wanted = false;
        {
            auto cell = start.preview->lock();
            preview_wanted = cell && preview_due(**cell, now_ms);
        }
        if (window.changed() && window.readable()) {
            bool wanted = !frames.has_latest() || (preview_wanted && previewed_read == reads);
            if (!wanted && !paused && now >= next_write) {
                const double elapsed = std::chrono::duration<double>(now - previous_pass).count();
                wanted = frames_due_now(written, recorded_seconds + elapsed) > 0;
            }
            if (wanted) {
                if (const auto content = window.read()) {
                    frames.take(*content);
                    last_content = content;
                    ++reads;
                }
            }
        }
        if (preview_wanted && last_content && previewed_read != reads) {
            if (offer_preview(start.preview, *last_content, now_ms)) previewed_read = reads;
        }

        if (window.gone()) {
            gone_at = now_ms;
            if (!paused && frames.has_latest()) {
                recorded_seconds += std::chrono::duration<double>(now - previous_pass).count();
            }
            break;
        }

        if (paused) {
            window.wait_for_events(kPausedSleep, start.wake->fd());
            start.wake->drain();
            previous_pass = Clock::now();
            if (start.stop->load()) break;
            continue;
        }

        if (frames.has_latest()) recorded_seconds += std::chrono::duration<double>(now - previous_pass).count();
        if (now < next_write) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_write - now);
            window.wait_for_events(left + std::chrono::milliseconds(1), start.wake->fd());
            start.wake->drain();
        } else {
            next_write = now + preset.poll_period;
            if (!frames.has_latest()) {
                window.wait_for_events(preset.poll_period, start.wake->fd());
                start.wake->drain();
            } else {
                const int due = frames_due_now(written, recorded_seconds);
                if (due > 0) {
                    std::optional<CursorImage> cursor;
                    if (start.show_cursor) cursor = window.cursor();
                    const auto frame = frames.nv12(cursor);
                    for (int i = 0; i < due && !write_failed; ++i) {
                        failure = sink->write_nv12(frame, written);
                        write_failed = failure != SinkResult::Ok;
                        if (!write_failed) ++written;
                    }
                }
            }
        }
        previous_pass = now;
        if (write_failed || start.stop->load()) break;
    }

    // A failed write leaves the clip as written so far: the crash-safe
    // clip keeps its whole frames, which recovery makes into a take.
    if (!write_failed) {
        const std::uint64_t fill = end_fill_count(written, recorded_seconds);
        for (std::uint64_t i = 0; i < fill && failure == SinkResult::Ok; ++i) {
            failure = sink->write_nv12(frames.last_nv12(), written);
            ++written;
        }
        if (failure == SinkResult::Ok) failure = sink->finalize();
        if (failure == SinkResult::Ok && start.written) *start.written = sink->written();
    }
    if (failure == SinkResult::DiskFull && start.on_disk_full) start.on_disk_full();
    if (gone_at && failure == SinkResult::Ok && start.on_window_gone) start.on_window_gone(*gone_at);
    CaptureOutcome outcome;
    if (failure == SinkResult::DiskFull) outcome = CaptureStartError::DiskFull;
    if (failure == SinkResult::Failed) outcome = CaptureStartError::Failed;
    if (failure == SinkResult::Changed) outcome = CaptureStartError::Changed;
    // The encoder and the X connection are released before the answer, so
    // that whoever waits for it may end the process at once.
    sink.reset();
    capture.reset();
    start.completed.set_value(outcome);
}

bool spawn_capture_thread(CaptureStart start) {
    try {
        std::thread([start = std::move(start)]() mutable {
            pthread_setname_np(pthread_self(), "brivon-capture");
            run_capture(std::move(start));
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace brivon::capture
