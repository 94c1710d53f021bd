#include "media/libav.hpp"

#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace brivon::media::libav {

void quiet_logging() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace brivon::media::libav
