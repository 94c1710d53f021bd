#pragma once
// The facts file beside each clip: its length and what was noted while it
// was recorded. Written once at stop; read tolerantly.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace brivon::library {

struct TakeFacts {
    std::uint64_t seconds = 0;
    std::optional<std::string> ai_use;  // the aiUse value, when one was noted
    bool timelapse = false;             // the clip is already condensed
    // No stop sealed the clip: it was saved from a recording that did not
    // end with a stop (the program was killed, or the disk filled), or a
    // stop was cut short before its seal. A stop writes it until the seal is
    // written. Its length and AI use are what the stop knew, else the length
    // is estimated from its frames and nothing was noted about AI use.
    bool recovered = false;

    friend bool operator==(const TakeFacts&, const TakeFacts&) = default;
};

// The largest facts file that is read. The program writes under 600 bytes;
// the margin leaves room for keys a later version may add.
inline constexpr std::size_t kMaxTakeFactsBytes = 64 * 1024;

// {"seconds":N,"aiUse":"...","timelapse":B,"recovered":true}, aiUse left out
// when absent, recovered only when true.
std::string serialize_take_facts(const TakeFacts& facts);

// Keys in any order, other keys ignored, a null aiUse is absent, a missing
// timelapse is false, a missing or non-boolean recovered is false (older
// readers ignore it). Nothing when "seconds" is missing, another value has
// the wrong type, or the text is not JSON.
std::optional<TakeFacts> parse_take_facts(std::string_view text);

// The facts of a clip, or nothing when the file is missing or malformed.
std::optional<TakeFacts> read_take_facts(const std::filesystem::path& clip);

// Replaces the clip's facts file. False when it could not be written.
bool write_take_facts(const std::filesystem::path& clip, const TakeFacts& facts);

// Whether an aiUse value may be passed on: 1 to 500 bytes of a-z, 0-9, ',',
// '-', ':' and '_'.
bool is_passable_ai_use(std::string_view value);

// The facts' aiUse when it may be passed on, else nothing.
std::optional<std::string> passable_ai_use(const TakeFacts& facts);

}  // namespace brivon::library
