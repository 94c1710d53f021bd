#pragma once
// The live preview of a running capture: produced only while the page keeps
// asking and only of content the window drew since the last one, at most
// one started every 500 ms (the page asks for one just before each of its
// once-a-second beats, so what it shows is at most half a second old), at
// most 640 pixels on its longer side, encoded off the capture thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/image.hpp"
#include "core/poisonable.hpp"

namespace brivon::capture {

struct PreviewCell {
    std::int64_t requested_until_ms = 0;  // previews are wanted up to then
    std::int64_t last_started_ms = 0;     // when the newest preview began
    bool busy = false;                    // a preview is being encoded
    std::optional<std::string> preview;   // "data:image/jpeg;base64,…"
};

using SharedPreviewCell = std::shared_ptr<Poisonable<PreviewCell>>;

inline constexpr std::int64_t kPreviewRequestWindowMs = 1200;
inline constexpr std::int64_t kPreviewMinGapMs = 500;
// The panel shows the preview in a picture at most 420 logical pixels high
// (about 750 wide), mostly less; larger previews cost more to scale,
// encode, carry to the page and decode there, and show nothing more.
inline constexpr int kPreviewMaxSide = 640;

// Whether a new preview should start now.
bool preview_due(const PreviewCell& cell, std::int64_t now_ms);

// Starts a preview of the frame when one is due: claims the cell, downscales
// the frame to kPreviewMaxSide on the calling thread and encodes it on a
// "brivon-preview" thread, which stores the result and frees the cell. True
// when it started.
bool offer_preview(const SharedPreviewCell& cell, const BgraView& frame, std::int64_t now_ms);

// The recording_preview request: previews are wanted for the next 1.2 s;
// the latest one, or nothing yet. Nothing also when the cell is poisoned.
std::optional<std::string> request_preview(Poisonable<PreviewCell>& cell, std::int64_t now_ms);

}  // namespace brivon::capture
