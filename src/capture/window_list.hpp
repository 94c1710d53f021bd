#pragma once
// The list of windows a person can choose to record.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace brivon::capture {

inline constexpr std::string_view kScreenAccessText = "Allow screen recording for Brivon, then try again.";
inline constexpr std::string_view kWindowsNotListedText = "The windows could not be listed.";

struct WindowRecord {
    std::uint32_t id = 0;
    std::string app;
    std::string title;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::optional<std::string> thumbnail;
};

// Whether window capture can work here: the display opens and offers the
// extensions it needs.
bool capture_supported();

// Every recordable window, front to back; empty when there is none. Fails
// only when capture is not supported.
Result<std::vector<WindowRecord>> enumerate_windows();

// The records as the compact JSON array the page and the command line get.
Json window_list_json(const std::vector<WindowRecord>& records);

// The list_windows command: the array, or a sentence when no window passes.
Result<Json> list_windows();

}  // namespace brivon::capture
