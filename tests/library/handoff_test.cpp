// open_take and reveal_recording hand clips to the desktop. The desktop here
// is a private XDG tree whose default application for clips and folders is
// a desktop entry of ours that notes what it was asked to open, and, for
// reveal, a private session bus with or without a stand-in file manager.
// Driven through brivonctl, as the user interface would.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "core/json.hpp"
#include "core/text.hpp"
#include "support/process.hpp"
#include "support/temp_home.hpp"

namespace brivon {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::Env;
using testing::TempHome;
using testing::write_file;

const std::string kBin = BRIVON_BINARY_DIR;
const std::string kBrivonCtl = kBin + "/src/brivonctl";
const std::string kFakeFileManager = kBin + "/tests/library/brivon-fake-file-manager";
const std::string kArtwork = "0b5e7c1a-2f3d-4e5f-8a9b-0c1d2e3f4a5b";

// Lines of a log file once it holds at least `count`, or what it holds
// when the wait ends.
std::vector<std::string> wait_for_lines(const fs::path& log, std::size_t count,
                                        std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + wait;
    std::vector<std::string> lines;
    do {
        lines.clear();
        std::string content = testing::read_file(log);
        for (std::size_t start = 0; start < content.size();) {
            const auto end = content.find('\n', start);
            if (end == std::string::npos) break;
            lines.push_back(content.substr(start, end - start));
            start = end + 1;
        }
        if (lines.size() >= count) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < until);
    return lines;
}

class HandoffTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_.set_user_dirs(home_.home() / "Videos", std::nullopt);
        root_ = fs::canonical(home_.home() / "Videos") / "Brivon";
        clip_ = root_ / kArtwork / "1718000000000.mp4";
        // An MP4 file-type box is all the listing looks at.
        write_file(clip_, testing::mp4_like("not really a video"));

        // The system's MIME database, and no other application than ours.
        const auto system = home_.home() / "system-data";
        fs::create_directories(system);
        fs::create_directory_symlink("/usr/share/mime", system / "mime");
        opened_log_ = home_.home() / "opened.log";
        const auto opener = home_.home() / "opener.sh";
        write_file(opener,
                   "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + opened_log_.string() + "'; done\n");
        fs::permissions(opener, fs::perms::owner_all);
        write_file(home_.data_home() / "applications" / "brivon-test-opener.desktop",
                   "[Desktop Entry]\nType=Application\nName=Brivon test opener\nExec=" + opener.string() +
                       " %f\nMimeType=video/mp4;inode/directory;\nNoDisplay=true\n");
        write_file(home_.config_home() / "mimeapps.list",
                   "[Default Applications]\nvideo/mp4=brivon-test-opener.desktop\n"
                   "inode/directory=brivon-test-opener.desktop\n");
        env_ = home_.env();
        env_["XDG_DATA_DIRS"] = system.string();
        // No session bus unless a test starts one.
        env_["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (home_.home() / "no-bus").string();
    }

    void TearDown() override {
        if (file_manager_) file_manager_->kill();
        if (bus_) bus_->kill();
    }

    void start_private_bus() {
        const auto config = home_.home() / "bus.conf";
        write_file(config,
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:path=" +
                       (home_.home() / "bus").string() +
                       "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                       "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                       "<allow own=\"*\"/></policy></busconfig>\n");
        bus_ =
            std::make_unique<Child>(std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + config.string(),
                                                             "--nofork", "--print-address=1"},
                                    env_);
        const auto address = bus_->read_line(std::chrono::seconds(10));
        ASSERT_TRUE(address) << "dbus-daemon did not start";
        env_["DBUS_SESSION_BUS_ADDRESS"] = *address;
    }

    void start_file_manager() {
        file_manager_ = std::make_unique<Child>(std::vector<std::string>{kFakeFileManager, shown_log().string()}, env_);
        ASSERT_EQ(file_manager_->read_line(std::chrono::seconds(10)), "ready");
    }

    fs::path shown_log() const { return home_.home() / "shown.log"; }

    // Runs the requests through one brivonctl and gives the answers in order.
    std::vector<Json> call(const std::vector<std::pair<std::string, Json>>& requests) {
        Child ctl({kBrivonCtl}, env_);
        int id = 0;
        for (const auto& [cmd, args] : requests) {
            ctl.write(to_compact_text(Json{{"id", ++id}, {"cmd", cmd}, {"args", args}}) + "\n");
        }
        ctl.close_input();
        std::vector<Json> answers(requests.size());
        while (auto line = ctl.read_line(std::chrono::seconds(30))) {
            const Json reply = Json::parse(*line);
            if (!reply.contains("id")) continue;
            const auto index = reply["id"].get<std::size_t>() - 1;
            answers.at(index) = reply.contains("ok") ? Json{{"ok", reply["ok"]}} : Json{{"error", reply["error"]}};
        }
        ctl.wait();
        return answers;
    }

    static Json path_args(const fs::path& path) { return Json{{"path", path.string()}}; }
    static Json ok() { return Json{{"ok", nullptr}}; }
    static Json error(std::string_view text) { return Json{{"error", text}}; }

    TempHome home_;
    Env env_;
    fs::path root_;
    fs::path clip_;
    fs::path opened_log_;
    std::unique_ptr<Child> bus_;
    std::unique_ptr<Child> file_manager_;
};

TEST_F(HandoffTest, OpenTakeStartsTheDefaultApplicationWithTheCanonicalClip) {
    write_file(root_ / kArtwork / "+5.mp4", "x");
    write_file(home_.home() / "outside" / kArtwork / "1.mp4", "x");
    const auto answers = call({
        {"open_take", path_args(root_ / kArtwork / "+5.mp4")},
        {"open_take", path_args(home_.home() / "outside" / kArtwork / "1.mp4")},
        {"open_take", path_args(root_ / kArtwork / ".." / kArtwork / "1718000000000.mp4")},
    });
    EXPECT_EQ(answers[0], error("That segment could not be opened."));
    EXPECT_EQ(answers[1], error("That segment could not be opened."));
    EXPECT_EQ(answers[2], ok());
    // Only the clip that passed the gate was handed on.
    EXPECT_EQ(wait_for_lines(opened_log_, 1), std::vector<std::string>{clip_.string()});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(wait_for_lines(opened_log_, 2, std::chrono::milliseconds(0)).size(), 1u);
}

TEST_F(HandoffTest, OpenTakeWithoutADefaultApplicationFails) {
    fs::remove(home_.config_home() / "mimeapps.list");
    fs::remove(home_.data_home() / "applications" / "brivon-test-opener.desktop");
    EXPECT_EQ(call({{"open_take", path_args(clip_)}})[0], error("That segment could not be opened."));
}

TEST_F(HandoffTest, RevealAsksTheFileManagerToShowTheItem) {
    start_private_bus();
    start_file_manager();
    const auto answers =
        call({{"reveal_recording", path_args(clip_)}, {"reveal_recording", path_args(root_ / kArtwork)}});
    EXPECT_EQ(answers[0], ok());
    EXPECT_EQ(answers[1], ok());
    EXPECT_EQ(wait_for_lines(shown_log(), 2),
              (std::vector<std::string>{"ShowItems file://" + clip_.string(),
                                        "ShowItems file://" + (root_ / kArtwork).string()}));
    EXPECT_FALSE(fs::exists(opened_log_));  // the folder was not opened as well
}

TEST_F(HandoffTest, RevealOpensTheFolderWhenNoFileManagerAnswers) {
    // A bus without a file manager, and no bus at all.
    EXPECT_EQ(call({{"reveal_recording", path_args(clip_)}})[0], ok());
    EXPECT_EQ(wait_for_lines(opened_log_, 1), std::vector<std::string>{clip_.parent_path().string()});
    start_private_bus();
    EXPECT_EQ(call({{"reveal_recording", path_args(clip_)}})[0], ok());
    EXPECT_EQ(wait_for_lines(opened_log_, 2),
              (std::vector<std::string>{clip_.parent_path().string(), clip_.parent_path().string()}));
}

TEST_F(HandoffTest, RevealOutsideTheRootsStartsNothing) {
    start_private_bus();
    start_file_manager();
    write_file(home_.home() / "outside" / "1.mp4", "x");
    fs::create_directory_symlink(home_.home() / "outside", root_ / "link");
    const auto answers = call({
        {"reveal_recording", path_args(home_.home() / "outside" / "1.mp4")},
        {"reveal_recording", path_args(root_ / "link" / "1.mp4")},
        {"reveal_recording", path_args(root_ / ".." / "..")},
        {"reveal_recording", path_args(root_ / kArtwork / "missing.mp4")},
    });
    for (const auto& answer : answers) EXPECT_EQ(answer, error("That recording could not be shown."));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(shown_log()));
    EXPECT_FALSE(fs::exists(opened_log_));
}

// A player writes status lines to its standard output; started by
// brivonctl, they must not land among the answers, nor its errors in
// brivonctl's error output.
TEST_F(HandoffTest, StartedProgramsWriteNothingIntoTheAnswerStream) {
    const auto opener = home_.home() / "opener.sh";
    write_file(opener, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + opened_log_.string() +
                           "'; done\necho 'A: 00:00:01 / 00:00:05 (20%) player status'\necho 'player warning' >&2\n");
    std::string input;
    input += to_compact_text(Json{{"id", 1}, {"cmd", "open_take"}, {"args", path_args(clip_)}}) + "\n";
    input += to_compact_text(Json{{"id", 2}, {"cmd", "reveal_recording"}, {"args", path_args(clip_)}}) + "\n";
    // run reads until every holder of brivonctl's output has closed it, the
    // started programs included.
    const auto finished = testing::run({kBrivonCtl}, input, env_);
    EXPECT_EQ(finished.exit_code, 0);
    EXPECT_EQ(wait_for_lines(opened_log_, 2).size(), 2u) << "the programs did not run";
    std::size_t answers = 0;
    for (std::size_t start = 0; start < finished.out.size();) {
        auto end = finished.out.find('\n', start);
        if (end == std::string::npos) end = finished.out.size();
        const std::string line = finished.out.substr(start, end - start);
        start = end + 1;
        const Json reply = Json::parse(line, nullptr, false);
        ASSERT_TRUE(reply.is_object()) << "not an answer: " << line;
        if (reply.contains("id")) {
            EXPECT_EQ(reply["ok"], nullptr) << line;
            ++answers;
        }
    }
    EXPECT_EQ(answers, 2u);
    EXPECT_EQ(finished.err.find("player"), std::string::npos) << finished.err;
}

// A Videos folder whose name is not UTF-8 (Latin-1 here, as older systems
// wrote it): the paths the commands give must lead back to the same files.
TEST_F(HandoffTest, PathsUnderAVideosFolderThatIsNotUtf8RoundTrip) {
    const auto videos = home_.home() / "Vid\xE9os";
    home_.set_user_dirs(videos, std::nullopt);
    const auto root = fs::canonical(videos) / "Brivon";
    const auto clip = root / kArtwork / "1718000000001.mp4";
    write_file(clip, testing::mp4_like("not really a video"));

    const auto listed = call({{"list_takes", Json{{"artworkId", kArtwork}}}});
    ASSERT_TRUE(listed[0].contains("ok")) << listed[0].dump();
    ASSERT_EQ(listed[0]["ok"].size(), 1u) << listed[0].dump();
    const std::string text = listed[0]["ok"][0]["path"].get<std::string>();
    EXPECT_EQ(path_bytes(text), clip.native());
    EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << "a byte was replaced, so lost";

    const Json by_text{{"path", text}};
    const auto answers = call({{"open_take", by_text}, {"reveal_recording", by_text}});
    EXPECT_EQ(answers[0], ok());
    EXPECT_EQ(answers[1], ok());
    // Both programs run at once, so their lines come in either order.
    auto opened = wait_for_lines(opened_log_, 2);
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::string>{clip.parent_path().string(), clip.string()}));
    EXPECT_EQ(call({{"remove_take", by_text}})[0], ok());
    EXPECT_FALSE(fs::exists(clip));
}

TEST_F(HandoffTest, ListAndRemoveThroughTheCommands) {
    // list_takes answers from a worker, so each call waits for its answer
    // before the next request changes the disk.
    const auto listed =
        call({{"list_takes", Json{{"artworkId", kArtwork}}}, {"list_takes", Json{{"artworkId", "not-an-id"}}}});
    ASSERT_TRUE(listed[0].contains("ok")) << listed[0].dump();
    ASSERT_EQ(listed[0]["ok"].size(), 1u);
    EXPECT_EQ(listed[0]["ok"][0]["path"], clip_.string());
    EXPECT_EQ(listed[1], error("Artwork not found."));
    EXPECT_EQ(call({{"remove_take", path_args(clip_)}})[0], ok());
    EXPECT_FALSE(fs::exists(clip_));
    const Json empty{{"ok", Json::array()}};
    EXPECT_EQ(call({{"list_takes", Json::object()}})[0], empty);
}

}  // namespace
}  // namespace brivon
