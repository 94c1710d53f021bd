#pragma once
// The arguments of start_recording as the panel sends them, for a test
// window and an artwork.

#include <cstdint>
#include <string>

#include "core/json.hpp"

namespace brivon::testing {

inline constexpr const char* kTestArtworkId = "0a1b2c3d-0000-4000-8000-00000000abcd";

inline Json start_recording_args(std::uint32_t window, const std::string& artwork_id = kTestArtworkId) {
    Json args = Json::object();
    args["artworkId"] = artwork_id;
    args["windowId"] = window;
    args["microphone"] = false;
    args["systemAudio"] = false;
    args["showsCursor"] = false;
    args["quality"] = "normal";
    args["title"] = "Study";
    args["source"] = "Test window";
    args["shot"] = nullptr;
    args["take"] = 1;
    args["startedAt"] = 1700000000000;
    return args;
}

}  // namespace brivon::testing
