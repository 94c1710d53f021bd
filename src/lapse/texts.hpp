#pragma once
// The sentences of the time-lapse products.

#include <cstdint>
#include <string_view>

#include "core/result.hpp"

namespace brivon::lapse {

inline constexpr Failure kLapseFailedText{"lapse-failed",
                                          "The time-lapse could not be built. The clips stay on this computer."};
inline constexpr Failure kLapseTooLargeText{
    "lapse-too-large", "The time-lapse came out larger than 80 MB. The clips stay on this computer."};
// The upload copy is made from one recording.
inline constexpr Failure kUploadCopyTooLargeText{
    "upload-copy-too-large", "The time-lapse came out larger than 80 MB. The clip stays on this computer."};
inline constexpr Failure kNoSegmentText{"no-clip", "Record a segment before finishing."};

}  // namespace brivon::lapse
