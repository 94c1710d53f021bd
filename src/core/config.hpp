#pragma once
// The application's identity, compiled in. Nothing here is read from disk.

#include <string_view>

namespace brivon::config {

inline constexpr std::string_view kProductName = "Brivon";
inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kApplicationId = "art.brivon.recorder";

}  // namespace brivon::config
