#include "media/frame_pipe.hpp"

namespace brivon::media {

bool FramePipe::push(PipeItem item) {
    std::unique_lock lock(mutex_);
    const bool is_frame = item.kind == PipeItem::Kind::kFrame;
    changed_.wait(lock, [&] { return cancelled_ || !is_frame || frames_queued_ < frames_ahead_; });
    if (cancelled_) return false;
    if (is_frame) ++frames_queued_;
    items_.push_back(std::move(item));
    changed_.notify_all();
    return true;
}

PipeItem FramePipe::pop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !items_.empty(); });
    PipeItem item = std::move(items_.front());
    items_.pop_front();
    if (item.kind == PipeItem::Kind::kFrame) --frames_queued_;
    changed_.notify_all();
    return item;
}

void FramePipe::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    changed_.notify_all();
}

std::vector<std::uint8_t> FramePipe::spare() {
    std::lock_guard lock(mutex_);
    if (spares_.empty()) return {};
    std::vector<std::uint8_t> out = std::move(spares_.back());
    spares_.pop_back();
    return out;
}

void FramePipe::give_back(std::vector<std::uint8_t> buffer) {
    std::lock_guard lock(mutex_);
    spares_.push_back(std::move(buffer));
}

}  // namespace brivon::media
