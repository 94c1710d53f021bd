#pragma once
// What the desktop program's tests share: a view of the X server (windows by
// role, the tray icon inside the tray host) and a fixture that starts the
// real brivon with its own home folder and drives its page.

// gtest first: Xlib defines macros such as None that clash with its names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.hpp"
#include "support/desktop_app.hpp"
#include "support/dev_server.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/x_server.hpp"

namespace brivon::testing {

using namespace std::chrono_literals;

inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

// ---- What the X server sees ------------------------------------------------

class XView {
public:
    // The display in DISPLAY, or the one named.
    explicit XView(const char* display_name = nullptr) : display_(XOpenDisplay(display_name)) {
        if (display_ == nullptr) throw std::runtime_error("no display");
        // Windows come and go while the tree is walked; a query about one
        // that just went is not an error here (Xlib's default would exit).
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XView() { XCloseDisplay(display_); }

    struct Facts {
        Window id = 0;
        bool viewable = false;
        int width = 0;
        int height = 0;
        std::string title;
        int min_width = 0;
        int min_height = 0;
        bool decorated = true;
    };

    // The application window with this WM_WINDOW_ROLE ("main" or "chooser").
    std::optional<Facts> by_role(const std::string& role) {
        XSync(display_, False);
        const Atom role_atom = XInternAtom(display_, "WM_WINDOW_ROLE", False);
        Window found = 0;
        walk(DefaultRootWindow(display_), [&](Window window) {
            if (found == 0 && text_property(window, role_atom) == role) found = window;
        });
        if (found == 0) return std::nullopt;
        Facts facts;
        facts.id = found;
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, found, &attributes);
        facts.viewable = attributes.map_state == IsViewable;
        facts.width = attributes.width;
        facts.height = attributes.height;
        facts.title = text_property(found, XInternAtom(display_, "_NET_WM_NAME", False));
        XSizeHints hints{};
        long supplied = 0;
        if (XGetWMNormalHints(display_, found, &hints, &supplied) && (hints.flags & PMinSize)) {
            facts.min_width = hints.min_width;
            facts.min_height = hints.min_height;
        }
        facts.decorated = decorations(found);
        return facts;
    }

    // The tray icon: a window of class "brivon" inside a window of the tray
    // host (trayer's panel, class "trayer"), when there is one.
    std::optional<Window> tray_icon() {
        XSync(display_, False);
        std::optional<Window> icon;
        walk(DefaultRootWindow(display_), [&](Window window) {
            if (icon || class_of(window).second != "trayer") return;
            walk(window, [&](Window inner) {
                if (!icon && inner != window &&
                    class_of(inner) == std::make_pair(std::string("brivon"), std::string("brivon"))) {
                    icon = inner;
                }
            });
        });
        return icon;
    }

    bool tray_icon_embedded() { return tray_icon().has_value(); }

    // The tray host's panel: the outermost window of class "trayer".
    std::optional<Window> tray_host() {
        XSync(display_, False);
        std::optional<Window> host;
        walk(DefaultRootWindow(display_), [&](Window window) {
            if (!host && class_of(window).second == "trayer") host = window;
        });
        return host;
    }

    // ICCCM WM_STATE as the window manager set it: 1 normal, 3 minimised
    // (iconic), 0 withdrawn (hidden) or never managed.
    long wm_state(Window window) {
        XSync(display_, False);
        const Atom wm_state = XInternAtom(display_, "WM_STATE", False);
        const auto values = long_property(window, wm_state, wm_state, 2);
        return values.empty() ? 0 : values[0];
    }

    // The middle of the tray icon, in root coordinates.
    std::optional<std::pair<int, int>> tray_icon_centre() {
        const auto icon = tray_icon();
        if (!icon) return std::nullopt;
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, *icon, &attributes);
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, *icon, DefaultRootWindow(display_), attributes.width / 2, attributes.height / 2,
                              &x, &y, &child);
        return std::make_pair(x, y);
    }

    // What a window shows, read back from the X server: 0xRRGGBB per pixel,
    // row by row. Empty when the window is not viewable.
    struct Image {
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> rgb;
    };
    Image image_of(Window window) {
        XSync(display_, False);
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable) return {};
        XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image == nullptr) return {};
        Image out{attributes.width, attributes.height, {}};
        out.rgb.reserve(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
        for (int y = 0; y < out.height; ++y) {
            for (int x = 0; x < out.width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                out.rgb.push_back(channel(pixel, image->red_mask) << 16 | channel(pixel, image->green_mask) << 8 |
                                  channel(pixel, image->blue_mask));
            }
        }
        XDestroyImage(image);
        return out;
    }

    // Asks the window manager to close the window, as its close button does.
    void request_close(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "_NET_CLOSE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = 2;  // a pager or other direct user action
        XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XFlush(display_);
    }

private:
    // One 8-bit colour channel of a TrueColor pixel, by its mask.
    static std::uint32_t channel(unsigned long pixel, unsigned long mask) {
        if (mask == 0) return 0;
        while ((mask & 1UL) == 0) {
            mask >>= 1;
            pixel >>= 1;
        }
        const unsigned long value = pixel & mask;
        return static_cast<std::uint32_t>(mask == 0xff ? value : value * 255 / mask);
    }

    void walk(Window window, const std::function<void(Window)>& visit) {
        visit(window);
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return;
        std::vector<Window> list(children, children + count);
        if (children != nullptr) XFree(children);
        for (Window child : list) walk(child, visit);
    }

    std::string text_property(Window window, Atom property) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        std::string out;
        if (XGetWindowProperty(display_, window, property, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                               &remaining, &data) == Success &&
            data != nullptr && format == 8) {
            out.assign(reinterpret_cast<char*>(data), count);
        }
        if (data != nullptr) XFree(data);
        return out;
    }

    // WM_CLASS: the instance and the class name.
    std::pair<std::string, std::string> class_of(Window window) {
        XClassHint hint{};
        if (!XGetClassHint(display_, window, &hint)) return {};
        std::pair<std::string, std::string> out{hint.res_name != nullptr ? hint.res_name : "",
                                                hint.res_class != nullptr ? hint.res_class : ""};
        if (hint.res_name != nullptr) XFree(hint.res_name);
        if (hint.res_class != nullptr) XFree(hint.res_class);
        return out;
    }

    // _MOTIF_WM_HINTS with the decorations flag set and no decorations
    // means a frameless window.
    bool decorations(Window window) {
        const Atom motif = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
        const auto values = long_property(window, motif, AnyPropertyType, 5);
        if (values.size() >= 3 && (values[0] & 2) != 0) return values[2] != 0;
        return true;
    }

    // A 32-bit property's values (as Xlib hands them, in longs); empty when
    // it is missing or of another type or format.
    std::vector<long> long_property(Window window, Atom property, Atom wanted_type, long length) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        std::vector<long> values;
        if (XGetWindowProperty(display_, window, property, 0, length, False, wanted_type, &type, &format, &count,
                               &remaining, &data) == Success &&
            data != nullptr && format == 32 && (wanted_type == AnyPropertyType || type == wanted_type)) {
            const auto* longs = reinterpret_cast<const long*>(data);
            values.assign(longs, longs + count);
        }
        if (data != nullptr) XFree(data);
        return values;
    }

    Display* display_;
};

// The test client of tests/desktop/clients.
inline const std::string kTestWindow = std::string(BRIVON_BINARY_DIR) + "/tests/desktop/brivon-test-window";

// The stand-in on the ports the page was built for; a test that just ended
// may still hold them for a moment.
inline std::unique_ptr<DevServer> stand_in_on_built_ports() {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        try {
            return std::make_unique<DevServer>(3000, 54321);
        } catch (const std::exception&) {
            if (std::chrono::steady_clock::now() > deadline) throw;
            std::this_thread::sleep_for(250ms);
        }
    }
}

// ---- The test fixture ----------------------------------------------------

class ShellDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::shared_desktop_x_server(); }

    void start(const testing::Env& extra = {}) { app_ = std::make_unique<DesktopApp>(home_.path(), extra); }

    testing::WebDriver& page() { return app_->driver(); }

    ScriptOutcome run(const std::string& body, const Json& args = Json::array()) { return page().run(body, args); }

    // The value of a script that must succeed.
    Json value(const std::string& body, const Json& args = Json::array()) {
        const auto outcome = run(body, args);
        EXPECT_TRUE(outcome.ok) << body << "\n" << outcome;
        return outcome.value;
    }

    // The page's mode, from the data-mode of its root ("" while it loads).
    std::string mode() {
        const auto outcome = run("const a = document.querySelector('.app'); return a ? a.dataset.mode : '';");
        return outcome.ok && outcome.value.is_string() ? outcome.value.get<std::string>() : "";
    }

    // The text of the first element the selector finds, or null.
    Json text_of(const std::string& selector) {
        return value("const e = document.querySelector(args[0]); return e ? e.textContent : null;",
                     Json::array({selector}));
    }

    // A session for the demo account, stored the way the sign-in client
    // keeps it, so the panel starts signed in.
    void sign_in_with_session(const DevServer& server) {
        const auto session = server.call("POST", "/__test/session", {{"email", "demo@brivon.test"}}).json()["data"];
        ASSERT_TRUE(eventually([&] { return mode() != "" && mode() != "boot"; }, 30s)) << mode();
        value(
            "const key = Object.keys(localStorage).find((k) => k.endsWith('-auth-token')) || args[1];"
            "localStorage.setItem(key, JSON.stringify(args[0])); location.reload(); return true;",
            Json::array({session, "sb-127-auth-token"}));
        app_->reconnect();
    }

    // Opens an artwork of the signed-in library by its title.
    void open_artwork(const std::string& title) {
        ASSERT_TRUE(eventually(
            [&] {
                return value(
                           "const row = [...document.querySelectorAll('.row')].find((r) => "
                           "r.textContent.includes(args[0]));"
                           "if (row) row.click(); return !!row;",
                           Json::array({title})) == true;
            },
            30s))
            << mode();
        ASSERT_TRUE(eventually([&] { return text_of(".artwork-title") == title; })) << text_of(".artwork-title");
    }

    // Presses Record on the artwork's page, picks the window of this title
    // in the picker and waits until it records.
    void record_from_picker(const std::string& title) {
        ASSERT_TRUE(page().click(".btn-record"));
        const std::string tile = ".picker-tile[aria-label$=', " + title + "']";
        ASSERT_TRUE(eventually([&] { return text_of(tile).is_string(); }, 30s));
        ASSERT_TRUE(page().click(tile));
        ASSERT_TRUE(page().click(".picker .btn-primary"));
        ASSERT_TRUE(eventually([&] { return mode() == "recording"; }, 30s)) << mode() << " " << text_of(".banner");
    }

    ScriptOutcome invoke(const std::string& command, const Json& args = Json::object()) {
        return run("return await brivonShell.invoke(args[0], args[1]);", Json::array({command, args}));
    }

    // Collects the payloads of an event in window.__seen[event].
    void collect(const std::string& event) {
        value(
            "window.__seen = window.__seen || {}; window.__seen[args[0]] = [];"
            "await brivonShell.listen(args[0], (e) => window.__seen[args[0]].push(e.payload));",
            Json::array({event}));
    }

    Json seen(const std::string& event) {
        return value("return (window.__seen && window.__seen[args[0]]) || [];", Json::array({event}));
    }

    // With BRIVON_SHOTS_DIR set, saves what the panel shows there as
    // <name>.png, for a person to look at; otherwise does nothing.
    void shot(const std::string& name) {
        const char* folder = std::getenv("BRIVON_SHOTS_DIR");
        if (folder == nullptr || *folder == '\0') return;
        EXPECT_TRUE(page().screenshot(std::filesystem::path(folder) / (name + ".png"))) << name;
    }

    void key(const std::string& keys) { testing::run({"/usr/bin/xdotool", "key", "--clearmodifiers", keys}); }

    // Opens the tray menu with a left click and chooses an item by keyboard:
    // "Up" from nothing selected reaches the last item first.
    void choose_from_tray_end(int ups) {
        XView x;
        std::optional<std::pair<int, int>> centre;
        ASSERT_TRUE(eventually([&] {
            centre = x.tray_icon_centre();
            return centre.has_value();
        }));
        testing::run({"/usr/bin/xdotool", "mousemove", std::to_string(centre->first), std::to_string(centre->second),
                      "click", "1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the menu maps and takes the keyboard
        for (int i = 0; i < ups; ++i) testing::run({"/usr/bin/xdotool", "key", "Up"});
        testing::run({"/usr/bin/xdotool", "key", "Return"});
    }

    TempDir home_;
    std::unique_ptr<DesktopApp> app_;
};

}  // namespace brivon::testing
