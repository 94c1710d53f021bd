// The panel page in the real program: loaded from the program's own scheme,
// signing in to the stand-in services through the HTTP facility, and the
// person's artworks listed. The page is built against the stand-in's fixed
// ports, so ctest runs this alone among tests that bind them.

#include "shell_fixture.hpp"

#include <filesystem>
#include <regex>

#include "support/clip_check.hpp"
#include "support/dev_server.hpp"
#include "tray_reading.hpp"

namespace brivon {
namespace {

using namespace std::chrono_literals;
using testing::DevServer;
using testing::eventually;
using testing::ShellDesktopTest;
using testing::XView;

using testing::kTestWindow;
using testing::stand_in_on_built_ports;

class PanelDesktopTest : public ShellDesktopTest {
protected:
    // Signs in as the demo account, typing into the focused panel, and
    // waits for the library.
    void sign_in() {
        ASSERT_TRUE(eventually([&] { return mode() == "signed-out"; }, 30s)) << mode();
        XView x;
        ASSERT_TRUE(eventually([&] {
            const auto panel = x.by_role("main");
            return panel && panel->viewable;
        }));
        testing::run({"/usr/bin/xdotool", "windowactivate", "--sync", std::to_string(x.by_role("main")->id)});
        ASSERT_TRUE(page().click("input[aria-label='Email']"));
        type("demo@brivon.test");
        ASSERT_TRUE(eventually([&] { return field("Email") == "demo@brivon.test"; })) << field("Email");
        ASSERT_TRUE(page().click("input[aria-label='Password']"));
        type("brivon-demo");
        ASSERT_TRUE(eventually([&] { return field("Password") == "brivon-demo"; }));
        ASSERT_TRUE(page().click("button[type='submit']"));
        ASSERT_TRUE(eventually([&] { return row_titles().size() == 3; }, 30s)) << row_titles() << " in " << mode();
    }

    Json field(const std::string& label) {
        return value("const f = document.querySelector(`input[aria-label='${args[0]}']`); return f ? f.value : null;",
                     Json::array({label}));
    }

    Json row_titles() {
        return value("return Array.from(document.querySelectorAll('.row-title')).map((e) => e.textContent);");
    }

    void type(const std::string& text) {
        testing::run({"/usr/bin/xdotool", "type", "--delay", "20", "--clearmodifiers", text});
    }

    // Clicks the first element the selector finds whose text is text.
    bool click_text(const std::string& selector, const std::string& text) {
        return eventually([&] {
            return value(
                       "const e = [...document.querySelectorAll(args[0])].find((b) => b.textContent.trim() === "
                       "args[1] && !b.disabled); if (e) e.click(); return !!e;",
                       Json::array({selector, text})) == true;
        });
    }
};

TEST_F(PanelDesktopTest, APersonSignsInAndSeesTheirArtworks) {
    const auto server = stand_in_on_built_ports();
    start();

    // Without a session the panel shows itself with the sign-in form.
    ASSERT_TRUE(eventually([&] { return mode() == "signed-out"; }, 30s)) << mode();
    EXPECT_EQ(value("return [location.href, document.title, document.documentElement.dataset.theme,"
                    " document.documentElement.dataset.os, getComputedStyle(document.body).fontFamily];"),
              Json::array(
                  {"brivon://app/index.html", "Brivon", "dark", "win", "Jost, ui-sans-serif, system-ui, sans-serif"}));
    XView x;
    ASSERT_TRUE(eventually([&] {
        const auto panel = x.by_role("main");
        return panel && panel->viewable;
    })) << "the panel did not show itself for sign-in";
    // The typeface comes from the program itself.
    EXPECT_EQ(value("await document.fonts.load('500 16px Jost'); return document.fonts.check('500 16px Jost');"), true);

    // Typed as a person types, with the keyboard, into the focused panel.
    const auto panel = x.by_role("main");
    ASSERT_TRUE(panel);
    testing::run({"/usr/bin/xdotool", "windowactivate", "--sync", std::to_string(panel->id)});
    // The web view takes the keys in after xdotool returns: each field is
    // complete before the next one is clicked.
    const auto field = [&](const std::string& label) {
        return value("return document.querySelector(`input[aria-label='${args[0]}']`).value;", Json::array({label}));
    };
    ASSERT_TRUE(page().click("input[aria-label='Email']"));
    type("Demo@Brivon.test");
    ASSERT_TRUE(eventually([&] { return field("Email") == "Demo@Brivon.test"; })) << field("Email");
    ASSERT_TRUE(page().click("input[aria-label='Password']"));
    type("brivon-demo");
    ASSERT_TRUE(eventually([&] { return field("Password") == "brivon-demo"; }));
    ASSERT_TRUE(page().click("button[type='submit']"));

    ASSERT_TRUE(eventually([&] { return row_titles().size() == 3; }, 30s)) << row_titles() << " in mode " << mode();
    EXPECT_EQ(mode(), "home");
    auto titles = row_titles().get<std::vector<std::string>>();
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Morning Harbour", "Night Market", "Untitled Sketch"}));
    EXPECT_TRUE(server->saw_request("/api/library"));
    EXPECT_EQ(value("return document.querySelector('.account-name').textContent;"), "Demo Artist");

    // The session outlives the page: a reload goes straight to the library.
    value("location.reload();");
    app_->reconnect();
    ASSERT_TRUE(eventually([&] { return row_titles().size() == 3; }, 30s)) << mode();
}

TEST_F(PanelDesktopTest, ARealWindowIsRecordedFromThePanelAndItsClipIsListed) {
    const auto server = stand_in_on_built_ports();
    testing::Child window({kTestWindow, "--title", "Canvas", "--size", "400x300", "--animate"});
    const auto id_line = window.read_line(15s);
    ASSERT_TRUE(id_line.has_value());
    start();
    sign_in();
    XView x;

    // A new artwork, made through the dialog.
    ASSERT_TRUE(page().click(".sidebar-head button"));
    ASSERT_TRUE(eventually([&] { return field("Title") == ""; }));
    type("Harbour study");
    ASSERT_TRUE(eventually([&] { return field("Title") == "Harbour study"; })) << field("Title");
    ASSERT_TRUE(page().click(".dialog button[type='submit']"));
    ASSERT_TRUE(eventually([&] { return mode() == "takes"; }, 30s)) << mode();
    EXPECT_EQ(text_of(".artwork-title"), "Harbour study");

    // Record: nothing remembered yet, so the picker lists the real windows.
    ASSERT_TRUE(page().click(".btn-record"));
    const std::string tile = ".picker-tile[aria-label$=', Canvas']";
    ASSERT_TRUE(eventually([&] { return text_of(tile).is_string(); }, 30s))
        << value("return [...document.querySelectorAll('.picker-tile')].map((t) => t.getAttribute('aria-label'));");
    ASSERT_TRUE(page().click(tile));
    ASSERT_TRUE(eventually([&] {
        return value("return document.querySelector(args[0]).getAttribute('aria-pressed');", Json::array({tile})) ==
               "true";
    }));
    ASSERT_TRUE(page().click(".picker .btn-primary"));
    ASSERT_TRUE(eventually([&] { return mode() == "recording"; }, 30s)) << mode() << " " << text_of(".banner");
    EXPECT_EQ(text_of(".badge"), "Recording");

    // Minimize on record (on by default) steps the panel aside; the tray
    // brings it back.
    ASSERT_TRUE(eventually([&] { return !x.by_role("main")->viewable; })) << "the panel stayed in front";
    ASSERT_TRUE(invoke("open_window").ok);
    ASSERT_TRUE(eventually([&] { return x.by_role("main")->viewable; }));

    std::this_thread::sleep_for(10s);
    shot("recording");
    ASSERT_TRUE(page().click(".btn-stop"));
    ASSERT_TRUE(eventually([&] { return mode() == "stopped"; }, 60s)) << mode() << " " << text_of(".banner");
    EXPECT_EQ(text_of(".badge"), "Stopped");
    ASSERT_TRUE(page().click("button[aria-label='Keep here']"));
    ASSERT_TRUE(eventually([&] { return mode() == "takes"; })) << mode();
    EXPECT_EQ(text_of(".notice"), "Kept on this computer");

    // The sealed clip is in the list, with a still frame drawn from the file.
    const std::string clip_tile = ".clip[aria-label^='Clip 1, added ']";
    ASSERT_TRUE(eventually([&] { return text_of(clip_tile).is_string(); }, 30s));
    const auto label =
        value("return document.querySelector(args[0]).getAttribute('aria-label');", Json::array({clip_tile}));
    // Ten seconds and the click's delay on a busy machine.
    EXPECT_TRUE(std::regex_match(label.get<std::string>(), std::regex("Clip 1, added just now, raw 0:1[0-4], To sync")))
        << label;
    // How the web view sees the file when no still frame shows.
    const auto probe = [&] {
        return value(
            "const v = document.createElement('video'); v.muted = true; v.preload = 'metadata';"
            "const src = brivonShell.convertFileSrc(args[0]);"
            "const r = await new Promise((done) => { v.onloadedmetadata = () => done(['ok', v.duration]);"
            " v.onerror = () => done(['error', v.error && v.error.code, v.error && v.error.message]);"
            " setTimeout(() => done(['timeout', v.readyState, v.networkState]), 10000); v.src = src; });"
            "const head = await fetch(src, {headers: {Range: 'bytes=0-3'}}).then((a) => [a.status, "
            "a.headers.get('content-type')], (e) => String(e));"
            "return [src, r, head];",
            Json::array({invoke("list_takes").value[0]["path"]}));
    };
    ASSERT_TRUE(eventually(
        [&] {
            return value(
                       "const v = document.querySelector(args[0] + ' video.clip-still');"
                       "return !!v && v.videoWidth > 0 && v.readyState >= 2 && v.currentTime > 0;",
                       Json::array({clip_tile})) == true;
        },
        30s))
        << probe();

    const auto takes = invoke("list_takes");
    ASSERT_TRUE(takes.ok) << takes;
    ASSERT_EQ(takes.value.size(), 1u) << takes.value;
    const std::filesystem::path clip = takes.value[0]["path"].get<std::string>();
    EXPECT_TRUE(takes.value[0]["sealed"].get<bool>());
    EXPECT_EQ(takes.value[0]["integrity"], "ok");
    const auto probed = testing::ffprobe_clip(clip);
    ASSERT_TRUE(probed.has_value()) << clip;
    EXPECT_EQ(probed->codec, "h264");
    EXPECT_GT(probed->frames, 0);

    // The clip plays in its card.
    ASSERT_TRUE(page().click("button[aria-label='Clip 1 options']"));
    ASSERT_TRUE(click_text(".clip-card-menu button", "Play"));
    const auto can_play = [&](const std::string& selector) {
        return eventually(
            [&] {
                return value("const v = document.querySelector(args[0]); return !!v && v.readyState >= 3;",
                             Json::array({selector})) == true;
            },
            30s);
    };
    ASSERT_TRUE(can_play(".clip-player")) << value(
        "const v = document.querySelector('.clip-player'); return v && [v.readyState, v.networkState, v.error && "
        "v.error.code];");
    shot("clip-playing");
    key("Escape");

    // The artwork's time-lapse exported where the person chooses, through the
    // desktop's save dialog.
    testing::TempDir exports;
    const auto chosen = exports.path() / "harbour.mp4";
    ASSERT_TRUE(page().click("button[aria-label='More']"));
    ASSERT_TRUE(click_text(".menu button", "Export time-lapse…"));
    ASSERT_TRUE(click_text(".export-length", "15 s"));
    shot("export-dialog");
    ASSERT_TRUE(click_text(".dialog button", "Export…"));
    const auto dialog = testing::run({"/usr/bin/xdotool", "search", "--sync", "--name", "^Export time-lapse$"});
    ASSERT_EQ(dialog.exit_code, 0);
    const std::string dialog_id = dialog.out.substr(0, dialog.out.find('\n'));
    testing::run({"/usr/bin/xdotool", "windowactivate", "--sync", dialog_id});
    std::this_thread::sleep_for(500ms);
    key("ctrl+a");
    type(chosen.string());
    key("Return");
    ASSERT_TRUE(eventually([&] { return text_of(".notice") == "Time-lapse saved as harbour.mp4."; }, 120s))
        << text_of(".notice") << " " << text_of(".export-error");
    const auto exported = testing::ffprobe_clip(chosen);
    ASSERT_TRUE(exported.has_value()) << chosen;
    EXPECT_EQ(exported->frames, 225);
    EXPECT_NEAR(exported->duration_seconds, 15.0, 1.0 / 15);
    EXPECT_EQ(testing::run({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=profile", "-of", "csv=p=0", chosen.string()})
                  .out,
              "High\n");

    // The time-lapse the export built now plays on the artwork's page.
    ASSERT_TRUE(eventually([&] { return text_of(".view-play").is_string(); }, 30s));
    // A time-lapse under a second long says so, not "0:00".
    EXPECT_EQ(text_of(".view-play-len"), "0:01");
    shot("timelapse-ready");
    ASSERT_TRUE(page().click(".view-play"));
    ASSERT_TRUE(can_play(".view-video"));
    shot("timelapse-playing");
}

// The program of the recorded window closes it mid-recording: the take
// stops at that moment with the sentence that says so, is credited only the
// time the window existed, and is sealed.
TEST_F(PanelDesktopTest, AWindowClosedDuringItsRecordingStopsTheTakeThere) {
    const auto server = stand_in_on_built_ports();
    auto window = std::make_unique<testing::Child>(
        std::vector<std::string>{kTestWindow, "--title", "Canvas", "--size", "400x300", "--animate"});
    ASSERT_TRUE(window->read_line(15s).has_value());
    start();
    sign_in();
    ASSERT_TRUE(eventually([&] {
        return value(
                   "const row = [...document.querySelectorAll('.row')].find((r) => r.textContent.includes("
                   "'Night Market')); if (row) row.click(); return !!row;") == true;
    }));
    ASSERT_TRUE(eventually([&] { return text_of(".artwork-title") == "Night Market"; }));
    ASSERT_NO_FATAL_FAILURE(record_from_picker("Canvas"));

    std::this_thread::sleep_for(4s);
    window.reset();  // the program ends, and its window with it
    ASSERT_TRUE(eventually([&] { return mode() == "stopped"; }, 30s)) << mode() << " " << text_of(".banner");
    EXPECT_EQ(text_of(".banner"), "brivon-test-window closed, so the recording stopped.");
    shot("window-closed");
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(page().click("button[aria-label='Keep here']"));
    const auto takes = invoke("list_takes");
    ASSERT_TRUE(takes.ok) << takes;
    ASSERT_EQ(takes.value.size(), 1u) << takes.value;
    EXPECT_TRUE(takes.value[0]["sealed"].get<bool>());
    // About four seconds: none of the time after the close.
    const auto seconds = takes.value[0]["seconds"].get<int>();
    EXPECT_GE(seconds, 3);
    EXPECT_LE(seconds, 6);
}

TEST_F(PanelDesktopTest, ARecordingStartedFromTheChooserWindowStopsWithTheShortcut) {
    const auto server = stand_in_on_built_ports();
    testing::Child window({kTestWindow, "--title", "Canvas", "--size", "400x300", "--animate"});
    ASSERT_TRUE(window.read_line(15s).has_value());
    start();
    sign_in();
    const std::string harbour = "3f2c7f0e-5b1a-4c1e-9a8e-6a1f2b3c4d5e";

    // The chooser window, asked for as the program's other front ends ask.
    ASSERT_TRUE(invoke("open_chooser", {{"artworkId", harbour}, {"title", "Morning Harbour"}, {"select", false}}).ok);
    auto& driver = page();
    std::vector<std::string> handles;
    ASSERT_TRUE(eventually([&] {
        handles = driver.window_handles();
        return handles.size() == 2;
    }));
    std::string panel_handle;
    std::string chooser_handle;
    for (const auto& handle : handles) {
        driver.switch_to(handle);
        ASSERT_TRUE(driver.wait_for_page());
        (value("return brivonShell.label;") == "chooser" ? chooser_handle : panel_handle) = handle;
    }
    driver.switch_to(chooser_handle);
    // The title shows once the chooser has read what it was opened for.
    EXPECT_TRUE(eventually([&] { return text_of(".chooser-title") == "Morning Harbour"; }))
        << text_of(".chooser-title");
    const std::string tile = ".tile[aria-label$=', Canvas']";
    ASSERT_TRUE(eventually([&] { return text_of(tile).is_string(); }, 30s))
        << value("return [...document.querySelectorAll('.tile')].map((t) => t.getAttribute('aria-label'));")
        << text_of(".chooser-error");
    ASSERT_TRUE(page().click(tile));
    ASSERT_TRUE(eventually([&] {
        return value("return document.querySelector(args[0]).getAttribute('aria-pressed');", Json::array({tile})) ==
               "true";
    }));
    ASSERT_TRUE(page().click(".chooser-foot .btn-primary"));

    // The chooser closes itself and the panel records the picked window.
    ASSERT_TRUE(eventually([&] { return driver.window_handles().size() == 1; }));
    driver.switch_to(panel_handle);
    ASSERT_TRUE(eventually([&] { return mode() == "recording"; }, 30s)) << mode() << " " << text_of(".banner");
    EXPECT_EQ(text_of(".artwork-title"), "Morning Harbour");
    const auto recording = invoke("current_recording");
    ASSERT_TRUE(recording.ok) << recording;
    EXPECT_EQ(recording.value["artworkId"], harbour);
    EXPECT_TRUE(recording.value["source"].get<std::string>().ends_with(" · Canvas")) << recording.value;

    // The tray icon shows the page's recording with the red dot.
    XView x;
    EXPECT_TRUE(eventually([&] { return testing::tray_badge(x) == testing::Badge::Recording; }))
        << name_of(testing::tray_badge(x));

    // The tray menu follows the recording: "Pause" is fifth from its end
    // only while one runs, and choosing it pauses the panel's recording.
    // A menu opened before it mapped loses its keys on a busy machine: close
    // it and try again.
    std::this_thread::sleep_for(2s);
    bool paused = false;
    for (int attempt = 0; attempt < 3 && !paused; ++attempt) {
        choose_from_tray_end(5);
        paused = eventually([&] { return text_of(".badge") == "Paused"; }, 8s);
        if (!paused) key("Escape");
    }
    ASSERT_TRUE(paused) << text_of(".badge");
    EXPECT_TRUE(eventually([&] { return testing::tray_badge(x) == testing::Badge::Paused; }))
        << name_of(testing::tray_badge(x));

    // The record shortcut stops it, wherever the keyboard is; the icon is
    // idle again.
    key("ctrl+alt+r");
    ASSERT_TRUE(eventually([&] { return mode() == "stopped"; }, 60s)) << mode() << " " << text_of(".banner");
    EXPECT_TRUE(eventually([&] { return testing::tray_badge(x) == testing::Badge::Absent; }))
        << name_of(testing::tray_badge(x));
    const auto takes = invoke("list_takes");
    ASSERT_TRUE(takes.ok) << takes;
    ASSERT_EQ(takes.value.size(), 1u) << takes.value;
    EXPECT_EQ(takes.value[0]["artworkId"], harbour);
    EXPECT_TRUE(testing::ffprobe_clip(takes.value[0]["path"].get<std::string>()).has_value());
}

}  // namespace
}  // namespace brivon
