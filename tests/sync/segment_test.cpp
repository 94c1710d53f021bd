// A recorded clip made ready as a segment and sent to the stand-in web
// application the way the panel does it: device, slot, signed manifest,
// upload. Also the refusals of the preparation.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/backend.hpp"
#include "library/layout.hpp"
#include "library/take_facts.hpp"
#include "seal/seal_record.hpp"
#include "support/clip_check.hpp"
#include "support/dev_server.hpp"
#include "support/dispatch.hpp"
#include "support/process.hpp"
#include "support/recorded_events.hpp"
#include "support/temp_home.hpp"
#include "support/test_windows.hpp"
#include "support/x_server.hpp"
#include "updates/update_settings.hpp"

namespace brivon {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::kDemoArtworkId;

Json start_args(std::uint32_t window, std::int64_t started_at) {
    Json args = Json::object();
    args["artworkId"] = kDemoArtworkId;
    args["windowId"] = window;
    args["microphone"] = false;
    args["systemAudio"] = false;
    args["showsCursor"] = false;
    args["quality"] = "normal";
    args["title"] = "Study";
    args["source"] = "Test window";
    args["shot"] = nullptr;
    args["take"] = 1;
    args["startedAt"] = started_at;
    return args;
}

// SHA-256 of a file as sha256sum prints it.
std::string sha256sum(const fs::path& path) {
    const auto out = testing::run({"/usr/bin/sha256sum", path.string()});
    return out.out.substr(0, 64);
}

class SegmentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::shared_x_server(); }

    commands::Reply call(std::string_view name, const Json& args = Json::object()) {
        return testing::call_command(backend_.dispatcher(), name, args);
    }

    std::size_t events_with_phase(std::string_view phase) { return events_.progress_count(phase); }

    // Records the window for a little over a second and returns the clip.
    fs::path record(std::uint32_t window, std::int64_t started_at) {
        const auto started = call("start_recording", start_args(window, started_at));
        EXPECT_TRUE(started) << started.error().text;
        if (!started) return {};
        const fs::path clip = started->get<std::string>();
        std::this_thread::sleep_for(1200ms);
        const auto during = call("prepare_segment_file", {{"path", clip.string()}});
        EXPECT_FALSE(during);
        if (!during) {
            EXPECT_EQ(during.error().text, "That segment is still recording.");
        }
        const auto stopped = call("stop_recording", {{"seconds", 1}});
        EXPECT_TRUE(stopped) << stopped.error().text;
        return clip;
    }

    // Waits until the stop's worker has made the clip's upload copy.
    void wait_for_stop_copy(const fs::path& clip) {
        (void)backend_.lapse_builds().hold(library::upload_copy_path(fs::canonical(clip)));
    }

    testing::TempHome home_;
    testing::RecordedEvents events_;
    Backend backend_{events_};
};

TEST_F(SegmentTest, ARecordedClipIsAcceptedAsASignedSegment) {
    testing::DevServer server;
    const std::string token = server.demo_token();
    auto window = testing::open_test_window({"--undecorated", "--size", "320x240", "--colors", "D02020,2020D0"});
    const fs::path clip = record(window.id, 1700000000000);
    ASSERT_FALSE(clip.empty());

    const auto prepared = call("prepare_segment_file", {{"path", clip.string()}});
    ASSERT_TRUE(prepared) << prepared.error().text;
    std::vector<std::string> keys;
    for (const auto& [key, value] : prepared->items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"captureHash", "uploadPath", "uploadHash", "aiUse", "seconds", "bytes",
                                              "sealed"}));
    EXPECT_EQ(prepared->at("sealed"), true);
    const fs::path upload = prepared->at("uploadPath").get<std::string>();
    EXPECT_EQ(upload, clip.parent_path() / ("upload-" + clip.filename().string()));
    EXPECT_EQ(prepared->at("captureHash"), sha256sum(clip));
    EXPECT_EQ(prepared->at("captureHash"), seal::read_seal_file(*library::seal_path(clip))->capture_hash);
    EXPECT_EQ(prepared->at("uploadHash"), sha256sum(upload));
    EXPECT_EQ(prepared->at("bytes"), fs::file_size(upload));
    EXPECT_EQ(prepared->at("seconds"), 1);
    const auto facts = library::read_take_facts(clip);
    ASSERT_TRUE(facts);
    EXPECT_EQ(prepared->at("aiUse"), facts->ai_use ? Json(*facts->ai_use) : Json(nullptr));
    EXPECT_GE(events_with_phase("read"), 4u) << "0 and the end, for the clip and for its copy";
    const auto probed = testing::ffprobe_clip(upload);
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->codec, "h264");

    // Prepared again with nothing changed: the same copy, not built again.
    const auto lapse_before = events_with_phase("lapse");
    const auto again = call("prepare_segment_file", {{"path", clip.string()}});
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(*again, *prepared);
    EXPECT_EQ(events_with_phase("lapse"), lapse_before);

    // The panel's side of the exchange: device, slot, canonical manifest
    // (nlohmann::json keeps its keys sorted and writes no white space).
    const auto device = server.call("POST", "/api/recorder/devices",
                                    {{"publicKey", call("recorder_public_key")->get<std::string>()}}, token);
    ASSERT_LT(device.status, 300) << device.body;
    const std::string device_id = device.json()["data"]["id"];
    const auto slot =
        server.call("POST", "/api/recorder/segments", {{"artworkId", kDemoArtworkId}, {"deviceId", device_id}}, token);
    ASSERT_LT(slot.status, 300) << slot.body;
    const auto slot_data = slot.json()["data"];
    nlohmann::json manifest = {{"artworkId", kDemoArtworkId},
                               {"captureHash", prepared->at("captureHash")},
                               {"deviceId", device_id},
                               {"recordedApp", "macos.brivon"},
                               {"recordedDuration", 1},
                               {"segmentId", slot_data["segmentId"]},
                               {"uploadHash", prepared->at("uploadHash")}};
    if (prepared->at("aiUse").is_string()) manifest["aiUse"] = prepared->at("aiUse").get<std::string>();
    for (const char* key : {"nonce", "previousHash"}) {
        if (slot_data.contains(key) && slot_data[key].is_string() && !slot_data[key].get<std::string>().empty()) {
            manifest[key] = slot_data[key];
        }
    }
    const std::string manifest_text = manifest.dump();
    const auto signature = call("sign_message", {{"message", manifest_text}});
    ASSERT_TRUE(signature) << signature.error().text;

    const std::string url = server.web_origin() + "/api/artworks/" + std::string(kDemoArtworkId) + "/segment";
    auto upload_args = [&](const fs::path& path, const std::string& manifest_sent) {
        return Json{{"path", path.string()},
                    {"url", url},
                    {"token", token},
                    {"manifest", manifest_sent},
                    {"signature", signature->get<std::string>()}};
    };

    // What the web application refuses comes back as its own message; a
    // file that is not the one whose hash was signed is caught here, as it
    // goes out, and never arrives whole.
    std::string tampered_manifest = manifest_text;
    tampered_manifest.replace(tampered_manifest.find("\"recordedDuration\":1"), 20, "\"recordedDuration\":2");
    const fs::path tampered_file = clip.parent_path() / "upload-1.mp4";
    fs::copy_file(upload, tampered_file);
    {
        std::fstream file(tampered_file, std::ios::binary | std::ios::in | std::ios::out);
        const auto middle = static_cast<std::streamoff>(fs::file_size(tampered_file) / 2);
        file.seekg(middle);
        const char byte = static_cast<char>(file.get() ^ 1);
        file.seekp(middle);
        file.put(byte);
    }
    // Uploads go only to the web application's own origin: here, the
    // stand-in's.
    Backend uploader(events_, updates::embedded_settings(), server.web_origin());
    auto upload_call = [&](const Json& args) {
        return testing::call_command(uploader.dispatcher(), "upload_segment", args);
    };
    const std::string failed = "This clip could not be uploaded. It stays on this computer.";
    const struct {
        const char* what;
        Json args;
        std::string text;
    } refused[] = {
        {"manifest changed after signing", upload_args(upload, tampered_manifest),
         failed + " The website said: \u201cThe segment signature does not match this device's key\u201d."},
        {"another file", upload_args(tampered_file, manifest_text), failed},
    };
    for (const auto& c : refused) {
        const auto reply = upload_call(c.args);
        ASSERT_FALSE(reply) << c.what;
        EXPECT_EQ(reply.error().text, c.text) << c.what;
    }
    // The build's own web application is not this stand-in: refused before
    // anything is sent.
    const auto elsewhere = call("upload_segment", upload_args(upload, manifest_text));
    ASSERT_FALSE(elsewhere);
    EXPECT_EQ(elsewhere.error().text, failed);

    const auto sent = upload_call(upload_args(upload, manifest_text));
    ASSERT_TRUE(sent) << sent.error().text;
    EXPECT_EQ(*sent, nullptr);
    EXPECT_GE(events_with_phase("up"), 1u);

    const auto library = server.call("GET", "/api/library", nullptr, token).json();
    bool listed = false;
    for (const auto& artwork : library["data"]["artworks"]) {
        if (artwork["id"] != kDemoArtworkId) continue;
        for (const auto& segment : artwork["segments"]) {
            if (segment["source"] != "segment-" + slot_data["segmentId"].get<std::string>() + ".mp4") continue;
            listed = true;
            EXPECT_EQ(segment["sealed"], true);
        }
    }
    EXPECT_TRUE(listed) << library.dump();

    // A clip without a seal (as one saved from an interrupted recording)
    // is sent as one: its manifest says so, and the web application keeps it
    // apart from sealed ones.
    const fs::path unsealed = record(window.id, 1700000005000);
    ASSERT_FALSE(unsealed.empty());
    fs::remove(*library::seal_path(unsealed));
    const auto prepared_unsealed = call("prepare_segment_file", {{"path", unsealed.string()}});
    ASSERT_TRUE(prepared_unsealed) << prepared_unsealed.error().text;
    EXPECT_EQ(prepared_unsealed->at("sealed"), false);
    const auto second_slot =
        server.call("POST", "/api/recorder/segments", {{"artworkId", kDemoArtworkId}, {"deviceId", device_id}}, token);
    ASSERT_LT(second_slot.status, 300) << second_slot.body;
    const auto second_data = second_slot.json()["data"];
    nlohmann::json second = {{"artworkId", kDemoArtworkId},
                             {"captureHash", prepared_unsealed->at("captureHash")},
                             {"deviceId", device_id},
                             {"recordedApp", "macos.brivon"},
                             {"recordedDuration", 1},
                             {"seal", "none"},
                             {"segmentId", second_data["segmentId"]},
                             {"uploadHash", prepared_unsealed->at("uploadHash")}};
    if (prepared_unsealed->at("aiUse").is_string()) second["aiUse"] = prepared_unsealed->at("aiUse").get<std::string>();
    for (const char* key : {"nonce", "previousHash"}) {
        if (second_data.contains(key) && second_data[key].is_string() && !second_data[key].get<std::string>().empty()) {
            second[key] = second_data[key];
        }
    }
    const auto second_signature = call("sign_message", {{"message", second.dump()}});
    ASSERT_TRUE(second_signature) << second_signature.error().text;
    const auto second_sent = upload_call(Json{{"path", prepared_unsealed->at("uploadPath")},
                                              {"url", url},
                                              {"token", token},
                                              {"manifest", second.dump()},
                                              {"signature", second_signature->get<std::string>()}});
    ASSERT_TRUE(second_sent) << second_sent.error().text;
    const auto later = server.call("GET", "/api/library", nullptr, token).json();
    bool kept_apart = false;
    for (const auto& artwork : later["data"]["artworks"]) {
        for (const auto& segment : artwork["segments"]) {
            if (segment["source"] == "segment-" + second_data["segmentId"].get<std::string>() + ".mp4") {
                kept_apart = segment["sealed"] == false;
            }
        }
    }
    EXPECT_TRUE(kept_apart) << later.dump();
}

TEST_F(SegmentTest, ClipsThatCannotBeSentAreRefusedWithTheirSentence) {
    auto window = testing::open_test_window({"--undecorated", "--size", "160x120", "--color", "3070B0"});
    const fs::path changed = record(window.id, 1700000001000);
    const fs::path bad_seal = record(window.id, 1700000002000);
    ASSERT_FALSE(changed.empty());
    ASSERT_FALSE(bad_seal.empty());
    const fs::path folder = changed.parent_path();
    // The stop made their upload copies; a refusal leaves them as they are.
    wait_for_stop_copy(changed);
    wait_for_stop_copy(bad_seal);
    const std::string copies[] = {testing::read_file(library::upload_copy_path(changed)),
                                  testing::read_file(library::upload_copy_path(bad_seal))};
    ASSERT_FALSE(copies[0].empty());
    ASSERT_FALSE(copies[1].empty());

    {
        std::ofstream out(changed, std::ios::binary | std::ios::app);
        out << 'x';
    }
    testing::write_file(*library::seal_path(bad_seal), "{not a seal");
    const fs::path unfinished = folder / "1700000003000.mp4";
    testing::write_file(unfinished, std::string("\0\0\0\x20", 4) + "ftypisom" + std::string(200, '\0'));
    const fs::path outside = home_.home() / "1700000004000.mp4";
    fs::copy_file(changed, outside);

    const struct {
        const char* what;
        std::string path;
        std::string text;
    } cases[] = {
        {"changed after its seal", changed.string(), "This recording was changed after it was saved."},
        {"unreadable seal", bad_seal.string(), "This recording was changed after it was saved."},
        {"never finished saving", unfinished.string(),
         "This recording did not finish saving and cannot be synced. Its file stays on this computer."},
        {"outside the recording folders", outside.string(), "This clip could not be uploaded."},
        {"not there", (folder / "1700000005000.mp4").string(), "This clip could not be uploaded."},
        {"relative", "1700000001000.mp4", "This clip could not be uploaded."},
    };
    for (const auto& c : cases) {
        const auto reply = call("prepare_segment_file", {{"path", c.path}});
        ASSERT_FALSE(reply) << c.what;
        EXPECT_EQ(reply.error().text, c.text) << c.what;
    }
    EXPECT_FALSE(fs::exists(library::upload_copy_path(unfinished)));
    EXPECT_EQ(testing::read_file(library::upload_copy_path(changed)), copies[0]);
    EXPECT_EQ(testing::read_file(library::upload_copy_path(bad_seal)), copies[1]);
}

}  // namespace
}  // namespace brivon
