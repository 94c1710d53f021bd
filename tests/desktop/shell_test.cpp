// The real brivon program as a tray application under Xvfb with openbox and
// a tray host, its web view driven through WebKitWebDriver.

#include "shell_fixture.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "library/take_facts.hpp"
#include "seal/seal_record.hpp"
#include "support/clip_check.hpp"
#include "support/http_server.hpp"
#include "support/openssl_check.hpp"

namespace brivon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
using testing::ScriptOutcome;
using testing::ShellDesktopTest;
using testing::TempDir;
using testing::XView;

const std::string kBin = BRIVON_BINARY_DIR;
using testing::kTestWindow;

// ---- Start, windows and tray ------------------------------------------------

TEST_F(ShellDesktopTest, StartsAsATrayApplicationAndShowsThePanelOnlyForSignIn) {
    start();
    EXPECT_EQ(value("return [document.title, brivonShell.label, location.href];"),
              Json::array({"Brivon", "main", "brivon://app/index.html"}));
    XView x;
    ASSERT_TRUE(eventually([&] { return x.tray_icon_embedded(); })) << "no tray icon in the tray host";
    // The panel window starts hidden; the page shows it because nobody is
    // signed in yet.
    ASSERT_TRUE(eventually([&] {
        return value("const a = document.querySelector('.app'); return a ? a.dataset.mode : '';") == "signed-out";
    }));
    ASSERT_TRUE(eventually([&] {
        const auto panel = x.by_role("main");
        return panel && panel->viewable;
    })) << "the panel did not show itself for sign-in";
    EXPECT_EQ(value("return await brivonShell.window.isVisible();"), true);
    EXPECT_TRUE(app_->process().running());
}

TEST_F(ShellDesktopTest, ClosingThePanelHidesItAndOpenWindowShowsItAgain) {
    start();
    // The page shows the panel itself once it knows nobody is signed in;
    // that must not come after the close below.
    ASSERT_TRUE(eventually([&] {
        return value("const a = document.querySelector('.app'); return a ? a.dataset.mode : '';") == "signed-out";
    }));
    value("window.__kept = 'previous content';");
    ASSERT_TRUE(invoke("open_window").ok);
    XView x;
    std::optional<XView::Facts> panel;
    ASSERT_TRUE(eventually([&] {
        panel = x.by_role("main");
        return panel && panel->viewable;
    }));
    EXPECT_EQ(panel->title, "Brivon");
    EXPECT_EQ(panel->width, 1040);
    EXPECT_EQ(panel->height, 680);
    EXPECT_EQ(panel->min_width, 860);
    EXPECT_EQ(panel->min_height, 560);
    EXPECT_TRUE(panel->decorated);
    EXPECT_EQ(value("return await brivonShell.window.isVisible();"), true);

    x.request_close(panel->id);
    ASSERT_TRUE(eventually([&] {
        const auto now = x.by_role("main");
        return now && !now->viewable;
    })) << "the close button did not hide the panel";
    EXPECT_TRUE(app_->process().running());
    EXPECT_EQ(value("return await brivonShell.window.isVisible();"), false);

    ASSERT_TRUE(invoke("open_window").ok);
    ASSERT_TRUE(eventually([&] { return x.by_role("main")->viewable; }));
    EXPECT_EQ(value("return window.__kept;"), "previous content");

    // Minimised, nobody sees it (the page stops asking for live pictures).
    testing::run({"/usr/bin/xdotool", "windowminimize", "--sync", std::to_string(x.by_role("main")->id)});
    EXPECT_TRUE(eventually([&] { return value("return await brivonShell.window.isVisible();") == false; }));
    ASSERT_TRUE(invoke("open_window").ok);
    EXPECT_TRUE(eventually([&] { return value("return await brivonShell.window.isVisible();") == true; }));

    ASSERT_TRUE(invoke("hide_window").ok);
    ASSERT_TRUE(eventually([&] { return !x.by_role("main")->viewable; }));
}

// ---- The bridge ------------------------------------------------------------------

TEST_F(ShellDesktopTest, CommandsThroughTheBridgeAnswerResultsAndErrorSentences) {
    testing::Child window({kTestWindow, "--title", "Canvas", "--size", "400x300"});
    const auto id_line = window.read_line(15s);
    ASSERT_TRUE(id_line.has_value());
    const auto window_id = std::stoul(*id_line);
    start({{"PATH", "/nonexistent"}});

    struct Case {
        std::string command;
        Json args;
        bool ok;
        Json expected;  // the result, or the error sentence
    };
    const Case cases[] = {
        {"glass_active", {{"label", "main"}}, true, false},  // Xvfb composites nothing
        {"glass_active", {{"label", "chooser"}}, true, false},
        {"glass_active", {{"label", "nowhere"}}, true, false},
        {"chooser_session", Json::object(), true, nullptr},
        {"Chooser_session", Json::object(), false, "That command is not known."},
        {"open_chooser",
         {{"artworkId", "a"}, {"title", "T"}},
         false,
         "The command open_chooser needs \"select\" to be true or false."},
        {"set_tray_label", {{"label", "12:04"}}, true, nullptr},
        {"set_tray_menu", {{"model", {{"notes", Json::array({"Waiting to upload Harbour"})}}}}, true, nullptr},
        {"set_tray_menu",
         {{"model", {{"recording", {{"title", "Harbour"}}}}}},
         false,
         "The command set_tray_menu needs \"model.recording.detail\" to be a string."},
        {"open_screen_settings", Json::object(), false, "Screen recording settings could not be opened."},
    };
    for (const auto& c : cases) {
        const auto outcome = invoke(c.command, c.args);
        EXPECT_EQ(outcome.ok, c.ok) << c.command << " " << c.args.dump() << ": " << outcome;
        EXPECT_EQ(outcome.ok ? outcome.value : Json(outcome.error), c.expected) << c.command << " " << c.args.dump();
    }
    EXPECT_EQ(run("return await brivonShell.invoke('glass_active', 'main');").error,
              "The command arguments must be an object.");

    // A backend command of another owner, through the command thread.
    const auto listed = invoke("list_windows");
    ASSERT_TRUE(listed.ok) << listed;
    bool found = false;
    for (const auto& record : listed.value) found = found || (record["id"] == window_id && record["title"] == "Canvas");
    EXPECT_TRUE(found) << listed.value.dump().substr(0, 400);

    // Many calls at once are each answered with their own result.
    EXPECT_EQ(value("const labels = ['main', 'chooser', 'main'];"
                    "const answers = await Promise.all(Array.from({length: 30}, (_, i) =>"
                    "  brivonShell.invoke(i % 2 ? 'glass_active' : 'chooser_session', {label: labels[i % 3]})));"
                    "return answers.every((a) => a === false || a === null);"),
              true);
}

TEST_F(ShellDesktopTest, ShortcutsReachThePageOncePerPress) {
    start();
    collect("shortcut");
    key("ctrl+alt+r");
    ASSERT_TRUE(eventually([&] { return seen("shortcut").size() >= 1; }));
    key("ctrl+alt+p");
    ASSERT_TRUE(eventually([&] { return seen("shortcut").size() >= 2; }));
    std::this_thread::sleep_for(500ms);  // a release would arrive by now
    EXPECT_EQ(seen("shortcut"), Json::array({"record", "pause"}));
}

TEST_F(ShellDesktopTest, ChooserOpensRefreshesHandsOverAndReportsItsClosing) {
    start();
    collect("chooser-closed");
    collect("chooser-confirm");
    const Json first = {{"artworkId", "0123"}, {"title", "Harbour"}, {"select", true}};
    const auto opened = invoke("open_chooser", first);
    ASSERT_TRUE(opened.ok) << opened;

    auto& driver = page();
    std::vector<std::string> handles;
    ASSERT_TRUE(eventually([&] {
        handles = driver.window_handles();
        return handles.size() == 2;
    }));
    XView x;
    std::optional<XView::Facts> chooser;
    ASSERT_TRUE(eventually([&] {
        chooser = x.by_role("chooser");
        return chooser && chooser->viewable;
    }));
    EXPECT_EQ(chooser->title, "Choose a window");
    EXPECT_EQ(chooser->width, 860);
    EXPECT_EQ(chooser->height, 640);
    EXPECT_EQ(chooser->min_width, 720);
    EXPECT_EQ(chooser->min_height, 480);
    EXPECT_FALSE(chooser->decorated);

    // Find the chooser's page among the two.
    std::string panel_handle;
    std::string chooser_handle;
    for (const auto& handle : handles) {
        driver.switch_to(handle);
        ASSERT_TRUE(driver.wait_for_page());
        (value("return brivonShell.label;") == "chooser" ? chooser_handle : panel_handle) = handle;
    }
    ASSERT_FALSE(chooser_handle.empty());
    ASSERT_FALSE(panel_handle.empty());

    driver.switch_to(chooser_handle);
    // The keys come in their fixed order; the driver's own transport would
    // not keep it, so the page writes the text.
    const std::string session_text = "return JSON.stringify(await brivonShell.invoke('chooser_session'));";
    EXPECT_EQ(value(session_text),
              "{\"artworkId\":\"0123\",\"title\":\"Harbour\",\"rememberedApp\":null,\"rememberedTitle\":null,"
              "\"select\":true}");
    collect("chooser-refresh");

    // A second request re-uses the open chooser and refreshes it.
    driver.switch_to(panel_handle);
    const Json second = {{"artworkId", "4567"},
                         {"title", "Dunes"},
                         {"rememberedApp", "Krita"},
                         {"rememberedTitle", "dunes.kra"},
                         {"select", false}};
    ASSERT_TRUE(invoke("open_chooser", second).ok);
    driver.switch_to(chooser_handle);
    ASSERT_TRUE(eventually([&] { return seen("chooser-refresh").size() == 1; }));
    EXPECT_EQ(seen("chooser-refresh"), Json::array({nullptr}));
    EXPECT_EQ(driver.window_handles().size(), 2u);
    EXPECT_EQ(value(session_text), second.dump());

    // The chooser hands its choice to the panel, then closes itself.
    ASSERT_TRUE(run("await brivonShell.emitTo('main', 'chooser-confirm', {windowId: 42});").ok);
    ASSERT_TRUE(run("await brivonShell.window.close();").ok);

    driver.switch_to(panel_handle);
    ASSERT_TRUE(eventually([&] { return seen("chooser-closed").size() == 1; }));
    EXPECT_EQ(seen("chooser-confirm"), Json::array({{{"windowId", 42}}}));
    EXPECT_EQ(seen("chooser-closed"), Json::array({nullptr}));
    EXPECT_TRUE(eventually([&] { return driver.window_handles().size() == 1; }));
    EXPECT_FALSE(x.by_role("chooser").has_value());
    // The session outlives the window; the glass flag was recorded for it.
    EXPECT_EQ(value(session_text), second.dump());
    EXPECT_EQ(invoke("glass_active", {{"label", "chooser"}}).value, false);
}

// ---- The local-file scheme -----------------------------------------------------

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST_F(ShellDesktopTest, LocalFileSchemeServesClipsInsideTheFoldersWithRanges) {
    const fs::path artwork = home_.path() / "Brivon/0123456789abcdef0123456789abcdef-abc";
    fs::create_directories(artwork);
    const fs::path clip = artwork / "1700000000000.mp4";
    const auto made = testing::run({"/usr/bin/ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                                    "testsrc=duration=3:size=320x240:rate=15", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                    "-g", "1", clip.string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const std::string bytes = read_bytes(clip);
    fs::create_directories(home_.path() / "Elsewhere");
    fs::copy_file(clip, home_.path() / "Elsewhere/secret.mp4");
    fs::create_symlink(home_.path() / "Elsewhere/secret.mp4", artwork / "link.mp4");
    start();

    const std::string fetch_hex =
        "const r = await fetch(brivonShell.convertFileSrc(args[0]), {headers: args[1] ? {Range: args[1]} : {}});"
        "const b = new Uint8Array(await r.arrayBuffer());"
        "return [r.status, r.headers.get('content-range'), b.length,"
        "  Array.from(b.slice(0, 400), (x) => x.toString(16).padStart(2, '0')).join('')];";
    const Json whole = value(fetch_hex, Json::array({clip.string(), nullptr}));
    EXPECT_EQ(whole, Json::array({200, nullptr, bytes.size(), hex(bytes.substr(0, 400))}));
    const Json part = value(fetch_hex, Json::array({clip.string(), "bytes=100-199"}));
    EXPECT_EQ(part,
              Json::array({206, "bytes 100-199/" + std::to_string(bytes.size()), 100, hex(bytes.substr(100, 100))}));
    const Json tail = value(fetch_hex, Json::array({clip.string(), "bytes=-50"}));
    EXPECT_EQ(tail[0], 206);
    EXPECT_EQ(tail[3], hex(bytes.substr(bytes.size() - 50)));
    EXPECT_EQ(value(fetch_hex, Json::array({clip.string(), "bytes=99999999-"}))[0], 416);

    for (const fs::path& outside :
         {home_.path() / "Elsewhere/secret.mp4", artwork / "link.mp4", artwork / "../../Elsewhere/secret.mp4"}) {
        EXPECT_EQ(value(fetch_hex, Json::array({outside.string(), nullptr}))[0], 403) << outside;
    }
    EXPECT_EQ(value(fetch_hex, Json::array({(artwork / "missing.mp4").string(), nullptr}))[0], 404);
}

// ---- Links, settings --------------------------------------------------------------

TEST_F(ShellDesktopTest, LinksOpenInTheDefaultApplicationAndNothingElseOpens) {
    // A default browser of our own that writes down what it was given.
    const fs::path marker = home_.path() / "opened.txt";
    const fs::path applications = home_.path() / ".local/share/applications";
    fs::create_directories(applications);
    const fs::path script = home_.path() / "browser.sh";
    const fs::path environment = home_.path() / "browser-environment.txt";
    testing::write_file(script,
                        "#!/bin/sh\nenv > '" + environment.string() + "'\necho \"$1\" >> '" + marker.string() + "'\n");
    fs::permissions(script, fs::perms::owner_all);
    testing::write_file(applications / "brivon-test-browser.desktop",
                        "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + script.string() +
                            " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n");
    testing::write_file(home_.path() / ".config/mimeapps.list",
                        "[Default Applications]\nx-scheme-handler/https=brivon-test-browser.desktop\n"
                        "x-scheme-handler/http=brivon-test-browser.desktop\n"
                        "x-scheme-handler/mailto=brivon-test-browser.desktop\n");
    start();

    ASSERT_TRUE(run("await brivonShell.openUrl('https://example.com/library?a=1&b=2');").ok);
    ASSERT_TRUE(run("await brivonShell.openUrl('mailto:art@example.com');").ok);
    // A click on a link that would open a new window goes to the browser as
    // well, and so does one that would replace the page.
    ASSERT_TRUE(invoke("open_window").ok);
    ASSERT_TRUE(run("for (const [id, target] of [['new', '_blank'], ['same', '']]) {"
                    "  const a = document.createElement('a'); a.id = id; a.href = 'https://example.com/' + id;"
                    "  a.target = target; a.textContent = id; a.style.display = 'block'; a.style.fontSize = '40px';"
                    "  document.body.prepend(a); }")
                    .ok);
    ASSERT_TRUE(page().click("#new"));
    ASSERT_TRUE(page().click("#same"));
    const std::vector<std::string> expected{"https://example.com/library?a=1&b=2", "mailto:art@example.com",
                                            "https://example.com/new", "https://example.com/same"};
    auto opened = [&] {
        std::vector<std::string> lines;
        std::ifstream in(marker);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    auto sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_TRUE(eventually([&] { return opened() == sorted; })) << ::testing::PrintToString(opened());
    // How our pages are drawn is ours: the browser gets none of it.
    const std::string started_with = testing::read_file(environment);
    EXPECT_EQ(started_with.find("WEBKIT_SKIA"), std::string::npos);
    EXPECT_EQ(started_with.find("WEBKIT_DISABLE_DMABUF"), std::string::npos);
    for (const std::string address : {"file:///etc/passwd", "javascript:alert(1)", "brivon://app/index.html", "x"}) {
        EXPECT_EQ(run("await brivonShell.openUrl(args[0]);", Json::array({address})).error,
                  "Only web, mail and telephone links can be opened.")
            << address;
    }
    EXPECT_EQ(page().window_handles().size(), 1u);
    EXPECT_EQ(value("return location.href;"), "brivon://app/index.html");
}

TEST_F(ShellDesktopTest, OpenScreenSettingsStartsThePrivacySettings) {
    const fs::path bin = home_.path() / "bin";
    const fs::path marker = home_.path() / "settings.txt";
    fs::create_directories(bin);
    const fs::path environment = home_.path() / "settings-environment.txt";
    testing::write_file(bin / "gnome-control-center",
                        "#!/bin/sh\nenv > '" + environment.string() + "'\necho \"$@\" > '" + marker.string() + "'\n");
    fs::permissions(bin / "gnome-control-center", fs::perms::owner_all);
    start({{"PATH", bin.string() + ":/usr/bin:/bin"}});
    const auto opened = invoke("open_screen_settings");
    ASSERT_TRUE(opened.ok) << opened;
    EXPECT_EQ(opened.value, nullptr);
    ASSERT_TRUE(eventually([&] { return fs::exists(marker) && testing::read_file(marker) == "privacy\n"; }));
    const std::string started_with = testing::read_file(environment);
    EXPECT_NE(started_with.find("PATH=" + bin.string()), std::string::npos);
    EXPECT_EQ(started_with.find("WEBKIT_SKIA"), std::string::npos);
    EXPECT_EQ(started_with.find("WEBKIT_DISABLE_DMABUF"), std::string::npos);
}

// ---- Local storage and relaunch ------------------------------------------------

TEST_F(ShellDesktopTest, RelaunchRestartsTheProgramAndLocalStorageSurvives) {
    start();
    value("localStorage.setItem('brivon-recorder-quality', 'saver'); window.__kept = 1;");
    const pid_t pid = app_->process().pid();
    // No answer comes: the program starts again in the same process, and
    // the page goes with it. The relaunch is asked for from a timer, which
    // runs only after this script's own answer has left the page: asked from
    // the script itself, the restart raced that answer, and a page that was
    // slow for a moment (a busy machine) lost it ("Could not parse script
    // result"). Should the driver still lose the answer in the restart, only
    // the driver can say so; the restart itself is checked below.
    const auto asked = run("setTimeout(() => brivonShell.invoke('relaunch'), 0); return true;");
    ASSERT_TRUE(asked.ok || asked.error.starts_with("driver:")) << asked;
    app_->reconnect();
    ASSERT_TRUE(eventually(
        [&] {
            try {
                return app_->driver().run("return window.__kept === undefined;").value == true;
            } catch (const std::exception&) {
                app_->reconnect();
                return false;
            }
        },
        60s));
    EXPECT_TRUE(app_->process().running());
    EXPECT_EQ(app_->process().pid(), pid);
    EXPECT_EQ(value("return localStorage.getItem('brivon-recorder-quality');"), "saver");
    XView x;
    EXPECT_TRUE(eventually([&] { return x.tray_icon_embedded(); }));
}

// The mark is drawn once: the page's logo is the very file the package
// installs as the program's icon, and the web view draws it.
TEST_F(ShellDesktopTest, ThePagesLogoIsTheProgramsIcon) {
    start();
    ASSERT_TRUE(eventually([&] { return value("return document.querySelector('.brand-mark') !== null;") == true; }));
    const Json logo = value(
        "const mark = document.querySelector('.brand-mark'); await mark.decode();"
        "const reply = await fetch(mark.src);"
        "return {drawn: mark.naturalWidth, text: await reply.text()};");
    std::ifstream file(fs::path(BRIVON_SOURCE_DIR) / "packaging/icons/scalable/art.brivon.recorder.svg");
    const std::string icon((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(icon.empty());
    EXPECT_EQ(logo.value("text", ""), icon);
    EXPECT_GT(logo.value("drawn", 0), 0) << "the web view did not draw the mark";
    shot("sign-in-mark");
}

// ---- The tray menu -----------------------------------------------------------------

TEST_F(ShellDesktopTest, TrayMenuItemsReachThePageAndTheModelReplacesTheMenu) {
    start();
    collect("tray-action");
    // The empty model ends with "Manage library", a separator and "Quit".
    choose_from_tray_end(2);
    ASSERT_TRUE(eventually([&] { return seen("tray-action").size() == 1; }));
    EXPECT_EQ(seen("tray-action"), Json::array({"web"}));

    // With a recording the menu ends "Delete this clip…", separator, "Manage
    // library", separator, "Quit"; discarding also shows the panel.
    ASSERT_TRUE(invoke("set_tray_menu",
                       {{"model", {{"recording", {{"title", "Harbour"}, {"detail", "Clip 1"}, {"paused", false}}}}}})
                    .ok);
    choose_from_tray_end(3);
    ASSERT_TRUE(eventually([&] { return seen("tray-action").size() == 2; }));
    EXPECT_EQ(seen("tray-action")[1], "discard");
    XView x;
    EXPECT_TRUE(eventually([&] {
        const auto panel = x.by_role("main");
        return panel && panel->viewable;
    }));
}

TEST_F(ShellDesktopTest, TrayQuitEndsTheProgramWithCodeZero) {
    start();
    ASSERT_TRUE(value("return brivonShell.label;") == "main");
    choose_from_tray_end(1);
    EXPECT_EQ(app_->process().wait(30s), 0);
}

// A complete clip with its facts and a seal that openssl accepts, as a
// stop leaves it: the take can be synced later.
void expect_sealed_take(const fs::path& clip, const fs::path& home) {
    const auto probed = testing::ffprobe_clip(clip);
    ASSERT_TRUE(probed.has_value()) << clip;
    EXPECT_EQ(probed->codec, "h264");
    EXPECT_GT(probed->frames, 0);
    EXPECT_EQ(testing::ffmpeg_frames(clip).size(), static_cast<std::size_t>(probed->frames));
    const auto facts = library::read_take_facts(clip);
    ASSERT_TRUE(facts.has_value());
    EXPECT_FALSE(facts->recovered);
    std::optional<fs::path> seal_file;
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        if (entry.path().filename() == clip.filename().string() + ".seal.json") seal_file = entry.path();
    }
    ASSERT_TRUE(seal_file.has_value()) << "the take was sealed";
    const auto seal = seal::read_seal_file(*seal_file);
    ASSERT_TRUE(seal.has_value());
    EXPECT_TRUE(testing::verify_with_openssl(clip, seal->public_key, seal->signature, home).verified);
}

class RecordingDesktopTest : public ShellDesktopTest {
protected:
    // Starts brivon recording a window of its own; the clip path.
    fs::path start_recording() {
        window_ = std::make_unique<testing::Child>(
            std::vector<std::string>{kTestWindow, "--title", "Canvas", "--size", "320x240", "--animate"});
        const auto id_line = window_->read_line(15s);
        EXPECT_TRUE(id_line.has_value());
        start();
        const Json args = {{"artworkId", "0123456789abcdef0123456789abcdef-abc"},
                           {"windowId", std::stoul(id_line.value_or("0"))},
                           {"microphone", false},
                           {"systemAudio", false},
                           {"showsCursor", false},
                           {"quality", "normal"},
                           {"title", "Harbour"},
                           {"source", "Canvas"},
                           {"shot", nullptr},
                           {"take", 1},
                           {"startedAt", 1700000000000}};
        const auto started = invoke("start_recording", args);
        EXPECT_TRUE(started.ok) << started;
        std::this_thread::sleep_for(2500ms);  // a few frames are written
        return started.ok ? fs::path(started.value.get<std::string>()) : fs::path();
    }

    std::unique_ptr<testing::Child> window_;
};

TEST_F(RecordingDesktopTest, QuitDuringARecordingStopsAndSealsTheTake) {
    const fs::path clip = start_recording();
    choose_from_tray_end(1);
    EXPECT_EQ(app_->process().wait(60s), 0);
    // Stopped before the program ended: a complete MPEG-4 that the
    // independent tools read from start to end, its facts and its seal.
    expect_sealed_take(clip, home_.path());
}

// A logout, a shutdown or a Ctrl+C ends the program the way the tray's quit
// does, so the running take is kept whole and sealed.
TEST_F(RecordingDesktopTest, EndingSignalsDuringARecordingStopAndSealTheTake) {
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        const fs::path clip = start_recording();
        ::kill(app_->process().pid(), signal_number);
        EXPECT_EQ(app_->process().wait(60s), 0);
        expect_sealed_take(clip, home_.path());
        app_.reset();
        window_.reset();
    }
}

}  // namespace
}  // namespace brivon

namespace brivon {
namespace {

TEST(ShellStartTest, WithoutADisplayItSaysSoAndEndsWithCodeOne) {
    testing::TempDir home;
    auto env = testing::desktop_environment(home.path());
    env["DISPLAY"] = "";
    env["WAYLAND_DISPLAY"] = "";
    const auto finished = testing::run({kBin + "/src/brivon"}, "", env, 60s);
    EXPECT_EQ(finished.exit_code, 1);
    EXPECT_NE(finished.err.find("Brivon needs a graphical desktop: no display could be opened."), std::string::npos)
        << finished.err;
}

}  // namespace
}  // namespace brivon
