// The updater's rules on their own: version precedence, the release
// manifest, minisign signatures made by the minisign command, the feed
// address and the replacement of a program on disk.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/base64.hpp"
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
        {"0.1.0", "0.2.0"},           {"0.1.0", "0.1.1"},         {"0.9.0", "0.10.0"},
        {"1.9.9", "2.0.0"},           {"0.2.0-beta", "0.2.0"},    {"0.2.0-alpha", "0.2.0-beta"},
        {"0.2.0-alpha.2", "0.2.0-alpha.10"}, {"0.2.0-1", "0.2.0-alpha"}, {"0.2.0-alpha", "0.2.0-alpha.1"},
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
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "v1.2.3", "1.2.3 ",
                             "1.2.x", "1.2.3-a..b", "99999999999999999999.0.0"}) {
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
             std::string("not json"), std::string("[]"), std::string(R"({"url":"https://x","signature":"s"})"),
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
        write_file(package_, "\x7f" "ELF a new program");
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

// ---- Replacing the program -------------------------------------------------------------

TEST(ReplaceProgram, TheNewProgramTakesTheOldOnesPlaceWithItsPermissions) {
    TempDir folder;
    const fs::path program = folder.path() / "brivon";
    write_file(program, "\x7f" "ELF old");
    ::chmod(program.c_str(), 0750);
    const std::string package = "\x7f" "ELF new and longer";
    const auto replaced = replace_program(program, bytes_of(package));
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(read_file(program), package);
    struct stat facts {};
    ASSERT_EQ(::stat(program.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 07777, 0750U);
    EXPECT_EQ(testing::folder_names(folder.path()), std::vector<std::string>{"brivon"});
}

TEST(ReplaceProgram, RefusalsLeaveTheFolderAsItWas) {
    TempDir folder;
    const fs::path program = folder.path() / "brivon";
    write_file(program, "\x7f" "ELF old");
    fs::create_symlink(program, folder.path() / "link");
    fs::create_directory(folder.path() / "sub");

    EXPECT_FALSE(replace_program(program, bytes_of("#!/bin/sh\necho not a program\n")));
    EXPECT_FALSE(replace_program(folder.path() / "link", bytes_of("\x7f" "ELF new")));
    EXPECT_FALSE(replace_program(folder.path() / "sub", bytes_of("\x7f" "ELF new")));
    EXPECT_FALSE(replace_program(folder.path() / "missing", bytes_of("\x7f" "ELF new")));
    EXPECT_FALSE(replace_program("relative/brivon", bytes_of("\x7f" "ELF new")));
    EXPECT_EQ(read_file(program), "\x7f" "ELF old");
    EXPECT_EQ(testing::folder_names(folder.path()), (std::vector<std::string>{"brivon", "link", "sub"}));
}

TEST(ReplaceProgram, AFolderThatCannotBeWrittenKeepsTheOldProgram) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes to read-only folders";
    TempDir folder;
    const fs::path program = folder.path() / "brivon";
    write_file(program, "\x7f" "ELF old");
    ::chmod(folder.path().c_str(), 0555);
    EXPECT_FALSE(replace_program(program, bytes_of("\x7f" "ELF new")));
    ::chmod(folder.path().c_str(), 0755);
    EXPECT_EQ(read_file(program), "\x7f" "ELF old");
    EXPECT_EQ(testing::folder_names(folder.path()), std::vector<std::string>{"brivon"});
}

}  // namespace
}  // namespace brivon::updates
