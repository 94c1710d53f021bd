#pragma once
// The sentences of the time-lapse products.

#include <cstdint>
#include <string_view>

namespace brivon::lapse {

inline constexpr std::string_view kLapseFailedText =
    "The time-lapse could not be built. The full recordings stay on this PC.";
inline constexpr std::string_view kLapseTooLargeText =
    "The time-lapse came out larger than 80 MB. The full recordings stay on this PC.";
// The upload copy is made from one recording.
inline constexpr std::string_view kUploadCopyTooLargeText =
    "The time-lapse came out larger than 80 MB. The full recording stays on this PC.";
inline constexpr std::string_view kNoSegmentText = "Record a segment before finishing.";

}  // namespace brivon::lapse
