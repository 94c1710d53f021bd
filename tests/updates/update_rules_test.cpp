// The updater's rules on their own: version precedence, the release
// manifest, minisign signatures made by the minisign command, the feed
// address and the checked replacement of a program on disk.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/base64.hpp"
#include "core/unique_fd.hpp"
#include "support/temp_dir.hpp"
#include "support/update_feed.hpp"
#include "updates/install.hpp"
#include "updates/manifest.hpp"
#include "updates/minisign.hpp"
#include "updates/update_settings.hpp"
#include "updates/version.hpp"

namespace brivon::updates {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// ---- Versions ----------------------------------------------------------------

TEST(Versions, PrecedenceFollowsSemanticVersioning) {
    struct Case {
        const char* lower;
        const char* higher;
    };
    const Case cases[] = {
        {"0.1.0", "0.2.0"},
        {"0.1.0", "0.1.1"},
        {"0.9.0", "0.10.0"},
        {"1.9.9", "2.0.0"},
        {"0.2.0-beta", "0.2.0"},
        {"0.2.0-alpha", "0.2.0-beta"},
        {"0.2.0-alpha.2", "0.2.0-alpha.10"},
        {"0.2.0-1", "0.2.0-alpha"},
        {"0.2.0-alpha", "0.2.0-alpha.1"},
    };
    for (const auto& c : cases) {
        const auto lower = parse_version(c.lower);
        const auto higher = parse_version(c.higher);
        ASSERT_TRUE(lower && higher) << c.lower << " " << c.higher;
        EXPECT_LT(compare_versions(*lower, *higher), 0) << c.lower << " < " << c.higher;
        EXPECT_GT(compare_versions(*higher, *lower), 0) << c.higher << " > " << c.lower;
    }
    EXPECT_EQ(compare_versions(*parse_version("0.2.0+build.7"), *parse_version("0.2.0")), 0);
}

TEST(Versions, WhatIsNoVersion) {
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "v1.2.3", "1.2.3 ", "1.2.x",
                             "1.2.3-a..b", "99999999999999999999.0.0"}) {
        EXPECT_FALSE(parse_version(text)) << '"' << text << '"';
    }
    EXPECT_FALSE(parse_version(std::string(200, '1')));
}

// ---- The manifest --------------------------------------------------------------

TEST(Manifest, ReadsTheDocumentedKeysInAnyOrderAndIgnoresOthers) {
    const auto manifest = parse_manifest(
        R"({"extra":[1],"signature":"sig","url":"https://x/brivon","date":"2026-12-01","notes":null,"version":"0.2.0"})");
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->version, "0.2.0");
    EXPECT_EQ(manifest->url, "https://x/brivon");
    EXPECT_EQ(manifest->signature, "sig");
    EXPECT_FALSE(manifest->notes);
}

TEST(Manifest, RefusesWhatIsNoManifest) {
    const std::string deep = R"({"version":"0.2.0","url":"https://x","signature":"s","extra":[[[[[]]]]]})";
    for (const std::string& text : {
             std::string("not json"),
             std::string("[]"),
             std::string(R"({"url":"https://x","signature":"s"})"),
             std::string(R"({"version":"two","url":"https://x","signature":"s"})"),
             std::string(R"({"version":"0.2.0","signature":"s"})"),
             std::string(R"({"version":"0.2.0","url":"https://x"})"),
             std::string(R"({"version":"0.2.0","url":7,"signature":"s"})"),
             std::string(R"({"version":"0.2.0","url":"https://x","signature":"s","notes":5})"),
             deep,
             R"({"version":"0.2.0","url":"https://x","signature":"s","notes":")" + std::string(70'000, 'a') + "\"}",
         }) {
        EXPECT_FALSE(parse_manifest(text)) << text.substr(0, 120);
    }
}

// ---- Signatures ------------------------------------------------------------------

class Signatures : public ::testing::Test {
protected:
    Signatures() : key_(folder_.path()), package_(folder_.path() / "brivon") {
        write_file(package_,
                   "\x7f"
                   "ELF a new program");
    }

    MinisignKey public_key() const {
        auto parsed = parse_public_key_setting(key_.setting());
        EXPECT_TRUE(parsed) << parsed.error();
        return *parsed;
    }

    TempDir folder_;
    testing::SigningKey key_;
    fs::path package_;
};

TEST_F(Signatures, APackageSignedForItsVersionVerifies) {
    const std::string signature = key_.sign(package_, "timestamp:1765600000\tfile:brivon\tversion:0.2.0");
    const auto verified = verify_package(bytes_of(read_file(package_)), signature, public_key(), "0.2.0");
    EXPECT_TRUE(verified) << verified.error();
}

TEST_F(Signatures, LegacySignaturesOverTheWholeFileVerifyToo) {
    const fs::path signature_file = folder_.path() / "legacy.minisig";
    ASSERT_EQ(testing::run({"/usr/bin/minisign", "-S", "-l", "-s", (folder_.path() / "minisign.key").string(), "-m",
                            package_.string(), "-x", signature_file.string(), "-t", "version:0.2.0"})
                  .exit_code,
              0);
    const auto verified =
        verify_package(bytes_of(read_file(package_)), read_file(signature_file), public_key(), "0.2.0");
    EXPECT_TRUE(verified) << verified.error();
}

TEST_F(Signatures, EveryBadSignatureIsRefused) {
    const std::string package = read_file(package_);
    const std::string good = key_.sign(package_, "version:0.2.0");
    TempDir other_folder;
    const testing::SigningKey other_key(other_folder.path());

    // The trusted comment's line, changed after signing.
    std::string altered_comment = good;
    altered_comment.replace(altered_comment.find("version:0.2.0"), 13, "version:0.3.0");

    struct Case {
        const char* what;
        std::string package;
        std::string signature;
        const char* version;
    };
    const Case cases[] = {
        {"a tampered package", package + "!", good, "0.2.0"},
        {"a signature for another version", package, key_.sign(package_, "version:0.1.5"), "0.2.0"},
        {"no version stated", package, key_.sign(package_, "timestamp:1765600000\tfile:brivon"), "0.2.0"},
        {"two versions stated", package, key_.sign(package_, "version:0.2.0 version:0.1.0"), "0.2.0"},
        {"a version that only begins alike", package, key_.sign(package_, "version:0.2.0.1"), "0.2.0"},
        {"another key", package, other_key.sign(package_, "version:0.2.0"), "0.2.0"},
        {"an altered trusted comment", package, altered_comment, "0.3.0"},
        {"no signature", package, "", "0.2.0"},
        {"a truncated signature", package, good.substr(0, good.size() / 2), "0.2.0"},
        {"a signature far too long", package, good + std::string(5000, '\n'), "0.2.0"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(verify_package(bytes_of(c.package), c.signature, public_key(), c.version)) << c.what;
    }
}

TEST_F(Signatures, EachProgramTakesOnlyThePackageSignedForIt) {
    const auto key = public_key();
    const std::string ctl = key_.sign(package_, "timestamp:1765600000\tfile:brivonctl\tversion:0.2.0");
    const std::string desktop = key_.sign(package_, "timestamp:1765600000\tfile:brivon\tversion:0.2.0");
    const std::string unnamed = key_.sign(package_, "version:0.2.0");
    const std::string twice = key_.sign(package_, "file:brivon file:brivonctl version:0.2.0");
    EXPECT_TRUE(check_signature(ctl, key, "0.2.0", "brivonctl"));
    EXPECT_TRUE(check_signature(desktop, key, "0.2.0", "brivon"));
    EXPECT_EQ(check_signature(desktop, key, "0.2.0", "brivonctl").error(),
              "the signature is for brivon, not brivonctl");
    EXPECT_EQ(check_signature(ctl, key, "0.2.0", "brivon").error(), "the signature is for brivonctl, not brivon");
    EXPECT_EQ(check_signature(unnamed, key, "0.2.0", "brivon").error(),
              "the signature does not name the program it is for");
    EXPECT_EQ(check_signature(twice, key, "0.2.0", "brivon").error(),
              "the signature does not name the program it is for");
    // The package itself is checked from its file as it is read.
    const UniqueFd file(::open(package_.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(verify_package_file(file.get(), *check_signature(desktop, key, "0.2.0", "brivon"), key));
    write_file(package_, read_file(package_) + "!");
    const UniqueFd changed(::open(package_.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(verify_package_file(changed.get(), *check_signature(desktop, key, "0.2.0", "brivon"), key));
}

TEST_F(Signatures, TheKeySettingIsTheBase64PublicKeyFile) {
    // The documented form: 152 characters.
    EXPECT_EQ(key_.setting().size(), 152U);
    // The bare key line is taken too; anything else is not a key.
    const std::string text = read_file(key_.public_file());
    const std::string line = text.substr(text.find('\n') + 1, 56);
    const auto bare = parse_public_key_setting(line);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->public_key, public_key().public_key);
    for (const std::string& setting : {std::string("not base64!"), std::string("QUJD"), std::string(2000, 'A')}) {
        EXPECT_FALSE(parse_public_key_setting(setting)) << setting.substr(0, 20);
    }
}

// ---- Settings ----------------------------------------------------------------------

TEST(Settings, TheFeedAddressNamesThisSystemAndProcessor) {
    EXPECT_EQ(feed_address("https://u.example/kelmar/{{target}}-{{arch}}/latest.json"),
              "https://u.example/kelmar/linux-" + std::string(feed_arch()) + "/latest.json");
    UpdaterSettings settings;
    settings.public_key = " \n\t";
    EXPECT_FALSE(is_configured(settings));
    settings.public_key = "k";
    EXPECT_TRUE(is_configured(settings));
}

// ---- Putting a package in the program's place ----------------------------------------

const fs::path kCurrent = fs::path(BRIVON_BINARY_DIR) / "src" / "brivonctl-feedtest-current";
const fs::path kNext = fs::path(BRIVON_BINARY_DIR) / "src" / "brivonctl-feedtest-next";

// The bytes of a program, with the processor its ELF header names changed.
std::string for_machine(std::string program, std::uint16_t machine) {
    program[18] = static_cast<char>(machine & 0xff);
    program[19] = static_cast<char>(machine >> 8);
    return program;
}

class StagedPackageTest : public ::testing::Test {
protected:
    StagedPackageTest() : program_(folder_.path() / "brivonctl") {
        write_file(program_, read_file(kCurrent));
        ::chmod(program_.c_str(), 0750);
    }

    // Stages bytes as a downloaded package; the staged package.
    StagedPackage stage(const std::string& bytes) {
        auto staged = StagedPackage::create(program_);
        EXPECT_TRUE(staged) << staged.error();
        EXPECT_EQ(::write(staged->fd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        return std::move(*staged);
    }

    TempDir folder_;
    fs::path program_;
};

TEST_F(StagedPackageTest, TheNewProgramTakesTheOldOnesPlaceAndTheOldOneIsKeptUntilTheNewOneStarts) {
    {
        auto staged = stage(read_file(kNext));
        const auto installed = staged.install("brivonctl", "0.2.0");
        ASSERT_TRUE(installed) << installed.error();
    }
    EXPECT_EQ(read_file(program_), read_file(kNext));
    struct stat facts {};
    ASSERT_EQ(::stat(program_.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 07777, 0750U);
    EXPECT_EQ(testing::folder_names(folder_.path()), (std::vector<std::string>{".brivonctl.previous", "brivonctl"}));
    EXPECT_EQ(read_file(folder_.path() / ".brivonctl.previous"), read_file(kCurrent));

    // A new program that could not be started gives way to the previous one.
    ASSERT_TRUE(restore_previous_program(program_));
    EXPECT_EQ(read_file(program_), read_file(kCurrent));
    EXPECT_EQ(testing::folder_names(folder_.path()), std::vector<std::string>{"brivonctl"});
    EXPECT_FALSE(restore_previous_program(program_));
}

TEST_F(StagedPackageTest, APackageThatCannotRunHereIsRefusedAndTheProgramStays) {
    const std::string next = read_file(kNext);
    const struct {
        const char* what;
        std::string bytes;
        const char* version;
        std::string error;
    } cases[] = {
        {"four bytes of ELF",
         "\x7f"
         "ELF",
         "0.2.0", "the package is not a Linux program"},
        {"a script", "#!/bin/sh\necho brivonctl 0.2.0\n", "0.2.0", "the package is not a Linux program"},
        {"a program for another processor", for_machine(next, 183), "0.2.0",
         "the package is a program for another kind of computer"},
        {"a program that fails at once", read_file("/usr/bin/false"), "0.2.0", "the new program failed to start"},
        {"a program of another version", read_file(kCurrent), "0.2.0",
         "the new program answered --version with \"brivonctl 0.1.0\", not \"brivonctl 0.2.0\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            auto staged = stage(c.bytes);
            const auto installed = staged.install("brivonctl", c.version);
            ASSERT_FALSE(installed);
            EXPECT_EQ(installed.error(), c.error);
        }
        EXPECT_EQ(read_file(program_), read_file(kCurrent));
        EXPECT_EQ(testing::folder_names(folder_.path()), std::vector<std::string>{"brivonctl"});
    }
    // The right program under another name is another program.
    auto staged = stage(next);
    const auto installed = staged.install("brivon", "0.2.0");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "the new program answered --version with \"brivonctl 0.2.0\", not \"brivon 0.2.0\"");
}

TEST_F(StagedPackageTest, OnlyARegularProgramInAFolderCanBeReplaced) {
    fs::create_symlink(program_, folder_.path() / "link");
    fs::create_directory(folder_.path() / "sub");
    for (const fs::path& program : {folder_.path() / "link", folder_.path() / "sub", folder_.path() / "missing",
                                    fs::path("relative/brivonctl")}) {
        EXPECT_FALSE(StagedPackage::create(program)) << program;
    }
    EXPECT_EQ(testing::folder_names(folder_.path()), (std::vector<std::string>{"brivonctl", "link", "sub"}));
}

TEST_F(StagedPackageTest, AFolderThatCannotBeWrittenKeepsTheOldProgram) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes to read-only folders";
    ::chmod(folder_.path().c_str(), 0555);
    EXPECT_FALSE(StagedPackage::create(program_));
    ::chmod(folder_.path().c_str(), 0755);
    EXPECT_EQ(testing::folder_names(folder_.path()), std::vector<std::string>{"brivonctl"});
}

TEST_F(StagedPackageTest, AStartRemovesWhatInstallsLeftButNotADownloadUnderWay) {
    // A download cut short by a kill, the previous program of an install
    // whose new program runs now, and a download another process holds.
    write_file(folder_.path() / ".brivonctl.update-0123456789ab", std::string(4096, 'x'));
    write_file(folder_.path() / ".brivonctl.previous", read_file(kCurrent));
    auto running = stage("half a download");
    // Another program's leftovers are its own to remove.
    write_file(folder_.path() / ".brivon.update-0123456789ab", "x");
    remove_update_leftovers(program_);
    auto names = testing::folder_names(folder_.path());
    EXPECT_EQ(names.size(), 3U) << ::testing::PrintToString(names);
    EXPECT_TRUE(std::count(names.begin(), names.end(), ".brivon.update-0123456789ab"));
    EXPECT_TRUE(std::count(names.begin(), names.end(), "brivonctl"));
    EXPECT_FALSE(std::count(names.begin(), names.end(), ".brivonctl.previous"));
    EXPECT_FALSE(std::count(names.begin(), names.end(), ".brivonctl.update-0123456789ab"));
}

}  // namespace
}  // namespace brivon::updates
