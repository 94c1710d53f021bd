// Syncing in the real program: clips recorded from a real window through
// the panel are sent as signed segments to the stand-in web application,
// which checks every signature, slot and hash; a failed sync leaves the
// clips before it linked and its retry sends the same signed manifest, from
// the tray or, without one, from the page; recordings start and stop while
// another artwork's clips upload. The
// page is built against the stand-in's fixed ports, so ctest runs this
// alone among tests that bind them.

#include "shell_fixture.hpp"

#include <filesystem>
#include <fstream>
#include <functional>

#include "support/dev_server.hpp"
#include "support/openssl_check.hpp"

namespace brivon {
namespace {

using namespace std::chrono_literals;
using testing::DevServer;
using testing::eventually;
using testing::ShellDesktopTest;
using testing::XView;

using testing::kTestWindow;
using testing::stand_in_on_built_ports;
const std::string kBusy = "The web application is taking a break.";
// What the person is shown of it: the fixed sentence, the message an excerpt.
const std::string kBusyShown =
    "This clip could not be uploaded. It stays on this computer. The website said: "
    "\u201cThe web application is taking a break\u201d.";

class SyncDesktopTest : public ShellDesktopTest {
protected:
    Json clip_labels() {
        return value(
            "return [...document.querySelectorAll('.clip[aria-label^=\"Clip \"]')]"
            ".map((c) => c.getAttribute('aria-label'));");
    }

    // Whether the clip tiles read these statuses in order. A clip recorded
    // while an AI assistant runs on this machine reads "Needs a look"
    // instead, whatever its sync state.
    bool statuses_are(const std::string& id, const std::vector<std::string>& wanted) {
        const auto labels = clip_labels();
        if (labels.size() != wanted.size()) return false;
        bool flagged = false;
        for (const auto& take : invoke("list_takes", {{"artworkId", id}}).value) {
            if (take["aiUse"].is_string() && take["aiUse"].get<std::string>().find("app:") != std::string::npos)
                flagged = true;
        }
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            const auto label = labels[i].get<std::string>();
            if (!label.ends_with(", " + wanted[i]) && !(flagged && label.ends_with(", Needs a look"))) return false;
        }
        return true;
    }

    Json record_of(const std::string& id) {
        return value(
            "const all = JSON.parse(localStorage.getItem('brivon-recorder-uploads') || '{}');"
            "return all[args[0]] || null;",
            Json::array({id}));
    }

    Json pending_transfers() {
        return value(
            "return Object.keys(localStorage).filter((k) => k.startsWith('brivon-recorder-transfer:'))"
            ".map((k) => JSON.parse(localStorage.getItem(k)));");
    }

    // Records the window for a few seconds from the artwork's page, stops
    // with stop() (the page's Stop button unless given) and keeps the clip,
    // the number-th of the artwork. The first clip of an artwork asks which
    // window to record.
    void record_clip(int number, const std::function<void()>& stop = {}) {
        ASSERT_TRUE(page().click(".btn-record"));
        if (number == 1) {
            const std::string tile = ".picker-tile[aria-label$=', Canvas']";
            ASSERT_TRUE(eventually([&] { return text_of(tile).is_string(); }, 30s));
            ASSERT_TRUE(page().click(tile));
            ASSERT_TRUE(page().click(".picker .btn-primary"));
        }
        ASSERT_TRUE(eventually([&] { return mode() == "recording"; }, 30s)) << mode() << " " << text_of(".banner");
        ASSERT_TRUE(invoke("open_window").ok);
        std::this_thread::sleep_for(3s);
        if (stop) {
            stop();
        } else {
            ASSERT_TRUE(page().click(".btn-stop"));
        }
        ASSERT_TRUE(eventually([&] { return mode() == "stopped"; }, 60s)) << mode() << " " << text_of(".banner");
        shot("stopped-" + std::to_string(number));
        ASSERT_TRUE(page().click("button[aria-label='Keep here']"));
        ASSERT_TRUE(eventually([&] { return clip_labels().size() == static_cast<std::size_t>(number); }, 30s))
            << clip_labels();
    }

    // How many uploads of the artwork's segments the web application has
    // been sent (answered or held).
    std::size_t segment_posts(const DevServer& server, const std::string& id) {
        std::size_t count = 0;
        const Json requests = server.call("GET", "/__test/requests").json();
        for (const auto& request : requests["data"]) {
            if (request["method"] == "POST" && request["path"] == "/api/artworks/" + id + "/segment") ++count;
        }
        return count;
    }

    // Starts the program signed in with a window to record, on the
    // artwork's page.
    void start_on(const DevServer& server, const std::string& title) {
        start();
        sign_in_with_session(server);
        open_artwork(title);
    }
};

TEST_F(SyncDesktopTest, RecordedClipsSyncAsSignedSegmentsAndAFailedSyncRetriesWithTheSameSignature) {
    const auto server = stand_in_on_built_ports();
    const std::string token = server->demo_token();
    const auto made = server->call("POST", "/api/artworks", {{"title", "Sync study"}}, token).json()["data"];
    const std::string id = made["id"].get<std::string>();
    testing::Child window({kTestWindow, "--title", "Canvas", "--size", "400x300", "--animate"});
    ASSERT_TRUE(window.read_line(15s).has_value());
    start_on(*server, "Sync study");

    record_clip(1);
    record_clip(2);

    // The second upload is refused once; the first goes through.
    server->script({{"method", "POST"},
                    {"path", "/api/artworks/" + id + "/segment"},
                    {"after", 1},
                    {"status", 503},
                    {"body", {{"error", {{"message", kBusy}}}}}});
    ASSERT_TRUE(page().click("button[data-tip='Sync 2 clips']"));
    ASSERT_TRUE(eventually([&] { return text_of(".problem") == kBusyShown; }, 120s))
        << text_of(".problem") << " " << record_of(id);
    auto record = record_of(id);
    EXPECT_EQ(record["status"], "failed");
    EXPECT_EQ(record["message"], kBusyShown);
    ASSERT_EQ(record["linked"].size(), 1u) << record;
    ASSERT_TRUE(eventually([&] { return statuses_are(id, {"Synced", "To sync"}); }, 30s)) << clip_labels();
    const auto pending = pending_transfers();
    ASSERT_EQ(pending.size(), 1u) << pending;
    const std::string signature = pending[0]["signature"].get<std::string>();
    const std::string manifest = pending[0]["manifest"].get<std::string>();
    EXPECT_TRUE(server->saw_request("/api/recorder/segments/" + pending[0]["segmentId"].get<std::string>() + "/close"));

    // The tray's retry entry queues it again.
    value("await brivonShell.emit('tray-action', 'retry:' + args[0]); return true;", Json::array({id}));
    ASSERT_TRUE(eventually([&] { return record_of(id)["status"] == "done"; }, 120s)) << record_of(id);
    ASSERT_TRUE(eventually([&] { return text_of(".problem").is_null(); }, 30s)) << text_of(".problem");
    ASSERT_TRUE(eventually([&] { return statuses_are(id, {"Synced", "Synced"}); }, 30s)) << clip_labels();
    EXPECT_EQ(pending_transfers().size(), 0u);

    // What the web application accepted: two segments, two slots in all,
    // the retry with the very manifest and signature signed the first time.
    const auto uploads = server->call("GET", "/__test/uploads").json()["data"];
    std::vector<Json> segment_uploads;
    for (const auto& upload : uploads) {
        if (upload["path"] == "/api/artworks/" + id + "/segment") segment_uploads.push_back(upload);
    }
    ASSERT_EQ(segment_uploads.size(), 2u) << uploads;
    EXPECT_EQ(segment_uploads[1]["fields"]["manifest"], manifest);
    EXPECT_EQ(segment_uploads[1]["fields"]["signature"], signature);
    std::size_t slots = 0;
    const auto requests = server->call("GET", "/__test/requests").json()["data"];
    for (const auto& request : requests) {
        if (request["method"] == "POST" && request["path"] == "/api/recorder/segments") ++slots;
    }
    EXPECT_EQ(slots, 2u) << requests.size() << " " << requests.front() << " " << requests.back();
    const auto library = server->call("GET", "/api/library", nullptr, token).json()["data"]["artworks"];
    for (const auto& artwork : library) {
        if (artwork["id"] == id) {
            EXPECT_EQ(artwork["segments"].size(), 2u) << artwork;
        }
    }

    // Each signature checked once more with openssl, each manifest naming a
    // sealed clip of this computer and the upload's own hash.
    const std::string key = invoke("recorder_public_key").value.get<std::string>();
    const auto takes = invoke("list_takes", {{"artworkId", id}}).value;
    ASSERT_EQ(takes.size(), 2u) << takes;
    std::vector<std::string> seals;
    for (const auto& take : takes) {
        EXPECT_TRUE(take["sealed"].get<bool>());
        EXPECT_EQ(take["integrity"], "ok");
        const auto prepared = invoke("prepare_segment_file", {{"path", take["path"]}});
        ASSERT_TRUE(prepared.ok) << prepared;
        seals.push_back(prepared.value["captureHash"].get<std::string>());
    }
    for (const auto& upload : segment_uploads) {
        const std::string text = upload["fields"]["manifest"].get<std::string>();
        const auto members = Json::parse(text);
        EXPECT_EQ(members["uploadHash"], upload["file"]["sha256"]);
        EXPECT_NE(std::find(seals.begin(), seals.end(), members["captureHash"].get<std::string>()), seals.end());
        const auto message = home_.path() / "manifest.txt";
        std::ofstream(message, std::ios::binary) << text;
        const auto verdict = testing::verify_message_with_openssl(
            message, key, upload["fields"]["signature"].get<std::string>(), home_.path());
        EXPECT_TRUE(verdict.verified) << verdict.detail;
    }
}

// While one artwork's clips upload, another is recorded three times and
// each recording stops at once: by the page's Stop button, by the shortcut
// and by the tray's Stop. Each upload's reply is held by the web
// application until the recording it overlaps has been stopped and kept.
TEST_F(SyncDesktopTest, RecordingsStartAndStopWhileAnotherArtworkSyncs) {
    const auto server = stand_in_on_built_ports();
    const std::string token = server->demo_token();
    const std::string market =
        server->call("POST", "/api/artworks", {{"title", "Market study"}}, token).json()["data"]["id"];
    server->call("POST", "/api/artworks", {{"title", "Harbour study"}}, token);
    testing::Child window({kTestWindow, "--title", "Canvas", "--size", "400x300", "--animate"});
    ASSERT_TRUE(window.read_line(15s).has_value());
    start_on(*server, "Market study");
    for (int number = 1; number <= 3; ++number) record_clip(number);

    server->script(
        {{"method", "POST"}, {"path", "/api/artworks/" + market + "/segment"}, {"behaviour", "hold"}, {"times", 3}});
    ASSERT_TRUE(page().click("button[data-tip='Sync 3 clips']"));
    open_artwork("Harbour study");

    const std::vector<std::pair<std::string, std::function<void()>>> stops = {
        {"the Stop button",
         [&] {
             shot("recording-while-syncing");
             ASSERT_TRUE(page().click(".btn-stop"));
             shot("stopping-while-syncing");
         }},
        {"the shortcut, from the settings page",
         [&] {
             // The footer there shows the recording and the upload.
             ASSERT_TRUE(page().click("button.account"));
             ASSERT_TRUE(eventually([&] { return text_of(".settings").is_string(); }));
             ASSERT_TRUE(eventually([&] {
                 return value("return document.querySelectorAll('.footer-row').length;") == 2;
             })) << text_of(".footer");
             shot("settings-two-lines");
             key("ctrl+alt+r");
         }},
        {"the tray", [&] { choose_from_tray_end(4); }},
    };
    int number = 0;
    for (const auto& [how, stop] : stops) {
        SCOPED_TRACE(how);
        ++number;
        // The number-th clip's upload has reached the web application and
        // waits for its reply.
        ASSERT_TRUE(eventually([&] { return segment_posts(*server, market) == static_cast<std::size_t>(number); }, 60s))
            << record_of(market);
        record_clip(number, stop);
        if (HasFatalFailure()) return;
        EXPECT_EQ(segment_posts(*server, market), static_cast<std::size_t>(number)) << "the upload was still held";
        EXPECT_NE(record_of(market)["status"], "done");
        server->call("POST", "/__test/release", Json::object());
    }
    ASSERT_TRUE(eventually([&] { return record_of(market)["status"] == "done"; }, 120s)) << record_of(market);
    // Every clip of both artworks is listed and sealed; the synced ones say so.
    const auto takes = invoke("list_takes", {{"artworkId", nullptr}}).value;
    ASSERT_EQ(takes.size(), 6u) << takes;
    for (const auto& take : takes) EXPECT_TRUE(take["sealed"].get<bool>()) << take;
    EXPECT_EQ(clip_labels().size(), 3u) << clip_labels();
    open_artwork("Market study");
    ASSERT_TRUE(eventually([&] { return statuses_are(market, {"Synced", "Synced", "Synced"}); }, 30s)) << clip_labels();
}

// A desktop with no tray host: a failed sync is retried from the page.
class TraylessSyncDesktopTest : public SyncDesktopTest {
protected:
    static void SetUpTestSuite() { testing::shared_x_server(); }
};

TEST_F(TraylessSyncDesktopTest, AFailedSyncIsRetriedFromTheArtworkPage) {
    const auto server = stand_in_on_built_ports();
    const std::string token = server->demo_token();
    const std::string id = server->call("POST", "/api/artworks", {{"title", "Sync study"}}, token).json()["data"]["id"];
    testing::Child window({kTestWindow, "--title", "Canvas", "--size", "400x300", "--animate"});
    ASSERT_TRUE(window.read_line(15s).has_value());
    start_on(*server, "Sync study");
    record_clip(1);

    server->script({{"method", "POST"},
                    {"path", "/api/artworks/" + id + "/segment"},
                    {"status", 503},
                    {"body", {{"error", {{"message", kBusy}}}}}});
    ASSERT_TRUE(page().click("button[data-tip='Sync 1 clip']"));
    ASSERT_TRUE(eventually([&] { return text_of(".problem") == kBusyShown; }, 120s)) << record_of(id);
    shot("sync-failed-no-tray");
    ASSERT_TRUE(eventually([&] {
        return value(
                   "const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === "
                   "'Retry sync'); if (!b || b.disabled) return false; b.click(); return true;") == true;
    })) << "the page offers the retry";
    ASSERT_TRUE(eventually([&] { return record_of(id)["status"] == "done"; }, 120s)) << record_of(id);
    ASSERT_TRUE(eventually([&] { return text_of(".problem").is_null(); }, 30s)) << text_of(".problem");
    ASSERT_TRUE(eventually([&] { return statuses_are(id, {"Synced"}); }, 30s)) << clip_labels();
    shot("synced-no-tray");

    // Without a tray the settings do not promise a clock there.
    ASSERT_TRUE(page().click("button.account"));
    ASSERT_TRUE(eventually([&] { return text_of(".settings").is_string(); }));
    EXPECT_EQ(text_of(".settings").get<std::string>().find("menu bar or tray"), std::string::npos);
    shot("settings-no-tray");
}

}  // namespace
}  // namespace brivon
