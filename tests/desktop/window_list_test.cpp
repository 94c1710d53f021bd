// The window list against a real X server with a real window manager and
// real X clients.

// gtest first: Xlib defines macros such as None that clash with its names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "capture/window_list.hpp"
#include "core/base64.hpp"
#include "core/json.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_windows.hpp"
#include "support/x_server.hpp"

namespace brivon {
namespace {

using testing::Child;
using testing::Env;

const std::string kBin = BRIVON_BINARY_DIR;
const std::string kBrivon = kBin + "/src/brivon";
const std::string kBrivonCtl = kBin + "/src/brivonctl";

using testing::open_client;
using testing::TestWindow;

TestWindow open_window(const std::vector<std::string>& options, const Env& env = {}) {
    return testing::open_test_window(options, env);
}

const capture::WindowRecord* find(const std::vector<capture::WindowRecord>& records, std::uint32_t id) {
    for (const auto& record : records) {
        if (record.id == id) return &record;
    }
    return nullptr;
}

struct Jpeg {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

std::optional<Jpeg> decode_thumbnail(const std::string& url) {
    const std::string prefix = "data:image/jpeg;base64,";
    if (url.rfind(prefix, 0) != 0) return std::nullopt;
    const auto bytes = base64_decode(std::string_view(url).substr(prefix.size()));
    if (!bytes) return std::nullopt;
    tjhandle decoder = tjInitDecompress();
    Jpeg out;
    int subsampling = 0;
    int colorspace = 0;
    bool ok = tjDecompressHeader3(decoder, bytes->data(), bytes->size(), &out.width, &out.height, &subsampling,
                                  &colorspace) == 0;
    if (ok) {
        out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
        ok = tjDecompress2(decoder, bytes->data(), bytes->size(), out.rgb.data(), out.width, 0, out.height, TJPF_RGB,
                           0) == 0;
    }
    tjDestroy(decoder);
    if (!ok) return std::nullopt;
    return out;
}

class WindowListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::shared_x_server(); }
};

TEST_F(WindowListTest, FiltersAsAPersonWouldChoose) {
    struct Case {
        std::vector<std::string> options;
        bool listed;
    };
    const Case cases[] = {
        {{"--undecorated", "--size", "200x160"}, true},
        {{"--undecorated", "--size", "199x160"}, false},
        {{"--undecorated", "--size", "200x159"}, false},
        {{"--iconic"}, false},
        {{"--desktop", "1"}, false},
        {{"--type", "UTILITY"}, false},
        {{"--type", "DESKTOP"}, false},
        {{"--type", "DOCK"}, false},
        {{"--skip-taskbar"}, false},
        {{"--type", "DIALOG"}, true},
        {{"--no-pid"}, true},
    };
    std::vector<TestWindow> windows;
    for (const Case& c : cases) windows.push_back(open_window(c.options));

    const auto records = capture::enumerate_windows();
    ASSERT_TRUE(records) << records.error().text;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::string options;
        for (const auto& o : cases[i].options) options += o + " ";
        EXPECT_EQ(find(*records, windows[i].id) != nullptr, cases[i].listed) << options;
    }
    const auto* exact = find(*records, windows[0].id);
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(exact->width, 200);
    EXPECT_EQ(exact->height, 160);
    EXPECT_EQ(exact->app, "brivon-test-window");
    EXPECT_EQ(exact->title, "Brivon test window");
}

TEST_F(WindowListTest, OuterSizeIncludesTheFrameAndEmptyTitleIsKept) {
    auto framed = open_window({"--size", "400x300", "--no-title"});
    const auto records = capture::enumerate_windows();
    ASSERT_TRUE(records);
    const auto* record = find(*records, framed.id);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->title, "");
    EXPECT_GT(record->width, 400) << "openbox draws a frame around decorated windows";
    EXPECT_GT(record->height, 300);
}

TEST_F(WindowListTest, OwnWindowsAreNeverListed) {
    // Two windows of this process: one names its process, one leaves the
    // server to tell.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    std::vector<Window> own;
    for (bool with_pid : {true, false}) {
        Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 500, 400, 0, 0, 0xFFFFFF);
        if (with_pid) {
            long pid = getpid();
            XChangeProperty(display, w, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&pid), 1);
        }
        XMapWindow(display, w);
        own.push_back(w);
    }
    XSync(display, False);
    auto other = open_window({});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto records = capture::enumerate_windows();
    XCloseDisplay(display);
    ASSERT_TRUE(records);
    EXPECT_NE(find(*records, other.id), nullptr);
    for (const Window w : own) EXPECT_EQ(find(*records, static_cast<std::uint32_t>(w)), nullptr);
}

// Thumbnails are scaled to at most 640 pixels on the longer side, in one
// step or two (see scaling_steps), and keep the window's own colours: the
// middle of each of the first two stripes, which become 64 pixels wide.
TEST_F(WindowListTest, ThumbnailShowsTheContentOrIsNullWhenBlack) {
    auto black = open_window({"--color", "000000"});
    auto nearly_black = open_window({"--color", "070707"});
    struct Case {
        std::string size;
        std::string stripe;
        int width;
        int height;
    };
    const Case cases[] = {
        {"1600x1000", "160", 640, 400},  // halved, then by 1.25
        {"1280x800", "128", 640, 400},   // halved exactly
        {"3000x600", "300", 640, 128},   // to twice the thumbnail, then halved
        {"320x240", "32", 320, 240},     // within the limit: kept
    };
    std::vector<TestWindow> striped;
    for (const Case& c : cases)
        striped.push_back(open_window({"--undecorated", "--size", c.size, "--stripe", c.stripe}));
    auto small = open_window({"--color", "30C050"});
    const auto records = capture::enumerate_windows();
    ASSERT_TRUE(records);
    ASSERT_NE(find(*records, black.id), nullptr);
    EXPECT_FALSE(find(*records, black.id)->thumbnail.has_value());
    EXPECT_FALSE(find(*records, nearly_black.id)->thumbnail.has_value());

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const auto* record = find(*records, striped[i].id);
        ASSERT_NE(record, nullptr) << c.size;
        ASSERT_TRUE(record->thumbnail) << c.size;
        const auto jpeg = decode_thumbnail(*record->thumbnail);
        ASSERT_TRUE(jpeg) << c.size;
        EXPECT_EQ(jpeg->width, c.width) << c.size;
        EXPECT_EQ(jpeg->height, c.height) << c.size;
        const int stripe = c.width == 320 ? 32 : 64;
        const auto pixel = [&](int x, int y) {
            return &jpeg->rgb[(static_cast<std::size_t>(y) * jpeg->width + x) * 3];
        };
        for (const auto& [x, red, green, blue] :
             {std::tuple{stripe / 2, 0x20, 0x60, 0xD0}, std::tuple{stripe * 3 / 2, 0xE0, 0x40, 0x20}}) {
            const std::uint8_t* p = pixel(x, jpeg->height / 2);
            EXPECT_NEAR(p[0], red, 12) << c.size << " at " << x;
            EXPECT_NEAR(p[1], green, 12) << c.size << " at " << x;
            EXPECT_NEAR(p[2], blue, 12) << c.size << " at " << x;
        }
    }

    const auto* green = find(*records, small.id);
    ASSERT_NE(green, nullptr);
    ASSERT_TRUE(green->thumbnail);
    const auto small_jpeg = decode_thumbnail(*green->thumbnail);
    ASSERT_TRUE(small_jpeg);
    EXPECT_EQ(small_jpeg->width, 320) << "windows within the limit keep their size";
    EXPECT_NEAR(small_jpeg->rgb[1], 0xC0, 8);
}

TEST_F(WindowListTest, CoveredWindowShowsItsOwnContent) {
    auto below = open_window({"--undecorated", "--size", "600x400", "--pos", "100,100", "--color", "D02020"});
    auto above = open_window({"--undecorated", "--size", "600x400", "--pos", "150,150", "--color", "20D020"});
    const auto records = capture::enumerate_windows();
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ((*records)[0].id, above.id);
    for (const auto& [id, red, green] : {std::tuple{below.id, 0xD0, 0x20}, std::tuple{above.id, 0x20, 0xD0}}) {
        const auto* record = find(*records, id);
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(record->thumbnail);
        const auto jpeg = decode_thumbnail(*record->thumbnail);
        ASSERT_TRUE(jpeg);
        // The corner that the upper window covers, and the middle.
        for (const auto& [x, y] : {std::pair{590, 390}, std::pair{300, 200}}) {
            const std::uint8_t* p = &jpeg->rgb[(static_cast<std::size_t>(y) * jpeg->width + x) * 3];
            EXPECT_NEAR(p[0], red, 12) << "window " << id << " at " << x << "," << y;
            EXPECT_NEAR(p[1], green, 12) << "window " << id << " at " << x << "," << y;
        }
    }
}

// A covered window's thumbnail is its own content, also for an application
// that takes a while to draw what comes into view: never the black of an
// unpainted area, never the window above it. Listed alone and through a
// cache that keeps the windows off screen from one listing to the next.
TEST_F(WindowListTest, CoveredSlowPainterShowsItsOwnContent) {
    struct Case {
        int paint_delay_ms;
        bool cached;
    };
    const Case cases[] = {{0, false}, {150, false}, {150, true}};
    for (const Case& c : cases) {
        auto below = open_window({"--undecorated", "--size", "600x400", "--pos", "100,100", "--color", "D02020",
                                  "--paint-delay", std::to_string(c.paint_delay_ms)});
        auto above = open_window({"--undecorated", "--size", "500x300", "--pos", "400,300", "--color", "20D020"});
        const std::string label =
            "delay " + std::to_string(c.paint_delay_ms) + (c.cached ? " ms, cached" : " ms, alone");
        capture::ThumbnailCache cache;
        for (int listing = 0; listing < (c.cached ? 2 : 1); ++listing) {
            const auto records = capture::enumerate_windows(c.cached ? &cache : nullptr);
            ASSERT_TRUE(records) << label;
            for (const auto& [id, red, green] : {std::tuple{below.id, 0xD0, 0x20}, std::tuple{above.id, 0x20, 0xD0}}) {
                const auto* record = find(*records, id);
                ASSERT_NE(record, nullptr) << label;
                ASSERT_TRUE(record->thumbnail) << label << ", listing " << listing << ", window " << id;
                const auto jpeg = decode_thumbnail(*record->thumbnail);
                ASSERT_TRUE(jpeg);
                // Corners and middle; the lower window's bottom right lies
                // under the upper one.
                for (const auto& [fx, fy] : {std::pair{0.05, 0.05}, std::pair{0.5, 0.5}, std::pair{0.95, 0.95}}) {
                    const int x = static_cast<int>(fx * jpeg->width);
                    const int y = static_cast<int>(fy * jpeg->height);
                    const std::uint8_t* p = &jpeg->rgb[(static_cast<std::size_t>(y) * jpeg->width + x) * 3];
                    EXPECT_NEAR(p[0], red, 12)
                        << label << ", listing " << listing << ", window " << id << " at " << x << "," << y;
                    EXPECT_NEAR(p[1], green, 12)
                        << label << ", listing " << listing << ", window " << id << " at " << x << "," << y;
                }
            }
        }
    }
}

// More covered windows than a listing takes off screen at once (64 MiB of
// window content, eight of these): each thumbnail is still its own window's
// colour, listed alone and through a cache, which keeps every one of them
// for the next listing.
TEST_F(WindowListTest, MoreCoveredWindowsThanOneBatchEachShowTheirOwnColour) {
    const std::uint32_t colours[] = {0xD02020, 0x20D020, 0x2020D0, 0xD0D020, 0x20D0D0,
                                     0xD020D0, 0x808080, 0xF0A040, 0x40A0F0, 0xA0F040};
    std::vector<TestWindow> windows;
    for (const std::uint32_t colour : colours) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%06X", colour);
        windows.push_back(open_window({"--undecorated", "--size", "1920x1080", "--pos", "0,0", "--color", hex}));
    }
    for (const bool cached : {false, true}) {
        capture::ThumbnailCache cache;
        for (int listing = 0; listing < (cached ? 2 : 1); ++listing) {
            const auto records = capture::enumerate_windows(cached ? &cache : nullptr);
            ASSERT_TRUE(records);
            for (std::size_t i = 0; i < std::size(colours); ++i) {
                const std::string label = std::string(cached ? "cached" : "alone") + ", listing " +
                                          std::to_string(listing) + ", window " + std::to_string(i);
                const auto* record = find(*records, windows[i].id);
                ASSERT_NE(record, nullptr) << label;
                ASSERT_TRUE(record->thumbnail) << label;
                const auto jpeg = decode_thumbnail(*record->thumbnail);
                ASSERT_TRUE(jpeg) << label;
                EXPECT_EQ(jpeg->width, 640) << label;
                EXPECT_EQ(jpeg->height, 360) << label;
                const std::uint8_t* p = &jpeg->rgb[(static_cast<std::size_t>(180) * jpeg->width + 320) * 3];
                EXPECT_NEAR(p[0], (colours[i] >> 16) & 0xFF, 12) << label;
                EXPECT_NEAR(p[1], (colours[i] >> 8) & 0xFF, 12) << label;
                EXPECT_NEAR(p[2], colours[i] & 0xFF, 12) << label;
            }
        }
        if (cached) {
            EXPECT_EQ(cache.thumbnails_read(), std::size(colours)) << "the second listing read none again";
        }
    }
}

TEST_F(WindowListTest, ThumbnailsAreKeptUntilTheirWindowDrawsOrChangesSize) {
    auto still =
        open_window({"--undecorated", "--resizable", "--size", "400x300", "--pos", "0,0", "--color", "20C040"});
    auto blinking = open_window(
        {"--undecorated", "--size", "400x300", "--pos", "500,0", "--colors", "D02020,2020D0", "--period", "700"});
    auto covered = open_window({"--undecorated", "--size", "400x300", "--pos", "0,400", "--color", "C0C020"});
    auto cover = open_window({"--undecorated", "--size", "500x400", "--pos", "0,350", "--color", "808080"});
    const auto centre = [](const capture::WindowRecord* record) {
        const auto jpeg = record && record->thumbnail ? decode_thumbnail(*record->thumbnail) : std::nullopt;
        if (!jpeg) return std::array<int, 3>{-1, -1, -1};
        const std::uint8_t* p =
            &jpeg->rgb[(static_cast<std::size_t>(jpeg->height / 2) * jpeg->width + jpeg->width / 2) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };

    const auto until = [](const std::function<bool()>& condition, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    };

    capture::ThumbnailCache cache;
    const auto first = capture::enumerate_windows(&cache);
    ASSERT_TRUE(first);
    ASSERT_EQ(cache.thumbnails_read(), 4u);
    // The covered window still shows its own colour.
    EXPECT_NEAR(centre(find(*first, covered.id))[2], 0x20, 16);

    // Nothing drew: only the blinking window may have been read again.
    const auto second = capture::enumerate_windows(&cache);
    ASSERT_TRUE(second);
    EXPECT_LE(cache.thumbnails_read(), 5u);
    for (const auto id : {still.id, covered.id, cover.id}) {
        ASSERT_NE(find(*second, id), nullptr);
        EXPECT_EQ(find(*second, id)->thumbnail, find(*first, id)->thumbnail) << "window " << id;
    }

    // The blinking window's next colour shows; the still one is kept.
    const auto before = centre(find(*first, blinking.id));
    std::optional<std::vector<capture::WindowRecord>> later;
    ASSERT_TRUE(until(
        [&] {
            auto listed = capture::enumerate_windows(&cache);
            if (!listed) return false;
            later = std::move(*listed);
            return centre(find(*later, blinking.id)) != before;
        },
        std::chrono::seconds(5)));
    EXPECT_EQ(find(*later, still.id)->thumbnail, find(*first, still.id)->thumbnail);

    // A new size is a new thumbnail.
    testing::run({"/usr/bin/xdotool", "windowsize", "--sync", std::to_string(still.id), "300", "200"});
    std::string seen;
    ASSERT_TRUE(until(
        [&] {
            const auto listed = capture::enumerate_windows(&cache);
            const auto* record = listed ? find(*listed, still.id) : nullptr;
            const auto jpeg = record && record->thumbnail ? decode_thumbnail(*record->thumbnail) : std::nullopt;
            if (record) seen = std::to_string(record->width) + "x" + std::to_string(record->height);
            if (jpeg) seen += " thumbnail " + std::to_string(jpeg->width) + "x" + std::to_string(jpeg->height);
            return jpeg && jpeg->width == 300 && jpeg->height == 200;
        },
        std::chrono::seconds(15)))
        << seen;
}

TEST_F(WindowListTest, ApplicationNameFromDesktopEntryElseExecutable) {
    testing::TempDir data;
    testing::write_file(data.path() / "applications" / "brivon-paint.desktop",
                        "[Desktop Entry]\nType=Application\nName=Test Paint\nExec=/bin/false\n"
                        "StartupWMClass=BrivonPaint\n");
    auto paint = open_window({"--class", "paint.BrivonPaint"});
    auto plain = open_window({"--class", "plain.Plain"});
    auto logo = open_client({"/usr/bin/xlogo", "-geometry", "300x220"}, "xlogo");
    auto term = open_client({"/usr/bin/xterm", "-name", "brivonterm"}, "brivonterm");

    const Env env{{"XDG_DATA_DIRS", data.path().string()}, {"XDG_DATA_HOME", (data.path() / "home").string()}};
    const auto result = testing::run({kBrivonCtl},
                                     R"({"id":1,"cmd":"list_windows","args":{}})"
                                     "\n",
                                     env);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const Json answer = Json::parse(result.out);
    ASSERT_TRUE(answer.contains("ok")) << result.out;
    std::map<std::uint32_t, std::string> apps;
    for (const auto& record : answer["ok"]) apps[record["id"].get<std::uint32_t>()] = record["app"];
    EXPECT_EQ(apps[paint.id], "Test Paint");
    EXPECT_EQ(apps[plain.id], "brivon-test-window");
    EXPECT_EQ(apps[logo.id], "xlogo");
    EXPECT_EQ(apps[term.id], "xterm");
}

TEST_F(WindowListTest, CommandLineAndCommandPrintTheSameList) {
    auto a = open_window({"--title", "first"});
    auto b = open_window({"--title", "second \xE2\x80\x94 caf\xC3\xA9", "--color", "FFFFFF"});
    const auto cli = testing::run({kBrivon, "--list-windows", "ignored", "--also-ignored"});
    ASSERT_EQ(cli.exit_code, 0) << cli.err;
    ASSERT_FALSE(cli.out.empty());
    EXPECT_EQ(cli.out.back(), '\n');
    EXPECT_EQ(cli.out.find('\n'), cli.out.size() - 1) << "one line";
    EXPECT_EQ(Json::parse(cli.out).dump() + "\n", cli.out) << "compact";

    const auto ctl = testing::run({kBrivonCtl}, R"({"id":7,"cmd":"list_windows","args":{}})"
                                                "\n");
    ASSERT_EQ(ctl.exit_code, 0);
    const std::string expected = R"({"id":7,"ok":)" + cli.out.substr(0, cli.out.size() - 1) + "}\n";
    EXPECT_EQ(ctl.out, expected);

    const Json list = Json::parse(cli.out);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["id"], b.id) << "front to back: the window opened last is on top";
    EXPECT_EQ(list[0]["title"], "second \xE2\x80\x94 caf\xC3\xA9");
    std::vector<std::string> keys;
    for (auto it = list[0].begin(); it != list[0].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "app", "title", "width", "height", "thumbnail"}));
}

TEST_F(WindowListTest, NoWindowGivesAnEmptyArrayOnTheCommandLineAndASentenceToThePage) {
    const auto cli = testing::run({kBrivon, "--list-windows"});
    EXPECT_EQ(cli.exit_code, 0);
    EXPECT_EQ(cli.out, "[]\n");
    const auto ctl = testing::run({kBrivonCtl}, R"({"id":1,"cmd":"list_windows","args":{}})"
                                                "\n");
    EXPECT_EQ(ctl.out, R"({"id":1,"error":"The windows could not be listed.","code":"no-windows"})"
                       "\n");
}

TEST(WindowListWithoutCapture, UnreachableDisplayOrMissingExtensionAsksForPermission) {
    testing::PrivateXServer no_composite(false, {"-extension", "Composite"});
    for (const std::string& display : {std::string(":9999"), no_composite.display()}) {
        const Env env{{"DISPLAY", display}};
        const auto cli = testing::run({kBrivon, "--list-windows"}, "", env);
        EXPECT_EQ(cli.exit_code, 1) << display;
        EXPECT_EQ(cli.out, "");
        EXPECT_EQ(cli.err, "Allow screen recording for Brivon, then try again.\n") << display;
        const auto ctl = testing::run({kBrivonCtl},
                                      R"({"id":1,"cmd":"list_windows","args":{}})"
                                      "\n",
                                      env);
        EXPECT_EQ(ctl.out,
                  R"({"id":1,"error":"Allow screen recording for Brivon, then try again.","code":"screen-access"})"
                  "\n")
            << display;
    }
}

// What the page is told when capture cannot work: the missing extensions by
// name, or the display that could not be opened.
TEST(WindowListWithoutCapture, TheProblemNamesWhatTheDesktopLacks) {
    testing::PrivateXServer no_composite(false, {"-extension", "Composite"});
    testing::PrivateXServer neither(false, {"-extension", "Composite", "-extension", "DAMAGE"});
    testing::PrivateXServer complete(false);
    const std::string ours = getenv("DISPLAY") != nullptr ? getenv("DISPLAY") : "";
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {":9999", "Brivon could not open this desktop's display."},
        {no_composite.display(),
         "This desktop's X server lacks the Composite extension, which recording one window needs."},
        {neither.display(),
         "This desktop's X server lacks the Composite and Damage extensions, which recording one window needs."},
        {complete.display(), std::nullopt},
    };
    for (const auto& [display, problem] : cases) {
        setenv("DISPLAY", display.c_str(), 1);
        EXPECT_EQ(capture::capture_problem(), problem) << display;
    }
    setenv("DISPLAY", ours.c_str(), 1);
}

TEST(WindowListWithoutWindowManager, StaleClientListEntriesAreLeftOut) {
    testing::PrivateXServer bare(false);
    const Env env{{"DISPLAY", bare.display()}};
    auto window = open_window({}, env);
    Display* display = XOpenDisplay(bare.display().c_str());
    ASSERT_NE(display, nullptr);
    // A window manager that died left its list behind, naming windows that
    // are long gone around one that still exists.
    unsigned long list[] = {0x3FFFFF1, window.id, 0x3FFFFF2};
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False),
                    XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(list), 3);
    XSync(display, False);
    const auto result = testing::run({kBrivon, "--list-windows"}, "", env);
    XCloseDisplay(display);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const Json records = Json::parse(result.out);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["id"], window.id);
}

}  // namespace
}  // namespace brivon
