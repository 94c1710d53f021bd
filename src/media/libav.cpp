#include "media/libav.hpp"

#include <limits>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace brivon::media::libav {

void quiet_logging() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

void bound_allocations() {
    static std::once_flag once;
    std::call_once(once, [] { av_max_alloc(kMaxLibavBlockBytes); });
}

std::int64_t seek_answer(std::uint64_t position, std::uint64_t size, std::int64_t offset, int whence) {
    const auto total = static_cast<std::int64_t>(size);
    std::int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return total;
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = static_cast<std::int64_t>(position);
            break;
        case SEEK_END:
            base = total;
            break;
        default:
            return AVERROR(EINVAL);
    }
    if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0) {
        return AVERROR(EINVAL);
    }
    return base + offset;
}

bool asks_size(int whence) { return (whence & ~AVSEEK_FORCE) == AVSEEK_SIZE; }

IoContextPtr reading_context(void* opaque, int buffer_bytes, int (*read)(void*, std::uint8_t*, int),
                             std::int64_t (*seek)(void*, std::int64_t, int)) {
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(static_cast<std::size_t>(buffer_bytes)));
    if (buffer == nullptr) return nullptr;
    IoContextPtr io(avio_alloc_context(buffer, buffer_bytes, 0, opaque, read, nullptr, seek));
    if (!io) av_free(buffer);
    return io;
}

}  // namespace brivon::media::libav
