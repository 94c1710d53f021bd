// The upload runner against the stand-in web application over real HTTP.

#include "sync/upload_runner.hpp"
#include "sync/uploads.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "seal/hex.hpp"
#include "seal/openssl.hpp"
#include "support/dev_server.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "sync/upload_outcome.hpp"

namespace brivon::sync {
namespace {

using namespace std::chrono_literals;
using testing::DevServer;
using testing::kDemoArtworkId;
using testing::TempDir;

constexpr Failure kOffline{"process-offline",
                           "The website is not running, so the time-lapse is waiting on this computer."};
constexpr Failure kFailure{"process-upload-failed",
                           "The time-lapse could not be uploaded. The clips stay on this computer."};

std::string process_path() { return "/api/artworks/" + std::string(kDemoArtworkId) + "/process"; }

// Bytes that pass for an MP4 file: a box size, then "ftyp".
std::filesystem::path write_clip(const TempDir& dir, std::size_t size) {
    std::string bytes(size, '\x07');
    const std::string head = std::string("\0\0\0\x20", 4) + "ftypisom";
    bytes.replace(0, head.size(), head);
    for (std::size_t i = 64; i < size; i += 4096) bytes[i] = static_cast<char>(i / 4096);
    const auto path = dir.path() / "1700000000000-process.mp4";
    testing::write_file(path, bytes);
    return path;
}

UploadRequest process_request(const DevServer& server, const std::string& token, const std::filesystem::path& file,
                              std::string path = process_path()) {
    return UploadRequest{
        server.web_origin() + path,
        token,
        file,
        {{"minutes", "42"}, {"takes", R"([{"name":"1700000000000.mp4","recordedAt":1700000000000,"seconds":60}])"}},
        kOffline,
        kFailure,
        [](std::string_view reply) { return reply_confirms(reply); }};
}

struct ProgressLog {
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    std::vector<std::chrono::steady_clock::time_point> times;

    UploadProgress sink() {
        return [this](std::uint64_t done, std::uint64_t total) {
            std::lock_guard lock(mutex);
            calls.emplace_back(done, total);
            times.push_back(std::chrono::steady_clock::now());
        };
    }
};

class RecordingSink : public EventSink {
public:
    void emit(std::string_view event, const Json& payload, std::optional<std::string_view>) override {
        events.emplace_back(std::string(event), payload);
    }
    std::vector<std::pair<std::string, Json>> events;
};

TEST(UploadRunner, SendsTheFormTheWebApplicationAccepts) {
    DevServer server;
    TempDir dir;
    const auto file = write_clip(dir, 3 * 1024 * 1024 + 17);
    RecordingSink events;
    const auto result = run_upload(process_request(server, server.demo_token(), file), up_progress_events(events));
    ASSERT_TRUE(result) << result.error().text;

    const auto upload = server.call("GET", "/__test/uploads").json()["data"].back();
    EXPECT_EQ(upload["path"], process_path());
    EXPECT_EQ(upload["authorization"], "Bearer");
    std::vector<std::string> order;
    for (const auto& part : upload["parts"]) order.push_back(part["name"].get<std::string>());
    EXPECT_EQ(order, (std::vector<std::string>{"file", "minutes", "takes"}));
    EXPECT_EQ(upload["file"]["type"], "video/mp4");
    EXPECT_EQ(upload["file"]["filename"], "1700000000000-process.mp4");
    EXPECT_EQ(upload["file"]["size"], std::filesystem::file_size(file));
    EXPECT_EQ(upload["fields"]["minutes"], "42");

    ASSERT_FALSE(events.events.empty());
    const auto size = std::filesystem::file_size(file);
    for (const auto& [name, payload] : events.events) {
        EXPECT_EQ(name, "recorder-progress");
        EXPECT_EQ(
            payload.dump(),
            Json({{"phase", "up"}, {"done", payload["done"]}, {"total", size}, {"bytes", size}, {"outputSeconds", 0}})
                .dump());
    }
    EXPECT_EQ(events.events.front().second["done"], 0);
    EXPECT_EQ(events.events.back().second["done"], size);
}

TEST(UploadRunner, ProgressRisesToTheTotalAtMostEveryInterval) {
    DevServer server;
    TempDir dir;
    const auto file = write_clip(dir, 8 * 1024 * 1024);
    const auto size = std::filesystem::file_size(file);
    // The server reads at 4 MB/s, so the upload lasts over a second.
    server.script({{"method", "POST"},
                   {"path", process_path()},
                   {"status", 201},
                   {"body", R"({"data":{}})"},
                   {"bytesPerSecond", 4 * 1024 * 1024}});
    ProgressLog log;
    ASSERT_TRUE(run_upload(process_request(server, "a-token-the-script-does-not-check", file), log.sink()));

    ASSERT_GE(log.calls.size(), 4u);
    EXPECT_EQ(log.calls.front(), std::make_pair(std::uint64_t{0}, size));
    EXPECT_EQ(log.calls.back(), std::make_pair(size, size));
    for (std::size_t i = 1; i < log.calls.size(); ++i) {
        EXPECT_EQ(log.calls[i].second, size);
        EXPECT_GT(log.calls[i].first, log.calls[i - 1].first);
        // Every report but the closing one waits out the interval.
        if (i + 1 < log.calls.size()) {
            EXPECT_GE(log.times[i] - log.times[i - 1], 100ms);
        }
    }
}

TEST(UploadRunner, FailureRepliesAndStatuses) {
    DevServer server;
    TempDir dir;
    const auto file = write_clip(dir, 200 * 1024);
    struct Case {
        int status;
        std::string body;
        std::string content_type;
        std::string text;
    };
    const Case cases[] = {
        {413, R"({"error":{"message":"This clip is larger than the web application takes."}})", "application/json",
         std::string(kFailure) + " The website said: \u201cThis clip is larger than the web application takes\u201d."},
        {500, "<!doctype html><html><body><h1>Internal Server Error</h1></body></html>", "text/html",
         std::string(kFailure)},
        {503, R"({"error":{"nomessage":true}})", "application/json", std::string(kFailure)},
    };
    for (const auto& c : cases) {
        server.script({{"method", "POST"},
                       {"path", process_path()},
                       {"status", c.status},
                       {"body", c.body},
                       {"contentType", c.content_type}});
        const auto result = run_upload(process_request(server, server.demo_token(), file), nullptr);
        ASSERT_FALSE(result) << c.status;
        EXPECT_EQ(result.error().text, c.text);
    }
    // Without a script the web application itself refuses a wrong token in
    // its envelope, and its message reaches the person after the fixed text.
    const auto refused = run_upload(process_request(server, "not-a-token", file), nullptr);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, std::string(kFailure) + " The website said: \u201cSign in required\u201d.");
}

TEST(UploadRunner, AClosedPortGivesTheOfflineText) {
    TempDir dir;
    const auto file = write_clip(dir, 1024);
    // A port that was free a moment ago and has nobody listening now.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    const std::string origin = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    ProgressLog log;
    const auto result = run_upload(
        UploadRequest{origin + process_path(), "token-of-twenty-bytes", file, {}, kOffline, kFailure, {}}, log.sink());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, kOffline);
}

// A server that answers 2xx at once, reading nothing of the request but its
// headers, then closes.
class EarlyAnswer {
public:
    EarlyAnswer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        origin_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        thread_ = std::thread([this] {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            std::string head;
            char byte = 0;
            while (head.find("\r\n\r\n") == std::string::npos && ::read(client, &byte, 1) == 1) head += byte;
            const std::string reply =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n"
                "Connection: close\r\n\r\n{\"ok\":null}";
            (void)::write(client, reply.data(), reply.size());
            ::shutdown(client, SHUT_WR);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            ::close(client);
        });
    }
    ~EarlyAnswer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    const std::string& origin() const { return origin_; }

private:
    int listener_ = -1;
    std::string origin_;
    std::thread thread_;
};

TEST(UploadRunner, AReplyBeforeTheBodyArrivedIsNoUpload) {
    TempDir dir;
    const auto file = write_clip(dir, 32 * 1024 * 1024);
    EarlyAnswer server;
    ProgressLog log;
    const auto result = run_upload(UploadRequest{server.origin() + process_path(),
                                                 "token-of-twenty-bytes",
                                                 file,
                                                 {},
                                                 kOffline,
                                                 kFailure,
                                                 [](std::string_view reply) { return reply_confirms(reply); }},
                                   log.sink());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, kFailure);
    std::lock_guard lock(log.mutex);
    ASSERT_FALSE(log.calls.empty());
    EXPECT_LT(log.calls.back().first, log.calls.back().second) << "no progress beyond what was sent";
}

TEST(UploadRunner, SlowOrSilentServersTimeOutWithinTheLimits) {
    DevServer server;
    TempDir dir;
    const auto file = write_clip(dir, 64 * 1024);
    struct Case {
        const char* behaviour;
        UploadLimits limits;
    };
    UploadLimits low_speed;
    low_speed.low_speed_time = 2s;
    UploadLimits whole_transfer;
    whole_transfer.max_time = 1500ms;
    const Case cases[] = {{"trickle", low_speed}, {"stall", whole_transfer}};
    for (const auto& c : cases) {
        server.script({{"path", process_path()}, {"behaviour", c.behaviour}, {"bytesPerSecond", 200}});
        const auto result = run_upload(process_request(server, server.demo_token(), file), nullptr, c.limits);
        ASSERT_FALSE(result) << c.behaviour;
        EXPECT_EQ(result.error().text, kUploadTimedOutText) << c.behaviour;
    }
}

TEST(UploadRunner, RefusesBeforeSendingAnything) {
    DevServer server;
    TempDir dir;
    const auto file = write_clip(dir, 1024);
    const auto link = dir.path() / "link-process.mp4";
    std::filesystem::create_symlink(file, link);
    const std::string token = server.demo_token();
    const UploadRequest cases[] = {
        process_request(server, token + "\r\nX-Injected: 1", file),
        process_request(server, "line\nbreak", file),
        process_request(server, "", file),
        process_request(server, token, dir.path() / "missing.mp4"),
        process_request(server, token, link),
        process_request(server, token, dir.path()),
    };
    for (const auto& request : cases) {
        const auto result = run_upload(request, nullptr);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text, kFailure);
    }
    EXPECT_FALSE(server.saw_request(process_path()));
}

TEST(UploadRunner, AFileThatDoesNotHashToItsDigestNeverArrivesWhole) {
    DevServer server;
    TempDir dir;
    const auto file = write_clip(dir, 3 * 1024 * 1024 + 17);
    const std::string bytes = testing::read_file(file);
    const auto own = seal::openssl::sha256({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    auto other = own;
    other[31] ^= 1;
    const struct {
        const char* what;
        seal::openssl::Digest digest;
        bool sent;
    } cases[] = {{"its own digest", own, true}, {"another digest", other, false}};
    for (const auto& c : cases) {
        const auto before = server.call("GET", "/__test/uploads").json()["data"].size();
        auto request = process_request(server, server.demo_token(), file);
        request.sha256 = c.digest;
        const auto result = run_upload(request, nullptr);
        EXPECT_EQ(result.has_value(), c.sent) << c.what;
        if (!c.sent) {
            EXPECT_EQ(result.error().text, kFailure) << c.what;
        }
        const auto uploads = server.call("GET", "/__test/uploads").json()["data"];
        ASSERT_EQ(uploads.size(), before + (c.sent ? 1 : 0)) << c.what;
        if (c.sent) {
            EXPECT_EQ(uploads.back()["file"]["sha256"], seal::to_hex(own)) << c.what;
        }
    }
}

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// Every command line of every process, and every small file in the
// temporary folder (and one level below it).
std::vector<std::string> places_holding(const std::string& secret) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (contains(testing::read_file(entry.path() / "cmdline"), secret)) found.push_back("cmdline of " + name);
    }
    const auto temp = std::filesystem::temp_directory_path();
    auto scan = [&](const std::filesystem::path& folder, auto& self, int depth) -> void {
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
            std::error_code error;
            if (entry.is_directory(error) && !entry.is_symlink(error)) {
                if (depth < 1) self(entry.path(), self, depth + 1);
            } else if (entry.is_regular_file(error) && entry.file_size(error) < (4u << 20) && !error) {
                if (contains(testing::read_file(entry.path()), secret)) found.push_back(entry.path().string());
            }
        }
    };
    scan(temp, scan, 0);
    return found;
}

TEST(UploadRunner, TheSecretScanFindsCommandLinesAndTemporaryFiles) {
    const std::string marker = "brivon-marker-" + std::to_string(getpid());
    {
        TempDir dir;
        testing::write_file(dir.path() / "header.txt", "Authorization: Bearer " + marker + "\n");
        testing::Child child({"/bin/sh", "-c", "sleep 5; true", marker});
        const auto until = std::chrono::steady_clock::now() + 3s;
        while (places_holding(marker).size() < 2 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(places_holding(marker).size(), 2u);
    }
    EXPECT_EQ(places_holding(marker), std::vector<std::string>{});
}

TEST(UploadRunner, TheTokenIsInNoCommandLineAndNoTemporaryFileWhileItRuns) {
    DevServer server;
    TempDir dir;
    const auto file = write_clip(dir, 256 * 1024);
    const std::string token = server.demo_token();
    server.script({{"path", process_path()}, {"behaviour", "stall"}});
    UploadLimits limits;
    limits.max_time = 4s;
    auto upload = std::async(std::launch::async,
                             [&] { return run_upload(process_request(server, token, file), nullptr, limits); });
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (!server.saw_request(process_path()) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(server.saw_request(process_path())) << server.call("GET", "/__test/requests").body;
    ASSERT_EQ(upload.wait_for(0s), std::future_status::timeout) << "the upload should still be running";
    EXPECT_EQ(places_holding(token), std::vector<std::string>{});
    const auto result = upload.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, kUploadTimedOutText);
}

}  // namespace
}  // namespace brivon::sync
