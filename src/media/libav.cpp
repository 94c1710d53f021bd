#include "media/libav.hpp"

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

}  // namespace brivon::media::libav
