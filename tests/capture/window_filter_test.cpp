#include "capture/window_filter.hpp"

#include <gtest/gtest.h>

namespace brivon::capture {
namespace {

WindowFacts listed() {
    WindowFacts facts;
    facts.viewable = true;
    facts.has_rect = true;
    facts.width = 200;
    facts.height = 160;
    facts.pid = 42;
    return facts;
}

TEST(WindowFilter, FirstFailingTestDecides) {
    constexpr std::uint32_t own = 7;
    struct Case {
        const char* what;
        void (*change)(WindowFacts&);
        WindowSkip expected;
    };
    const Case cases[] = {
        {"exactly 200 x 160", [](WindowFacts&) {}, WindowSkip::Passes},
        {"not viewable", [](WindowFacts& f) { f.viewable = false; }, WindowSkip::NotVisible},
        {"minimised", [](WindowFacts& f) { f.minimized = true; }, WindowSkip::Minimized},
        {"other desktop", [](WindowFacts& f) { f.other_desktop = true; }, WindowSkip::OtherDesktop},
        {"tool", [](WindowFacts& f) { f.tool = true; }, WindowSkip::Tool},
        {"dock", [](WindowFacts& f) { f.desktop_or_dock = true; }, WindowSkip::DesktopOrDock},
        {"199 wide", [](WindowFacts& f) { f.width = 199; }, WindowSkip::TooSmall},
        {"159 high", [](WindowFacts& f) { f.height = 159; }, WindowSkip::TooSmall},
        {"no rectangle", [](WindowFacts& f) { f.has_rect = false; }, WindowSkip::TooSmall},
        {"no process", [](WindowFacts& f) { f.pid = 0; }, WindowSkip::NoProcess},
        {"our own", [](WindowFacts& f) { f.pid = own; }, WindowSkip::OwnProcess},
        {"minimised and small: the earlier test wins",
         [](WindowFacts& f) {
             f.minimized = true;
             f.width = 10;
         },
         WindowSkip::Minimized},
    };
    for (const Case& c : cases) {
        WindowFacts facts = listed();
        c.change(facts);
        EXPECT_EQ(first_failed_filter(facts, own), c.expected) << c.what;
    }
}

TEST(WindowFilter, NameFromExecutable) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/krita", "krita"},
        {"/home/a/.wine/drive_c/Krita/krita.exe", "krita"},
        {"/opt/Blender/blender.AppImage", "blender"},
        {"/usr/bin/python3.11", "python3.11"},
        {"/usr/bin/.hidden", ".hidden"},
        {"/usr/bin/trailing.", "trailing."},
        {"/usr/bin/ spaced ", "spaced"},
        {"/usr/bin/bad\xFFname", "bad\xEF\xBF\xBDname"},
        {"/", ""},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(name_from_executable(path), name) << path;
}

}  // namespace
}  // namespace brivon::capture
