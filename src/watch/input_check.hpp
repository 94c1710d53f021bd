#pragma once
// The input check: counts signs that a recording's input was not made by
// hand. Injected events, perfectly straight pointer strokes and clicks that
// land far from where the pointer was. Pure rules over the check's state;
// the caller holds the lock.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/input_events.hpp"

namespace brivon::watch {

struct Point {
    double x = 0;
    double y = 0;

    friend bool operator==(const Point&, const Point&) = default;
};

// A stroke holds at most this many points; reaching it closes the stroke.
inline constexpr std::size_t kMaxStrokePoints = 2000;
// A stroke needs this many points and this length to be examined.
inline constexpr std::size_t kMinStraightPoints = 12;
inline constexpr double kMinStraightLength = 200.0;
// Every point of a straight stroke lies closer than this to its chord.
inline constexpr double kStraightTolerance = 0.75;
// A longer gap between two pointer moves starts a new stroke.
inline constexpr std::uint64_t kStrokeGapNs = 150'000'000;
// A click at least this far from the last pointer position is a far click.
inline constexpr double kFarClickDistance = 120.0;

struct InputCheck {
    std::uint32_t injected_pointer_events = 0;
    std::uint32_t injected_key_events = 0;
    std::uint32_t straight_strokes = 0;
    std::uint32_t far_clicks = 0;
    std::vector<Point> stroke_points;
    std::uint64_t last_point_time_ns = 0;
    std::optional<Point> last_pointer_position;
};

// Whether the points form a straight stroke: enough of them, far enough
// apart end to end, and none off the line through the first and the last.
bool is_straight_stroke(std::span<const Point> points);

bool is_far_click(Point from, Point to);

// Ends the stroke in progress: runs the straight-line check on it and
// clears it.
void close_stroke(InputCheck& check);

// At a pause change: the stroke so far is closed and the pointer's position
// is forgotten, so that the first click after it is never a far click.
void reset_pointer_tracking(InputCheck& check);

// Counts one event. Injected events are not counted while an input
// utility (a tablet driver or mouse tool that sends input for the person)
// runs; pen strokes are never examined.
void record_input(InputCheck& check, const platform::InputEvent& event, bool input_utility_present);

}  // namespace brivon::watch
