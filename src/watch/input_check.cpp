#include "watch/input_check.hpp"

#include <cmath>

namespace brivon::watch {

namespace {

void add_one(std::uint32_t& counter) {
    if (counter != UINT32_MAX) ++counter;
}

void pointer_move(InputCheck& check, const platform::InputEvent& event) {
    const Point point{event.x, event.y};
    if (event.pen) {
        close_stroke(check);
        check.last_pointer_position = point;
        return;
    }
    if (!check.stroke_points.empty() && event.time_ns > check.last_point_time_ns &&
        event.time_ns - check.last_point_time_ns > kStrokeGapNs) {
        close_stroke(check);
    }
    check.stroke_points.push_back(point);
    check.last_point_time_ns = event.time_ns;
    check.last_pointer_position = point;
    if (check.stroke_points.size() >= kMaxStrokePoints) close_stroke(check);
}

void button_down(InputCheck& check, const platform::InputEvent& event) {
    close_stroke(check);
    const Point point{event.x, event.y};
    if (!event.pen && check.last_pointer_position && is_far_click(*check.last_pointer_position, point)) {
        add_one(check.far_clicks);
    }
    check.last_pointer_position = point;
}

}  // namespace

bool is_straight_stroke(std::span<const Point> points) {
    if (points.size() < kMinStraightPoints) return false;
    const Point first = points.front();
    const Point last = points.back();
    const double dx = last.x - first.x;
    const double dy = last.y - first.y;
    const double length = std::hypot(dx, dy);
    if (!(length >= kMinStraightLength)) return false;
    double largest = 0;
    for (const Point& p : points) {
        const double distance = std::abs((p.y - first.y) * dx - (p.x - first.x) * dy) / length;
        if (distance > largest) largest = distance;
    }
    return largest < kStraightTolerance;
}

bool is_far_click(Point from, Point to) { return std::hypot(to.x - from.x, to.y - from.y) >= kFarClickDistance; }

void close_stroke(InputCheck& check) {
    std::vector<Point> points;
    points.swap(check.stroke_points);
    if (is_straight_stroke(points)) add_one(check.straight_strokes);
}

void reset_pointer_tracking(InputCheck& check) {
    close_stroke(check);
    check.last_pointer_position.reset();
}

void record_input(InputCheck& check, const platform::InputEvent& event, bool input_utility_present) {
    const bool key = event.kind == platform::InputKind::Key;
    if (event.injected && !event.pen && !input_utility_present) {
        if (key) {
            add_one(check.injected_key_events);
            return;
        }
        add_one(check.injected_pointer_events);
    }
    if (key) return;
    switch (event.kind) {
        case platform::InputKind::PointerMove:
            pointer_move(check, event);
            break;
        case platform::InputKind::ButtonDown:
            button_down(check, event);
            break;
        default:
            break;
    }
}

}  // namespace brivon::watch
