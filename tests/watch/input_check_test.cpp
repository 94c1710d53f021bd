#include "watch/input_check.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace brivon::watch {
namespace {

using platform::InputEvent;
using platform::InputKind;

// count points evenly spread from (x0, y0) to (x1, y1).
std::vector<Point> line(std::size_t count, double x0, double y0, double x1, double y1) {
    std::vector<Point> points;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(count - 1);
        points.push_back({x0 + (x1 - x0) * t, y0 + (y1 - y0) * t});
    }
    return points;
}

TEST(StraightStroke, Table) {
    struct Case {
        const char* what;
        std::vector<Point> points;
        bool straight;
    };
    auto off_by = [](double dy) {
        auto points = line(12, 100, 100, 400, 100);
        points[5].y += dy;
        return points;
    };
    const double d = 300 / std::sqrt(2.0);
    const Case cases[] = {
        {"12 points, 300 px", line(12, 100, 100, 400, 100), true},
        {"12 points, 300 px, diagonal", line(12, 50, 60, 50 + d, 60 + d), true},
        {"12 points, 300 px, backwards and up", line(12, 900, 700, 900 - d, 700 - d), true},
        {"one point 1 px off", off_by(1.0), false},
        {"one point 0.74 px off", off_by(0.74), true},
        {"one point 0.75 px off", off_by(0.75), false},
        {"11 points", line(11, 100, 100, 400, 100), false},
        {"12 points, 150 px", line(12, 100, 100, 250, 100), false},
        {"12 points, 199.9 px", line(12, 100, 100, 299.9, 100), false},
        {"12 points, exactly 200 px", line(12, 100, 100, 300, 100), true},
        {"12 points on one spot", line(12, 100, 100, 100, 100), false},
        {"no points", {}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_straight_stroke(c.points), c.straight) << c.what;
}

TEST(StraightStroke, PointsBeyondTheEndsStillCount) {
    // The check measures distance to the line, not to the segment: a stroke
    // that overshoots and comes back along the line is straight.
    auto points = line(12, 100, 100, 400, 100);
    points[6] = {600, 100};
    EXPECT_TRUE(is_straight_stroke(points));
}

TEST(FarClick, Table) {
    const struct {
        Point from;
        Point to;
        bool far;
    } cases[] = {
        {{0, 0}, {119, 0}, false},       {{0, 0}, {120, 0}, true},
        {{10, 10}, {10, 130}, true},     {{0, 0}, {72, 96}, true},  // 3-4-5: exactly 120
        {{0, 0}, {71.9, 96}, false},                                // just under
        {{500, 500}, {500, 500}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_far_click(c.from, c.to), c.far) << c.to.x << "," << c.to.y;
    }
}

InputEvent move(double x, double y, std::uint64_t ms, bool injected = false, bool pen = false) {
    return {InputKind::PointerMove, injected, pen, x, y, ms * 1'000'000};
}
InputEvent click(double x, double y, bool injected = false, bool pen = false) {
    return {InputKind::ButtonDown, injected, pen, x, y, 0};
}
InputEvent key(bool injected) { return {InputKind::Key, injected, false, 0, 0, 0}; }
InputEvent other(bool injected) { return {InputKind::PointerOther, injected, false, 0, 0, 0}; }

void drag(InputCheck& check, double x0, double y0, double x1, double y1, std::uint64_t start_ms, std::size_t count = 12,
          bool pen = false) {
    const auto points = line(count, x0, y0, x1, y1);
    for (std::size_t i = 0; i < points.size(); ++i) {
        record_input(check, move(points[i].x, points[i].y, start_ms + 10 * i, false, pen), false);
    }
}

TEST(RecordInput, InjectedEventsAreCountedByKind) {
    struct Case {
        const char* what;
        std::vector<InputEvent> events;
        bool utility;
        std::uint32_t pointer;
        std::uint32_t keys;
    };
    const Case cases[] = {
        {"moves, clicks and others all count", {move(1, 1, 0, true), click(1, 1, true), other(true)}, false, 3, 0},
        {"key presses and releases", {key(true), key(true), key(true)}, false, 0, 3},
        {"by hand", {move(1, 1, 0), click(1, 1), other(false), key(false)}, false, 0, 0},
        {"injected while a tablet driver runs", {move(1, 1, 0, true), key(true), other(true)}, true, 0, 0},
        {"injected from a pen", {move(1, 1, 0, true, true), click(1, 1, true, true)}, false, 0, 0},
    };
    for (const Case& c : cases) {
        InputCheck check;
        for (const auto& event : c.events) record_input(check, event, c.utility);
        EXPECT_EQ(check.injected_pointer_events, c.pointer) << c.what;
        EXPECT_EQ(check.injected_key_events, c.keys) << c.what;
    }
}

TEST(RecordInput, StrokesAreClosedByClicksGapsAndTheCap) {
    InputCheck check;
    drag(check, 100, 100, 400, 100, 0);
    EXPECT_EQ(check.straight_strokes, 0u) << "still open";
    record_input(check, click(400, 100), false);
    EXPECT_EQ(check.straight_strokes, 1u) << "a click closes it";

    // Two halves of a straight line with more than 150 ms between them are
    // two strokes of 6 points each: neither is examined.
    drag(check, 100, 300, 250, 300, 1000, 6);
    drag(check, 280, 300, 430, 300, 1000 + 50 + 151, 6);
    close_stroke(check);
    EXPECT_EQ(check.straight_strokes, 1u);

    // Exactly 150 ms apart is still one stroke.
    drag(check, 100, 500, 250, 500, 5000, 6);
    drag(check, 280, 500, 430, 500, 5000 + 50 + 150, 6);
    close_stroke(check);
    EXPECT_EQ(check.straight_strokes, 2u);

    // The 2000th point closes the stroke at once.
    InputCheck capped;
    drag(capped, 0, 0, 1999, 0, 0, kMaxStrokePoints);
    EXPECT_TRUE(capped.stroke_points.empty());
    EXPECT_EQ(capped.straight_strokes, 1u);
}

TEST(RecordInput, FarClicksAreMeasuredFromTheLastPointerPosition) {
    InputCheck check;
    record_input(check, click(100, 100), false);
    EXPECT_EQ(check.far_clicks, 0u) << "no position known yet";
    record_input(check, click(219, 100), false);
    EXPECT_EQ(check.far_clicks, 0u) << "119 px";
    record_input(check, click(339, 100), false);
    EXPECT_EQ(check.far_clicks, 1u) << "120 px from the last click";
    record_input(check, move(339, 500, 0), false);
    record_input(check, click(339, 510), false);
    EXPECT_EQ(check.far_clicks, 1u) << "the move brought the pointer there";
    record_input(check, click(900, 900, false, true), false);
    EXPECT_EQ(check.far_clicks, 1u) << "a pen click is never far";
    record_input(check, click(100, 100), false);
    EXPECT_EQ(check.far_clicks, 2u) << "measured from the pen's position";
    reset_pointer_tracking(check);
    record_input(check, click(800, 800), false);
    EXPECT_EQ(check.far_clicks, 2u) << "after a pause change the position is unknown";
}

TEST(RecordInput, PenStrokesAreNeverExamined) {
    InputCheck check;
    drag(check, 100, 100, 400, 100, 0, 12, /*pen=*/true);
    close_stroke(check);
    EXPECT_EQ(check.straight_strokes, 0u);
    ASSERT_TRUE(check.last_pointer_position);
    EXPECT_EQ(*check.last_pointer_position, (Point{400, 100}));

    // A pen move in the middle of a mouse stroke ends it there.
    InputCheck mixed;
    drag(mixed, 100, 100, 400, 100, 0);
    record_input(mixed, move(400, 100, 200, false, true), false);
    EXPECT_EQ(mixed.straight_strokes, 1u);
}

}  // namespace
}  // namespace brivon::watch
