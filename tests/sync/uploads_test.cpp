// The upload commands' checks, and the process upload end to end against the
// stand-in web application.

#include "sync/uploads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "app/backend.hpp"
#include "library/layout.hpp"
#include "recorder/recorder.hpp"
#include "support/dev_server.hpp"
#include "support/recorded_events.hpp"
#include "support/temp_home.hpp"

namespace brivon::sync {
namespace {

namespace fs = std::filesystem;
using testing::kDemoArtworkId;

const std::string kToken(40, 't');

void write_mp4_like(const fs::path& path, std::size_t size = 4096) {
    std::string bytes(size, '\x01');
    const std::string head = std::string("\0\0\0\x20", 4) + "ftypisom";
    bytes.replace(0, std::min(size, head.size()), head.substr(0, std::min(size, head.size())));
    testing::write_file(path, bytes);
}

class UploadsTest : public ::testing::Test {
protected:
    UploadsTest() {
        folder_ = *library::artwork_folder(kDemoArtworkId);
        clip_ = folder_ / "1700000000000.mp4";
        write_mp4_like(clip_);
        write_mp4_like(folder_ / "upload-1700000000000.mp4");
        process_ = folder_ / "1700000000000-process.mp4";
        write_mp4_like(process_);
        testing::write_file(folder_ / "1700000000000-process.json", "{}");
    }

    commands::UploadSegmentArgs segment(const std::string& url) const {
        return {clip_.string(), url, kToken, R"({"artworkId":"x","segmentId":"s1"})", "c2ln"};
    }

    commands::UploadProcessArgs process(const std::string& url) const {
        return {process_.string(), url, kToken, 42, {{"1700000000000.mp4", 1700000000000, 60}}};
    }

    testing::TempHome home_;
    testing::RecordedEvents events_;
    fs::path folder_;
    fs::path clip_;
    fs::path process_;
};

// Nothing listens on port 9 of this computer: any attempt to send would
// answer with the offline text instead of the refusal. The tests take it for
// the web application's origin.
constexpr std::string_view kOrigin = "http://127.0.0.1:9";

TEST_F(UploadsTest, SegmentRefusalsSendNothing) {
    const std::string url = std::string(kOrigin) + "/api/artworks/" + std::string(kDemoArtworkId) + "/segment";
    const std::string failed(kSegmentFailedText);
    auto with = [&](auto change) {
        auto args = segment(url);
        change(args);
        return args;
    };
    const fs::path outside = home_.home() / "1700000000000.mp4";
    write_mp4_like(outside);
    const fs::path empty = folder_ / "1700000000001.mp4";
    testing::write_file(empty, "");
    const fs::path not_mp4 = folder_ / "1700000000002.mp4";
    testing::write_file(not_mp4, std::string(100, 'x'));
    const fs::path nested = folder_ / std::string(kDemoArtworkId) / "1700000000000.mp4";
    write_mp4_like(nested);
    const fs::path upper = folder_ / "17.MP4";
    write_mp4_like(upper);

    const struct {
        const char* what;
        commands::UploadSegmentArgs args;
        std::string text;
    } cases[] = {
        {"token of 19 bytes", with([](auto& a) { a.token = std::string(19, 't'); }), "Sign in required."},
        {"token with a line feed", with([](auto& a) { a.token += "\n"; }), "Sign in required."},
        {"token of 16,001 bytes", with([](auto& a) { a.token = std::string(16'001, 't'); }), "Sign in required."},
        {"manifest of 8,193 bytes", with([](auto& a) { a.manifest = std::string(8193, 'm'); }), failed},
        {"signature with a line feed", with([](auto& a) { a.signature = "a\nb"; }), failed},
        {"signature of 201 bytes", with([](auto& a) { a.signature = std::string(201, 's'); }), failed},
        {"outside the roots", with([&](auto& a) { a.path = outside.string(); }), failed},
        {"a folder too deep", with([&](auto& a) { a.path = nested.string(); }), failed},
        {"upper-case extension", with([&](auto& a) { a.path = upper.string(); }), failed},
        {"through ..", with([&](auto& a) { a.path = (folder_ / ".." / ".." / "x.mp4").string(); }), failed},
        {"empty file", with([&](auto& a) { a.path = empty.string(); }), failed},
        {"not an MP4 file", with([&](auto& a) { a.path = not_mp4.string(); }), failed},
        {"the process kind", with([&](auto& a) { a.url.replace(a.url.size() - 7, 7, "process"); }), failed},
        {"another artwork",
         with([&](auto& a) { a.url = "http://127.0.0.1:9/api/artworks/00000000-0000-0000-0000-000000000000/segment"; }),
         failed},
        {"another host", with([&](auto& a) { a.url.replace(7, 9, "example.org"); }), failed},
        {"another loopback port", with([&](auto& a) { a.url.replace(17, 1, "4444"); }), failed},
        {"the loopback name", with([&](auto& a) { a.url.replace(7, 9, "localhost"); }), failed},
        {"https instead of http", with([&](auto& a) { a.url.insert(4, "s"); }), failed},
        {"a manifest that names no segment", with([](auto& a) { a.manifest = R"({"artworkId":"x"})"; }), failed},
        {"an upload hash that is no digest",
         with([](auto& a) { a.manifest = R"({"segmentId":"s1","uploadHash":")" + std::string(63, 'a') + "\"}"; }),
         failed},
        {"an upload hash in upper case",
         with([](auto& a) { a.manifest = R"({"segmentId":"s1","uploadHash":")" + std::string(64, 'A') + "\"}"; }),
         failed},
        {"an upload hash that is a number", with([](auto& a) { a.manifest = R"({"segmentId":"s1","uploadHash":1})"; }),
         failed},
    };
    for (const auto& c : cases) {
        const auto sent = upload_segment(c.args, events_, {}, kOrigin);
        ASSERT_FALSE(sent) << c.what;
        EXPECT_EQ(sent.error().text, c.text) << c.what;
    }
    EXPECT_TRUE(events_.events().empty());

    // The recorded clip and its upload copy pass the checks: they are sent,
    // and find nobody there.
    for (const auto& name : {"1700000000000.mp4", "upload-1700000000000.mp4"}) {
        auto args = segment(url);
        args.path = (folder_ / name).string();
        EXPECT_EQ(upload_segment(args, events_, {}, kOrigin).error().text, kSegmentOfflineText) << name;
    }
}

TEST_F(UploadsTest, ProcessRefusalsSendNothing) {
    const std::string url = std::string(kOrigin) + "/api/artworks/" + std::string(kDemoArtworkId) + "/process";
    const std::string failed(kProcessFailedText);
    auto with = [&](auto change) {
        auto args = process(url);
        change(args);
        return args;
    };
    std::vector<commands::ProcessTake> five_hundred(500, {"1.mp4", 1, 1});
    std::vector<commands::ProcessTake> five_hundred_one(501, {"1.mp4", 1, 1});
    const fs::path deeper = folder_ / "x" / "1700000000000-process.mp4";
    write_mp4_like(deeper);
    const fs::path empty = folder_ / "1-process.mp4";
    testing::write_file(empty, "");

    const struct {
        const char* what;
        commands::UploadProcessArgs args;
        std::string text;
    } cases[] = {
        {"short token", with([](auto& a) { a.token = "short"; }), "Sign in required."},
        {"negative minutes", with([](auto& a) { a.minutes = -1; }), failed},
        {"100,001 minutes", with([](auto& a) { a.minutes = 100'001; }), failed},
        {"no takes", with([](auto& a) { a.takes.clear(); }), failed},
        {"501 takes", with([&](auto& a) { a.takes = five_hundred_one; }), failed},
        {"take upload-17.mp4", with([](auto& a) { a.takes[0].name = "upload-17.mp4"; }), failed},
        {"take 17.MP4", with([](auto& a) { a.takes[0].name = "17.MP4"; }), failed},
        {"two folders below the artwork", with([&](auto& a) { a.path = deeper.string(); }), failed},
        {"not a time-lapse name", with([&](auto& a) { a.path = clip_.string(); }), failed},
        {"the segment kind", with([&](auto& a) { a.url.replace(a.url.size() - 7, 7, "segment"); }), failed},
        {"empty file", with([&](auto& a) { a.path = empty.string(); }), std::string(kProcessTooLargeText)},
    };
    for (const auto& c : cases) {
        const auto sent = upload_process(c.args, events_, {}, kOrigin);
        ASSERT_FALSE(sent) << c.what;
        EXPECT_EQ(sent.error().text, c.text) << c.what;
    }
    // The limits themselves pass: 500 takes and 100,000 minutes get sent.
    EXPECT_EQ(upload_process(with([&](auto& a) {
                                 a.takes = five_hundred;
                                 a.minutes = 100'000;
                             }),
                             events_, {}, kOrigin)
                  .error()
                  .text,
              kProcessOfflineText);
    EXPECT_TRUE(fs::exists(process_)) << "a failed upload keeps the time-lapse";
}

TEST_F(UploadsTest, ProcessUploadDeletesTheTimeLapseAndItsNoteOnlyAfterSuccess) {
    testing::DevServer server;
    const std::string url = server.web_origin() + "/api/artworks/" + std::string(kDemoArtworkId) + "/process";
    auto args = process(url);
    args.token = server.demo_token();

    server.script({{"path", "/api/artworks/" + std::string(kDemoArtworkId) + "/process"},
                   {"status", 500},
                   {"body", "<html>oops</html>"}});
    const auto failed = upload_process(args, events_, {}, server.web_origin());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text, kProcessUploadFailedText);
    EXPECT_TRUE(fs::exists(process_));
    EXPECT_TRUE(fs::exists(folder_ / "1700000000000-process.json"));

    const auto sent = upload_process(args, events_, {}, server.web_origin());
    ASSERT_TRUE(sent) << sent.error().text;
    EXPECT_FALSE(fs::exists(process_));
    EXPECT_FALSE(fs::exists(folder_ / "1700000000000-process.json"));
    EXPECT_TRUE(fs::exists(clip_)) << "the clips stay";
    const auto events = events_.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().payload["phase"], "up");
    EXPECT_EQ(events.back().payload["done"], events.back().payload["total"]);
    EXPECT_EQ(events.back().payload["bytes"], events.back().payload["total"]);
}

// A stop must never wait for the network: with every transfer worker held
// by an upload the server never answers, stop_recording still answers, and
// it answers before any of the stalled uploads does.
TEST_F(UploadsTest, StalledUploadsNeverHoldUpAStop) {
    constexpr int kStalled = 33;  // one more than the workers may ever be
    std::unique_ptr<Backend> made;
    // Declared after the backend, so it goes first: its stalled connections
    // then fail at once and the backend's workers can finish.
    testing::DevServer server;
    made = std::make_unique<Backend>(events_, updates::embedded_settings(), server.web_origin());
    Backend& backend = *made;
    const std::string path = "/api/artworks/" + std::string(kDemoArtworkId) + "/process";
    server.script({{"path", path}, {"behaviour", "stall"}, {"times", kStalled}});

    std::atomic<int> uploads_answered{0};
    std::mutex mutex;
    std::string first_answer;
    Json take = Json::object();
    take["name"] = "1700000000000.mp4";
    take["recordedAt"] = 1700000000000;
    take["seconds"] = 60;
    Json upload = Json::object();
    upload["path"] = process_.string();
    upload["url"] = server.web_origin() + path;
    upload["token"] = server.demo_token();
    upload["minutes"] = 42;
    upload["takes"] = Json::array({take});
    for (int i = 0; i < kStalled; ++i) {
        backend.dispatcher().dispatch("upload_process", upload, {}, [&](commands::Reply reply) {
            std::lock_guard lock(mutex);
            if (uploads_answered++ == 0) first_answer = reply ? "ok" : reply.error().text;
        });
    }
    auto seen = [&] {
        int count = 0;
        const auto requests = server.call("GET", "/__test/requests").json();
        for (const auto& request : requests["data"]) count += request["path"] == path ? 1 : 0;
        return count;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (seen() < 32 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_GE(seen(), 32) << "the uploads did not reach the server; the first answered: " << [&] {
        std::lock_guard lock(mutex);
        return first_answer;
    }();

    auto answer = std::make_shared<std::promise<commands::Reply>>();
    auto stopped = answer->get_future();
    backend.dispatcher().dispatch("stop_recording", {{"seconds", 5}}, {},
                                  [answer](commands::Reply reply) { answer->set_value(std::move(reply)); });
    // Bounded so that a fault fails the test instead of hanging it; the
    // uploads stall for longer than this.
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the stop waited for the network";
    EXPECT_EQ(uploads_answered.load(), 0) << first_answer;
    const auto reply = stopped.get();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().text, recorder::kNoRecordingText);
}

TEST(ProcessTakes, WrittenCompactInMemberOrder) {
    EXPECT_EQ(process_takes_text({{"17.mp4", 17, 3}, {"18.mp4", 18, 0}}),
              R"([{"name":"17.mp4","recordedAt":17,"seconds":3},{"name":"18.mp4","recordedAt":18,"seconds":0}])");
}

}  // namespace
}  // namespace brivon::sync
