// brivon's modes that need no display: --help, --version and the offline
// seal check --verify, run as the real program with DISPLAY unset. Digests
// and key fingerprints are checked against the openssl command.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "core/base64.hpp"
#include "core/json.hpp"
#include "library/layout.hpp"
#include "library/take_facts.hpp"
#include "seal/seal_record.hpp"
#include "seal/sealing.hpp"
#include "support/process.hpp"
#include "support/recorded_events.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"

namespace brivon {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;
using testing::write_file;

const std::string kBrivon = std::string(BRIVON_BINARY_DIR) + "/src/brivon";
const std::string kArtwork = "0b5e7c1a-2f3d-4e5f-8a9b-0c1d2e3f4a5b";
const std::string kNotAClip = "That is not a Brivon clip.\n";

// brivon with the given home and no display at all.
testing::Finished brivon(const std::vector<std::string>& args, testing::Env env) {
    env["DISPLAY"] = "";
    env["WAYLAND_DISPLAY"] = "";
    std::vector<std::string> argv{"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", kBrivon};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing::run(argv, {}, env);
}

std::string openssl_sha256(const fs::path& file) {
    const auto out = testing::run({"/usr/bin/openssl", "dgst", "-sha256", "-r", file.string()});
    return out.out.substr(0, 64);
}

std::string openssl_sha256_of_bytes(const std::string& bytes, const fs::path& scratch) {
    write_file(scratch, bytes);
    return openssl_sha256(scratch);
}

TEST(CommandLineTest, HelpAndVersionPrintWithoutADisplay) {
    TempHome home;
    const auto version = brivon({"--version"}, home.env());
    EXPECT_EQ(version.exit_code, 0) << version.err;
    EXPECT_EQ(version.out, "brivon 0.1.0\n");

    const auto help = brivon({"--help"}, home.env());
    EXPECT_EQ(help.exit_code, 0) << help.err;
    for (const std::string_view part : {"Usage: brivon", "--list-windows", "--verify [--json] CLIP", "--version"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(help.err, "");

    // --verify needs exactly one clip.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--verify"}, {"--verify", "--json"}, {"--verify", "a.mp4", "b.mp4"}, {"--verify", "--jsn", "a.mp4"}}) {
        const auto usage = brivon(args, home.env());
        EXPECT_EQ(usage.exit_code, 2) << args.back();
        EXPECT_EQ(usage.err, "Usage: brivon --verify [--json] CLIP\n") << args.back();
        EXPECT_EQ(usage.out, "");
    }
}

class VerifyCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        clip_ = home_.home() / "Videos" / "Brivon" / kArtwork / "1718000000000.mp4";
        write_file(clip_, std::string(300000, 'c') + "end");
        library::TakeFacts facts;
        facts.seconds = 42;
        facts.ai_use = "app:chatgpt,input:synthetic";
        ASSERT_TRUE(library::write_take_facts(clip_, facts));
        testing::RecordedEvents events;
        ASSERT_TRUE(seal::write_seal(clip_, 42, events));
        seal_file_ = *library::seal_path(clip_);
        seal_ = *seal::read_seal_file(seal_file_);
        const auto key_der = base64_decode(seal_.public_key);
        ASSERT_TRUE(key_der);
        key_fingerprint_ =
            openssl_sha256_of_bytes(std::string(key_der->begin(), key_der->end()), scratch_.path() / "key.der");
    }

    Json verify_json(const fs::path& clip, const testing::Env& env, int expected_exit) {
        const auto out = brivon({"--verify", "--json", clip.string()}, env);
        EXPECT_EQ(out.exit_code, expected_exit) << out.out << out.err;
        EXPECT_EQ(out.err, "");
        EXPECT_EQ(std::count(out.out.begin(), out.out.end(), '\n'), 1) << "one line of JSON";
        return Json::parse(out.out);
    }

    TempHome home_;
    testing::TempDir scratch_;
    fs::path clip_;
    fs::path seal_file_;
    seal::CaptureSeal seal_;
    std::string key_fingerprint_;
};

TEST_F(VerifyCommandTest, ASealedUnchangedClipPasses) {
    const Json report = verify_json(clip_, home_.env(), 0);
    EXPECT_EQ(report,
              Json::parse(R"({"clip":")" + clip_.string() + R"(","sha256":")" + openssl_sha256(clip_) +
                          R"(","bytes":300003,"sealed":true,"integrity":"ok","keyFingerprint":")" + key_fingerprint_ +
                          R"(","thisComputersKey":true,"seconds":42,"aiUse":"app:chatgpt,input:synthetic",)"
                          R"("statement":null,"timeStamps":{"clip":null,"statement":null}})"));
    // The keys come in this order.
    EXPECT_EQ(report.begin().key(), "clip");

    // The same for a person, and through a relative path and a link.
    const auto text = brivon({"--verify", clip_.string()}, home_.env());
    EXPECT_EQ(text.exit_code, 0) << text.err;
    for (const std::string& line :
         {"SHA-256      " + openssl_sha256(clip_) + "\n",
          std::string("Seal         ok: the clip is the file that was sealed\n"),
          "Sealing key  SHA-256 " + key_fingerprint_ + " (this computer's key)\n",
          std::string("Recorded     42 seconds\n"), std::string("AI use       app:chatgpt,input:synthetic\n")}) {
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\nin\n" << text.out;
    }
    const fs::path link = scratch_.path() / "1.mp4";
    fs::create_symlink(clip_, link);
    EXPECT_EQ(verify_json(link, home_.env(), 0)["integrity"], "ok");
}

TEST_F(VerifyCommandTest, EachVerdictHasItsExitStatus) {
    struct Case {
        std::string name;
        std::function<void()> change;
        bool sealed;
        std::string integrity;
    };
    const Case cases[] = {
        // The take list's fast path would pass this one, since the clip's
        // time says it was not written after its seal; --verify reads the
        // bytes.
        {"altered in place, its time restored",
         [&] {
             struct stat before {};
             ::stat(clip_.c_str(), &before);
             auto bytes = testing::read_file(clip_);
             bytes[1000] = 'X';
             write_file(clip_, bytes);
             const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
             ::utimensat(AT_FDCWD, clip_.c_str(), times, 0);
         },
         true, "changed"},
        {"extended", [&] { write_file(clip_, testing::read_file(clip_) + "x"); }, true, "changed"},
        {"seal unreadable", [&] { write_file(seal_file_, "{\"captureHash\":"); }, true, "changed"},
        {"signature edited",
         [&] {
             auto edited = seal_;
             edited.signature[10] = edited.signature[10] == 'A' ? 'B' : 'A';
             write_file(seal_file_, seal::serialize_seal(edited));
         },
         true, "changed"},
        {"no seal", [&] { fs::remove(seal_file_); }, false, "ok"},
    };
    const std::string original = testing::read_file(clip_);
    const std::string original_seal = testing::read_file(seal_file_);
    for (const auto& c : cases) {
        write_file(clip_, original);
        write_file(seal_file_, original_seal);
        c.change();
        const Json report = verify_json(clip_, home_.env(), 1);
        EXPECT_EQ(report["sealed"], c.sealed) << c.name;
        EXPECT_EQ(report["integrity"], c.integrity) << c.name;
        EXPECT_EQ(report["sha256"], openssl_sha256(clip_)) << c.name;
        EXPECT_EQ(report["seconds"], 42) << c.name;  // from the facts file
    }
}

TEST_F(VerifyCommandTest, ASealFromAnotherComputerIsUnconfirmed) {
    // The same clip and seal on another computer: another home, another key.
    TempHome other;
    const auto copied = other.home() / "Videos" / "Brivon" / kArtwork / clip_.filename();
    fs::create_directories(copied.parent_path());
    fs::copy_file(clip_, copied);
    const auto copied_seal = *library::seal_path(copied);
    fs::create_directories(copied_seal.parent_path());
    fs::copy_file(seal_file_, copied_seal);

    const Json report = verify_json(copied, other.env(), 1);
    EXPECT_EQ(report["sealed"], true);
    EXPECT_EQ(report["integrity"], "unconfirmed");
    EXPECT_EQ(report["keyFingerprint"], key_fingerprint_);
    EXPECT_EQ(report["thisComputersKey"], false);
    EXPECT_EQ(report["aiUse"], nullptr);  // no facts file came along
    EXPECT_EQ(report["seconds"], 42);     // so the seal's length stands

    const auto text = brivon({"--verify", copied.string()}, other.env());
    EXPECT_EQ(text.exit_code, 1);
    EXPECT_NE(text.out.find("(another key)"), std::string::npos) << text.out;
}

TEST_F(VerifyCommandTest, PathsThatAreNoClipsAreRefused) {
    const fs::path folder = clip_.parent_path();
    write_file(folder / "notes.txt", "not a clip");
    write_file(folder / "timelapse-process.mp4", "a time-lapse, not a clip");
    const fs::path unreadable = folder / "1718000000009.mp4";
    write_file(unreadable, "locked");
    ::chmod(unreadable.c_str(), 0);
    const bool root = ::geteuid() == 0;  // root reads it all the same
    for (const fs::path& path : {folder, folder / "notes.txt", folder / "timelapse-process.mp4",
                                 folder / "1718000000001.mp4", fs::path("/dev/null")}) {
        for (const bool json : {false, true}) {
            std::vector<std::string> args{"--verify"};
            if (json) args.push_back("--json");
            args.push_back(path.string());
            const auto out = brivon(args, home_.env());
            EXPECT_EQ(out.exit_code, 2) << path;
            EXPECT_EQ(out.err, kNotAClip) << path;
            EXPECT_EQ(out.out, "") << path;
        }
    }
    if (!root) {
        const auto out = brivon({"--verify", unreadable.string()}, home_.env());
        EXPECT_EQ(out.exit_code, 2);
        EXPECT_EQ(out.err, "The clip could not be read.\n");
    }
    // Nothing was created for them.
    EXPECT_FALSE(fs::exists(*library::seal_path(folder / "1718000000001.mp4")));
}

// The README's check with openssl alone, run as it stands there.
TEST_F(VerifyCommandTest, TheReadmesOpensslCheckTellsASealedClipFromAChangedOne) {
    const std::string readme = testing::read_file(fs::path(BRIVON_SOURCE_DIR) / "README.md");
    const auto heading = readme.find("## Checking a seal");
    ASSERT_NE(heading, std::string::npos);
    const auto start = readme.find("```bash\n", heading);
    ASSERT_NE(start, std::string::npos);
    const auto body = start + 8;
    const auto end = readme.find("```", body);
    ASSERT_NE(end, std::string::npos);
    // Its first two lines name the clip and the seal; the test names its own.
    std::string script = readme.substr(body, end - body);
    for (int line = 0; line < 2; ++line) {
        ASSERT_TRUE(script.starts_with(line == 0 ? "clip=" : "seal=")) << script.substr(0, 80);
        script.erase(0, script.find('\n') + 1);
    }
    const auto check = [&] {
        return testing::run(
            {"/bin/bash", "-c", "cd \"$WORK\" && " + script}, {},
            {{"clip", clip_.string()}, {"seal", seal_file_.string()}, {"WORK", scratch_.path().string()}});
    };
    const auto sealed = check();
    EXPECT_EQ(sealed.exit_code, 0) << sealed.out << sealed.err;
    EXPECT_NE(sealed.out.find("clip " + seal_.capture_hash + "\nseal " + seal_.capture_hash + "\n"), std::string::npos)
        << sealed.out;
    EXPECT_NE(sealed.out.find("key  " + key_fingerprint_ + "\n"), std::string::npos) << sealed.out;
    EXPECT_NE(sealed.out.find("Verified OK"), std::string::npos) << sealed.out << sealed.err;

    auto bytes = testing::read_file(clip_);
    bytes[5] = 'X';
    write_file(clip_, bytes);
    const auto changed = check();
    EXPECT_NE(changed.exit_code, 0);
    EXPECT_EQ(changed.out.find("Verified OK"), std::string::npos) << changed.out;
    EXPECT_NE(changed.out.find("Verification failure"), std::string::npos) << changed.out << changed.err;
}

}  // namespace
}  // namespace brivon
