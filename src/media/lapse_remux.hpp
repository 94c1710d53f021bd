#pragma once
// The remux road of the time-lapse builder: the chosen frames of the clips
// copied as they are, compressed, into the output. Internal to the builder.

#include <filesystem>
#include <string>
#include <vector>

#include "media/lapse_builder.hpp"
#include "media/lapse_output.hpp"

namespace brivon::media {

enum class RemuxEnd { kDone, kTooLarge, kUnavailable };

struct RemuxTry {
    RemuxEnd end = RemuxEnd::kUnavailable;
    std::string reason;  // why the try failed, for the standard-error line
};

// A clip and the times of the key frames to take from it.
struct RemuxSource {
    std::filesystem::path path;
    std::vector<double> times;
};

// One try: the key frames at the given times (within 0.05 s, found among
// the first 16 frames read after seeking there), clip after clip, copied
// into output as frames 0, 1, 2, ... at 15 frames per second. Clips after
// the first must have its frame size and parameter sets (one stream header
// serves them all). A try gathering more than the payload limit, or ending
// with a larger file than the output limit, is kTooLarge. The output is
// deleted unless the try is kDone.
RemuxTry remux_try(const std::vector<RemuxSource>& sources, const std::filesystem::path& output,
                   const LapseReporter& reporter, const LapseLimits& limits);

// Every remux try the builder makes: all targets first, then every second,
// fourth and so on up to every 64th (counted across the clips) while the
// output is too large. True when one succeeded. A failure other than too
// large, or too large with fewer than 3 frames, ends the remux with a line
// on standard error.
bool remux_lapse(const std::vector<RemuxSource>& sources, const std::filesystem::path& output,
                 const LapseReporter& reporter, const LapseLimits& limits);

// The "s" line's number: the shortest text that reads back as the value.
std::string seconds_text(double seconds);

}  // namespace brivon::media
