// A recorded clip made ready as a segment and sent to the stand-in web
// application the way the panel does it: device, slot, signed manifest,
// upload. The upload copy and its hash come from the stop; a copy changed
// since is never sent, and a clip without the stop's record goes the long
// way. Also the refusals of the preparation.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/backend.hpp"
#include "lapse/upload_record.hpp"
#include "library/layout.hpp"
#include "library/take_facts.hpp"
#include "seal/seal_record.hpp"
#include "seal/verification.hpp"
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

    // The panel's side of the exchange for a prepared clip: the device, a
    // slot, the canonical manifest (nlohmann::json keeps its keys sorted and
    // writes no white space) and its signature.
    struct Signed {
        std::string segment_id;
        std::string manifest;
        std::string signature;
    };
    Signed sign_for_slot(testing::DevServer& server, const std::string& token, const Json& prepared) {
        const auto device = server.call("POST", "/api/recorder/devices",
                                        {{"publicKey", call("recorder_public_key")->get<std::string>()}}, token);
        EXPECT_LT(device.status, 300) << device.body;
        const std::string device_id = device.json()["data"]["id"];
        const auto slot = server.call("POST", "/api/recorder/segments",
                                      {{"artworkId", kDemoArtworkId}, {"deviceId", device_id}}, token);
        EXPECT_LT(slot.status, 300) << slot.body;
        const auto slot_data = slot.json()["data"];
        nlohmann::json manifest = {{"artworkId", kDemoArtworkId},
                                   {"captureHash", prepared.at("captureHash")},
                                   {"deviceId", device_id},
                                   {"recordedApp", "macos.brivon"},
                                   {"recordedDuration", 1},
                                   {"segmentId", slot_data["segmentId"]},
                                   {"uploadHash", prepared.at("uploadHash")}};
        if (prepared.at("aiUse").is_string()) manifest["aiUse"] = prepared.at("aiUse").get<std::string>();
        if (prepared.at("sealed") == false) manifest["seal"] = "none";
        for (const char* key : {"nonce", "previousHash"}) {
            if (slot_data.contains(key) && slot_data[key].is_string() && !slot_data[key].get<std::string>().empty()) {
                manifest[key] = slot_data[key];
            }
        }
        const std::string text = manifest.dump();
        const auto signature = call("sign_message", {{"message", text}});
        EXPECT_TRUE(signature) << signature.error().text;
        return {slot_data["segmentId"].get<std::string>(), text, signature ? signature->get<std::string>() : ""};
    }

    // Sends the prepared clip's upload copy with its signed manifest through
    // a backend that uploads to the stand-in.
    commands::Reply send(testing::DevServer& server, const std::string& token, const Json& prepared,
                         const Signed& signed_for) {
        Backend uploader(events_, updates::embedded_settings(), server.web_origin());
        const std::string url = server.web_origin() + "/api/artworks/" + std::string(kDemoArtworkId) + "/segment";
        return testing::call_command(uploader.dispatcher(), "upload_segment",
                                     Json{{"path", prepared.at("uploadPath")},
                                          {"url", url},
                                          {"token", token},
                                          {"manifest", signed_for.manifest},
                                          {"signature", signed_for.signature}});
    }

    // The library's entry for a segment: its "sealed" flag, or nothing
    // when the library does not list it.
    std::optional<bool> listed_sealed(testing::DevServer& server, const std::string& token,
                                      const std::string& segment_id) {
        const auto library = server.call("GET", "/api/library", nullptr, token).json();
        for (const auto& artwork : library["data"]["artworks"]) {
            for (const auto& segment : artwork["segments"]) {
                if (segment["source"] == "segment-" + segment_id + ".mp4") return segment["sealed"].get<bool>();
            }
        }
        return std::nullopt;
    }

    testing::TempHome home_;
    testing::RecordedEvents events_;
    Backend backend_{events_};
};

// Flips one byte in the middle of a file, leaving its size and, with
// touch -r from a copy of its times taken before, its times as they were.
void edit_in_place_keeping_times(const fs::path& file) {
    const fs::path times = file.string() + ".times";
    testing::run({"/usr/bin/touch", "-r", file.string(), times.string()});
    {
        std::fstream stream(file, std::ios::binary | std::ios::in | std::ios::out);
        const auto middle = static_cast<std::streamoff>(fs::file_size(file) / 2);
        stream.seekg(middle);
        const char byte = static_cast<char>(stream.get() ^ 1);
        stream.seekp(middle);
        stream.put(byte);
    }
    testing::run({"/usr/bin/touch", "-r", times.string(), file.string()});
    fs::remove(times);
}

const std::string kFailedText = "This clip could not be uploaded. It stays on this computer.";

TEST_F(SegmentTest, ARecordedClipIsAcceptedAsASignedSegment) {
    testing::DevServer server;
    const std::string token = server.demo_token();
    auto window = testing::open_test_window({"--undecorated", "--size", "320x240", "--colors", "D02020,2020D0"});
    const fs::path clip = record(window.id, 1700000000000);
    ASSERT_FALSE(clip.empty());

    // The stop made the upload copy and kept its hash: preparing reads
    // neither file and builds nothing.
    const auto prepared = call("prepare_segment_file", {{"path", clip.string()}});
    ASSERT_TRUE(prepared) << prepared.error().text;
    std::vector<std::string> keys;
    for (const auto& [key, value] : prepared->items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"captureHash", "uploadPath", "uploadHash", "aiUse", "seconds", "bytes",
                                              "sealed"}));
    EXPECT_EQ(events_with_phase("read"), 0u);
    EXPECT_EQ(events_with_phase("lapse"), 0u);
    EXPECT_EQ(prepared->at("sealed"), true);
    const fs::path upload = prepared->at("uploadPath").get<std::string>();
    EXPECT_EQ(upload, clip.parent_path() / ("upload-" + clip.filename().string()));
    EXPECT_EQ(prepared->at("captureHash"), sha256sum(clip));
    EXPECT_EQ(prepared->at("captureHash"), seal::read_seal_file(*library::seal_path(clip))->capture_hash);
    EXPECT_EQ(prepared->at("uploadHash"), sha256sum(upload));
    EXPECT_EQ(prepared->at("bytes"), fs::file_size(upload));
    EXPECT_EQ(prepared->at("seconds"), 1);
    const auto kept = lapse::read_upload_record(clip);
    ASSERT_TRUE(kept);
    EXPECT_EQ(prepared->at("captureHash"), kept->capture_hash);
    EXPECT_EQ(prepared->at("uploadHash"), kept->upload_hash);
    const auto facts = library::read_take_facts(clip);
    ASSERT_TRUE(facts);
    EXPECT_EQ(prepared->at("aiUse"), facts->ai_use ? Json(*facts->ai_use) : Json(nullptr));
    const auto probed = testing::ffprobe_clip(upload);
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->codec, "h264");

    // Prepared again with nothing changed: the same answer.
    const auto again = call("prepare_segment_file", {{"path", clip.string()}});
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(*again, *prepared);
    EXPECT_EQ(events_with_phase("lapse"), 0u);

    const auto signed_for = sign_for_slot(server, token, *prepared);
    auto with = [&](const fs::path& path, const std::string& manifest) {
        Json args = *prepared;
        args["uploadPath"] = path.string();
        return std::pair(args, Signed{signed_for.segment_id, manifest, signed_for.signature});
    };
    // What the web application refuses comes back as its own message; a
    // file that is not the one whose hash was signed is caught here, as it
    // goes out, and never arrives whole.
    std::string tampered_manifest = signed_for.manifest;
    tampered_manifest.replace(tampered_manifest.find("\"recordedDuration\":1"), 20, "\"recordedDuration\":2");
    const fs::path tampered_file = clip.parent_path() / "upload-1.mp4";
    fs::copy_file(upload, tampered_file);
    edit_in_place_keeping_times(tampered_file);
    const struct {
        const char* what;
        std::pair<Json, Signed> sent;
        std::string text;
    } refused[] = {
        {"manifest changed after signing", with(upload, tampered_manifest),
         kFailedText + " The website said: \u201cThe segment signature does not match this device's key\u201d."},
        {"another file", with(tampered_file, signed_for.manifest), kFailedText},
    };
    for (const auto& c : refused) {
        const auto reply = send(server, token, c.sent.first, c.sent.second);
        ASSERT_FALSE(reply) << c.what;
        EXPECT_EQ(reply.error().text, c.text) << c.what;
    }
    // The build's own web application is not this stand-in: refused before
    // anything is sent.
    const std::string url = server.web_origin() + "/api/artworks/" + std::string(kDemoArtworkId) + "/segment";
    const auto elsewhere = call("upload_segment", {{"path", upload.string()},
                                                   {"url", url},
                                                   {"token", token},
                                                   {"manifest", signed_for.manifest},
                                                   {"signature", signed_for.signature}});
    ASSERT_FALSE(elsewhere);
    EXPECT_EQ(elsewhere.error().text, kFailedText);

    // The copy the stop made is what arrives.
    const auto sent = send(server, token, *prepared, signed_for);
    ASSERT_TRUE(sent) << sent.error().text;
    EXPECT_EQ(*sent, nullptr);
    EXPECT_GE(events_with_phase("up"), 1u);
    EXPECT_EQ(server.call("GET", "/__test/uploads").json()["data"].back()["file"]["sha256"], kept->upload_hash);
    EXPECT_EQ(listed_sealed(server, token, signed_for.segment_id), true);

    // A clip without a seal (as one saved from an interrupted recording)
    // is sent as one: its manifest says so, and the web application keeps it
    // apart from sealed ones.
    const fs::path unsealed = record(window.id, 1700000005000);
    ASSERT_FALSE(unsealed.empty());
    wait_for_stop_copy(unsealed);
    fs::remove(*library::seal_path(unsealed));
    const auto prepared_unsealed = call("prepare_segment_file", {{"path", unsealed.string()}});
    ASSERT_TRUE(prepared_unsealed) << prepared_unsealed.error().text;
    EXPECT_EQ(prepared_unsealed->at("sealed"), false);
    const auto second = sign_for_slot(server, token, *prepared_unsealed);
    const auto second_sent = send(server, token, *prepared_unsealed, second);
    ASSERT_TRUE(second_sent) << second_sent.error().text;
    EXPECT_EQ(listed_sealed(server, token, second.segment_id), false);
}

TEST_F(SegmentTest, ACopyChangedAfterItsStopIsNeverSent) {
    testing::DevServer server;
    const std::string token = server.demo_token();
    auto window = testing::open_test_window({"--undecorated", "--size", "320x240", "--colors", "30A050,A03050"});
    const fs::path clip = record(window.id, 1700000010000);
    ASSERT_FALSE(clip.empty());
    const auto prepared = call("prepare_segment_file", {{"path", clip.string()}});
    ASSERT_TRUE(prepared) << prepared.error().text;
    const fs::path upload = prepared->at("uploadPath").get<std::string>();

    // Edited in place with its size and times kept, the copy still looks
    // like the one the stop made; its bytes do not.
    edit_in_place_keeping_times(upload);
    const auto again = call("prepare_segment_file", {{"path", clip.string()}});
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(*again, *prepared);
    const auto signed_for = sign_for_slot(server, token, *again);
    const auto sent = send(server, token, *again, signed_for);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().text, kFailedText);
    EXPECT_EQ(server.call("GET", "/__test/uploads").json()["data"].size(), 0u);
    EXPECT_EQ(listed_sealed(server, token, signed_for.segment_id), std::nullopt);

    // The clip edited the same way is not what its seal signs, and checking
    // it the long way (as brivon --verify does) says so.
    edit_in_place_keeping_times(clip);
    EXPECT_EQ(seal::inspect_seal(clip).check.integrity, seal::Integrity::Changed);
}

TEST_F(SegmentTest, AClipWithoutItsStopRecordGoesTheLongWay) {
    testing::DevServer server;
    const std::string token = server.demo_token();
    auto window = testing::open_test_window({"--undecorated", "--size", "160x120", "--color", "B07030"});
    const struct {
        const char* what;
        std::int64_t started_at;
        std::function<void(const fs::path& record)> change;
    } cases[] = {
        {"no record", 1700000020000, [](const fs::path& record) { fs::remove(record); }},
        {"a garbled record", 1700000030000, [](const fs::path& record) { testing::write_file(record, "{\"bytes\":"); }},
        {"a record past its size limit", 1700000040000,
         [](const fs::path& record) {
             testing::write_file(record, testing::read_file(record) + std::string(lapse::kMaxUploadRecordBytes, ' '));
         }},
    };
    for (const auto& c : cases) {
        const fs::path clip = record(window.id, c.started_at);
        ASSERT_FALSE(clip.empty()) << c.what;
        const auto from_stop = call("prepare_segment_file", {{"path", clip.string()}});
        ASSERT_TRUE(from_stop) << c.what << ": " << from_stop.error().text;
        const fs::path record_file =
            library::seal_path(clip)->parent_path() / (clip.filename().string() + ".upload.json");
        ASSERT_TRUE(fs::is_regular_file(record_file)) << c.what;
        c.change(record_file);

        const auto reads = events_with_phase("read");
        const auto prepared = call("prepare_segment_file", {{"path", clip.string()}});
        ASSERT_TRUE(prepared) << c.what << ": " << prepared.error().text;
        // Both files were hashed, as before the stop kept anything, and the
        // answer is the one the stop's record gave.
        EXPECT_GE(events_with_phase("read") - reads, 4u) << c.what << ": 0 and the end, for the clip and its copy";
        EXPECT_EQ(*prepared, *from_stop) << c.what;
        EXPECT_EQ(prepared->at("sealed"), true) << c.what;
        EXPECT_EQ(prepared->at("captureHash"), sha256sum(clip)) << c.what;
        EXPECT_EQ(prepared->at("uploadHash"), sha256sum(prepared->at("uploadPath").get<std::string>())) << c.what;
        const auto signed_for = sign_for_slot(server, token, *prepared);
        const auto sent = send(server, token, *prepared, signed_for);
        ASSERT_TRUE(sent) << c.what << ": " << sent.error().text;
        EXPECT_EQ(listed_sealed(server, token, signed_for.segment_id), true) << c.what;
    }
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
