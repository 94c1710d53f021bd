#pragma once
// The note beside an artwork's time-lapse: which clips it was built from,
// its length and its size, so that a later request can tell whether the
// file is still current.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brivon::lapse {

struct LapseNote {
    std::string takes;  // the clip file names, ascending, joined with "\n"
    std::uint64_t seconds = 0;
    std::uint64_t bytes = 0;

    friend bool operator==(const LapseNote&, const LapseNote&) = default;
};

// The largest note that is read: room for the names of some 200,000 clips.
inline constexpr std::size_t kMaxLapseNoteBytes = 4 * 1024 * 1024;

// {"takes":"...","seconds":N,"bytes":N}
std::string serialize_lapse_note(const LapseNote& note);

// All three keys required, in any order; other keys ignored. Nothing when
// a key is missing or of the wrong type, or the text is not JSON.
std::optional<LapseNote> parse_lapse_note(std::string_view text);

}  // namespace brivon::lapse
