#include "capture/preview.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

#include "capture/still_image.hpp"

namespace brivon::capture {

bool preview_due(const PreviewCell& cell, std::int64_t now_ms) {
    const std::int64_t since = std::max<std::int64_t>(now_ms - cell.last_started_ms, 0);
    return !cell.busy && now_ms < cell.requested_until_ms && since > kPreviewMinGapMs - 1;
}

namespace {

void release(const SharedPreviewCell& cell, std::optional<std::string> preview) {
    auto guard = cell->lock();
    if (!guard) return;
    if (preview) (*guard)->preview = std::move(preview);
    (*guard)->busy = false;
}

}  // namespace

bool offer_preview(const SharedPreviewCell& cell, const BgraView& frame, std::int64_t now_ms) {
    {
        auto guard = cell->lock();
        if (!guard || !preview_due(**guard, now_ms)) return false;
        (*guard)->busy = true;
        (*guard)->last_started_ms = now_ms;
    }
    auto small = std::make_shared<BgraImage>();
    downscale_within(frame, kPreviewMaxSide, *small);
    try {
        std::thread([cell, small] {
            pthread_setname_np(pthread_self(), "brivon-preview");
            release(cell, jpeg_data_url(small->view()));
        }).detach();
    } catch (const std::system_error&) {
        release(cell, std::nullopt);
    }
    return true;
}

std::optional<std::string> request_preview(Poisonable<PreviewCell>& cell, std::int64_t now_ms) {
    auto guard = cell.lock();
    if (!guard) return std::nullopt;
    (*guard)->requested_until_ms = now_ms + kPreviewRequestWindowMs;
    return (*guard)->preview;
}

}  // namespace brivon::capture
