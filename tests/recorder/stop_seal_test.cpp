// The seal covers what the program wrote: a clip written into by another
// program while it records is not sealed as unchanged, a disk without room
// for the finished copy still gives a sealed take, and a stop cut short
// before its seal leaves a take that says it was not sealed. Real windows,
// the real encoder, real seals checked with openssl.

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "app/backend.hpp"
#include "core/unique_fd.hpp"
#include "library/layout.hpp"
#include "library/take_facts.hpp"
#include "media/fragmented_clip.hpp"
#include "recorder/recorder.hpp"
#include "seal/seal_record.hpp"
#include "support/clip_check.hpp"
#include "support/dispatch.hpp"
#include "support/openssl_check.hpp"
#include "support/process.hpp"
#include "support/recorded_events.hpp"
#include "support/recording_args.hpp"
#include "support/temp_home.hpp"
#include "support/test_windows.hpp"
#include "support/x_server.hpp"

namespace brivon {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kArtwork = testing::kTestArtworkId;
using testing::start_recording_args;

bool is_fragmented(const fs::path& clip) {
    const auto file = media::ReadOnlyFile::open(clip);
    return file && media::is_fragmented_mp4(*file);
}

// Where the payload of the nth top-level "mdat" of a file starts, or 0.
std::uint64_t mdat_payload(const std::string& bytes, int nth) {
    std::size_t at = 0;
    while (at + 8 <= bytes.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        const std::uint32_t size = (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        if (bytes.compare(at + 4, 4, "mdat") == 0 && --nth == 0) return at + 8;
        if (size < 8) break;
        at += size;
    }
    return 0;
}

class StopSealTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::shared_x_server(); }

    void SetUp() override { home_.set_user_dirs(home_.home() / "Videos", std::nullopt); }

    fs::path root() const { return home_.home() / "Videos" / "Brivon"; }

    commands::Reply call(Backend& backend, std::string_view name, const Json& args = Json::object()) {
        return testing::call_command(backend.dispatcher(), name, args);
    }

    testing::TempHome home_;
    testing::RecordedEvents events_;
};

TEST_F(StopSealTest, AClipWrittenIntoWhileItRecordsIsNotSealedAndStays) {
    Backend backend(events_);
    auto window = testing::open_test_window({"--size", "320x240", "--animate"});
    const auto started = call(backend, "start_recording", start_recording_args(window.id));
    ASSERT_TRUE(started) << started.error().text;
    const fs::path clip = started->get<std::string>();
    // Another program of the user writes 112 bytes into the third frame.
    std::uint64_t third = 0;
    for (int i = 0; i < 100 && third == 0; ++i) {
        std::this_thread::sleep_for(50ms);
        third = mdat_payload(testing::read_file(clip), 3);
    }
    ASSERT_NE(third, 0u);
    {
        const UniqueFd other(::open(clip.c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(other);
        const std::string forged(112, 'A');
        ASSERT_EQ(::pwrite(other.get(), forged.data(), forged.size(), static_cast<off_t>(third + 16)), 112);
    }
    std::this_thread::sleep_for(300ms);

    const auto stopped = call(backend, "stop_recording", {{"seconds", 2}});
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().text, recorder::kChangedWhileRecordingText);
    // Not sealed; what was recorded stays, a take that says what it is.
    EXPECT_FALSE(fs::exists(*library::seal_path(clip)));
    ASSERT_TRUE(testing::ffprobe_clip(clip));
    const auto facts = library::read_take_facts(clip);
    ASSERT_TRUE(facts);
    EXPECT_TRUE(facts->recovered);
    EXPECT_EQ(facts->seconds, 2u);
    EXPECT_TRUE(facts->ai_use) << "what the watch noted is kept";
    const auto verified =
        testing::run({std::string(BRIVON_BINARY_DIR) + "/src/brivon", "--verify", clip.string()}, "", home_.env());
    EXPECT_NE(verified.exit_code, 0) << verified.out;
    const auto listed = call(backend, "list_takes", {{"artworkId", kArtwork}});
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0]["sealed"], false);
    EXPECT_EQ((*listed)[0]["recovered"], true);
}

// A small disk, mounted where the recordings go.
class SmallDisk {
public:
    SmallDisk(const fs::path& where, const char* size) : path_(where) {
        fs::create_directories(path_);
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    fs::path path_;
    bool mounted_ = false;
};

TEST_F(StopSealTest, WithoutRoomForTheFinishedCopyTheClipIsSealedAsItLies) {
    SmallDisk disk(root(), "4m");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << std::strerror(errno);
    auto backend = std::make_unique<Backend>(events_);
    auto window = testing::open_test_window({"--size", "1600x1000", "--animate"});
    const auto started = call(*backend, "start_recording", start_recording_args(window.id));
    ASSERT_TRUE(started) << started.error().text;
    const fs::path clip = started->get<std::string>();
    std::this_thread::sleep_for(1500ms);
    // Less room left than the clip takes, but room for its last frames and
    // its facts.
    const auto size = fs::file_size(clip);
    const auto free = fs::space(root()).available;
    ASSERT_GT(size, 24u * 1024) << "the finished copy would not need more than is left";
    ASSERT_GT(free, size);
    testing::write_file(root() / "filler", std::string(free - size / 2, 'x'));

    const auto stopped = call(*backend, "stop_recording", {{"seconds", 2}});
    ASSERT_TRUE(stopped) << stopped.error().text;
    EXPECT_TRUE(is_fragmented(clip)) << "kept as it lies, in fragments";
    const auto probed = testing::ffprobe_clip(clip);
    ASSERT_TRUE(probed);
    EXPECT_GE(probed->frames, 15);
    const auto seal = seal::read_seal_file(*library::seal_path(clip));
    ASSERT_TRUE(seal);
    EXPECT_EQ(seal->bytes, fs::file_size(clip));
    const auto verdict = testing::verify_with_openssl(clip, seal->public_key, seal->signature, home_.home());
    EXPECT_TRUE(verdict.verified) << verdict.detail;
    const auto facts = library::read_take_facts(clip);
    ASSERT_TRUE(facts);
    EXPECT_FALSE(facts->recovered);
    EXPECT_TRUE(facts->ai_use);

    // The next start leaves the sealed clip as it is.
    const std::string bytes = testing::read_file(clip);
    backend.reset();
    Backend next(events_);
    next.wait_for_recovery();
    EXPECT_EQ(testing::read_file(clip), bytes);
    const auto listed = call(next, "list_takes", {{"artworkId", kArtwork}});
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0]["sealed"], true);
    EXPECT_EQ((*listed)[0]["integrity"], "ok");
    EXPECT_EQ((*listed)[0]["recovered"], false);
}

// A TPM that never answers: the device key is looked for there first, so a
// stop that reaches its seal waits there for as long as the test wants.
class SilentTpm {
public:
    SilentTpm() {
        for (int attempt = 0; attempt < 20 && !listening_; ++attempt) {
            command_ = listen_on(0);
            if (!command_) continue;
            sockaddr_in address{};
            socklen_t length = sizeof address;
            ::getsockname(command_.get(), reinterpret_cast<sockaddr*>(&address), &length);
            port_ = ntohs(address.sin_port);
            platform_ = listen_on(static_cast<std::uint16_t>(port_ + 1));
            listening_ = static_cast<bool>(platform_);
        }
    }
    bool listening() const { return listening_; }
    std::string tcti() const { return "swtpm:host=127.0.0.1,port=" + std::to_string(port_); }

private:
    static UniqueFd listen_on(std::uint16_t port) {
        UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd.get(), 8) != 0) {
            return UniqueFd();
        }
        return fd;
    }

    UniqueFd command_;
    UniqueFd platform_;
    std::uint16_t port_ = 0;
    bool listening_ = false;
};

TEST_F(StopSealTest, AStopKilledBeforeItsSealLeavesATakeThatSaysSo) {
    SilentTpm tpm;
    ASSERT_TRUE(tpm.listening());
    auto window = testing::open_test_window({"--size", "200x160", "--colors", "D02020,2020D0"});
    testing::Env env = home_.env();
    env["BRIVON_TPM_TCTI"] = tpm.tcti();
    testing::Child ctl({std::string(BRIVON_BINARY_DIR) + "/src/brivonctl"}, env);
    ctl.write(R"({"id":1,"cmd":"start_recording","args":)" + to_compact_text(start_recording_args(window.id)) + "}\n");
    const auto line = ctl.read_line(20s);
    ASSERT_TRUE(line);
    const fs::path clip = Json::parse(*line).value("ok", std::string());
    ASSERT_FALSE(clip.empty()) << *line;
    std::this_thread::sleep_for(1300ms);

    // The finished clip has its name once the seal's first progress comes;
    // the seal then waits for the device key.
    ctl.write(R"({"id":2,"cmd":"stop_recording","args":{"seconds":1}})"
              "\n");
    bool sealing = false;
    while (!sealing) {
        const auto next = ctl.read_line(30s);
        ASSERT_TRUE(next) << "the stop reached its seal";
        const Json message = Json::parse(*next);
        ASSERT_FALSE(message.contains("id")) << *next;
        const Json& payload = message.value("payload", Json::object());
        sealing = message.value("event", "") == "recorder-progress" && payload.value("phase", "") == "save" &&
                  payload.value("done", 1) == 0 && payload.value("total", 0) > 0;
    }
    ::kill(ctl.pid(), SIGKILL);
    ctl.wait(10s);

    ASSERT_FALSE(is_fragmented(clip));
    ASSERT_FALSE(fs::exists(*library::seal_path(clip)));
    const auto facts = library::read_take_facts(clip);
    ASSERT_TRUE(facts);
    EXPECT_TRUE(facts->recovered) << "an unsealed clip says it was not sealed by its stop";
    EXPECT_EQ(facts->seconds, 1u);
    EXPECT_TRUE(facts->ai_use);

    const auto listed = testing::run({std::string(BRIVON_BINARY_DIR) + "/src/brivonctl"},
                                     R"({"id":9,"cmd":"list_takes","args":{}})"
                                     "\n",
                                     home_.env());
    const Json takes = Json::parse(listed.out).value("ok", Json::array());
    ASSERT_EQ(takes.size(), 1u) << listed.out;
    EXPECT_EQ(takes[0]["sealed"], false);
    EXPECT_EQ(takes[0]["recovered"], true);
}

}  // namespace
}  // namespace brivon
