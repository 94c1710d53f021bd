#pragma once
// Opens the desktop's privacy settings, where screen access is granted.

#include <string_view>

#include "core/result.hpp"

namespace brivon::shell {

inline constexpr Failure kScreenSettingsFailedText{"screen-settings-failed",
                                                   "Screen recording settings could not be opened."};

// Starts the settings program without waiting for it.
Result<void> open_screen_settings();

}  // namespace brivon::shell
