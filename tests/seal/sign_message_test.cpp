// sign_message signs upload manifests and nothing else: a text of any other
// shape could be a clip's digest, and its signature that clip's seal.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/json.hpp"
#include "library/layout.hpp"
#include "library/names.hpp"
#include "seal/hex.hpp"
#include "seal/manifest_shape.hpp"
#include "seal/openssl.hpp"
#include "support/openssl_check.hpp"
#include "support/process.hpp"
#include "support/temp_home.hpp"

namespace brivon::seal {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

const std::string kBrivonCtl = std::string(BRIVON_BINARY_DIR) + "/src/brivonctl";
const std::string kArtwork = "3f2c7f0e-5b1a-4c1e-9a8e-6a1f2b3c4d5e";
const std::string kSealFailed = "The recording could not be sealed.";

// The manifests the web application's own test vectors give, exactly as the
// user interface builds them.
std::vector<std::string> vector_manifests() {
    std::ifstream in(std::string(BRIVON_SOURCE_DIR) + "/tools/devserver/test-vectors/manifest.json");
    std::stringstream text;
    text << in.rdbuf();
    const auto vectors = nlohmann::json::parse(text.str());
    std::vector<std::string> out;
    for (const auto& c : vectors.at("manifests")) out.push_back(c.at("text"));
    return out;
}

const std::string kManifest =
    R"({"aiUse":"app:codex","artworkId":"3f2c7f0e-5b1a-4c1e-9a8e-6a1f2b3c4d5e",)"
    R"("captureHash":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","deviceId":"d1","nonce":"n",)"
    R"("previousHash":"cccc","recordedApp":"macos.brivon","recordedDuration":13,"segmentId":"s1",)"
    R"("uploadHash":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"})";

// kManifest with one piece of text replaced.
std::string edited(std::string_view from, std::string_view to) {
    std::string text = kManifest;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A manifest of exactly the given size, grown through its device id.
std::string manifest_of_size(std::size_t bytes) {
    const std::string base = edited(R"("deviceId":"d1")", R"("deviceId":"")");
    return edited(R"("deviceId":"d1")", R"("deviceId":")" + std::string(bytes - base.size(), 'd') + "\"");
}

TEST(ManifestShape, OnlyTheCanonicalTextOfAManifestHasIt) {
    for (const auto& text : vector_manifests()) EXPECT_TRUE(has_manifest_shape(text)) << text;
    const struct {
        const char* what;
        std::string text;
        bool shaped;
    } cases[] = {
        {"every member", kManifest, true},
        {"the required members only",
         R"({"artworkId":"a","captureHash":")" + std::string(64, '0') +
             R"(","deviceId":"d","recordedApp":"macos.brivon","recordedDuration":0,"segmentId":"s","uploadHash":")" +
             std::string(64, 'f') + R"("})",
         true},
        {"the largest exact duration", edited(":13,", ":9007199254740991,"), true},
        {"other characters as they are", edited(R"("deviceId":"d1")", R"("deviceId":"Zoë ✓ \" \\ \u001f")"), true},
        {"8,192 bytes", manifest_of_size(8192), true},
        {"8,193 bytes", manifest_of_size(8193), false},
        {"white space", edited(R"("deviceId":"d1")", R"("deviceId": "d1")"), false},
        {"a line feed at the end", kManifest + "\n", false},
        {"members out of order", edited(R"("deviceId":"d1","nonce":"n",)", R"("nonce":"n","deviceId":"d1",)"), false},
        {"a member twice", edited(R"("deviceId":"d1",)", R"("deviceId":"d1","deviceId":"d1",)"), false},
        {"an unknown member", edited(R"("segmentId":"s1",)", R"("segmentId":"s1","signature":"x",)"), false},
        {"a clip without a seal", edited(R"(13,"segmentId")", R"(13,"seal":"none","segmentId")"), true},
        {"another seal value", edited(R"(13,"segmentId")", R"(13,"seal":"yes","segmentId")"), false},
        {"a seal member out of order", edited(R"("recordedApp")", R"("seal":"none","recordedApp")"), false},
        {"no segment id", edited(R"("segmentId":"s1",)", ""), false},
        {"no duration", edited(R"("recordedDuration":13,)", ""), false},
        {"a duration as text", edited(":13,", R"(:"13",)"), false},
        {"a duration with a fraction", edited(":13,", ":13.0,"), false},
        {"a negative duration", edited(":13,", ":-1,"), false},
        {"minus zero", edited(":13,", ":-0,"), false},
        {"a duration beyond exact integers", edited(":13,", ":9007199254740992,"), false},
        {"an upper-case hash", edited(std::string(64, 'a'), std::string(64, 'A')), false},
        {"a short hash", edited(std::string(64, 'b'), std::string(63, 'b')), false},
        {"another application", edited("macos.brivon", "brivon"), false},
        {"an empty device id", edited(R"("deviceId":"d1")", R"("deviceId":"")"), false},
        {"an empty AI use", edited(R"("aiUse":"app:codex")", R"("aiUse":"")"), false},
        {"an AI use out of its alphabet", edited("app:codex", "App:codex"), false},
        {"an escape JSON does not need", edited(R"("deviceId":"d1")", R"("deviceId":"\u0064")"), false},
        {"a nested value", edited(R"("deviceId":"d1")", R"("deviceId":{"id":"d1"})"), false},
        {"an object of nothing", "{}", false},
        {"a list", "[" + kManifest + "]", false},
        {"not JSON", kManifest.substr(0, kManifest.size() - 1), false},
        {"a plain text", "hello", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(has_manifest_shape(c.text), c.shaped) << c.what << ": " << c.text;
}

// A clip changed after it was recorded, made to end in a tail chosen so that
// its SHA-256 digest is valid UTF-8: the 32 bytes can then travel as the
// text of a sign_message request, and a signature over them would be the
// signature of a seal for this clip. Found by trying eight-digit tails in
// order: 151 million of them, a minute of one core.
constexpr std::string_view kDoctoredClip = "This clip was changed after it was recorded....\n08ffa421";

class SignMessageTest : public ::testing::Test {
protected:
    void SetUp() override { home_.set_user_dirs(home_.home() / "Videos", std::nullopt); }

    // One request through the real brivonctl; its answer line.
    Json ctl(const std::string& command, const Json& args) {
        const Json request = {{"id", 1}, {"cmd", command}, {"args", args}};
        const auto result = testing::run({kBrivonCtl}, to_compact_text(request) + "\n", home_.env());
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return Json::parse(result.out, nullptr, false);
    }

    TempHome home_;
};

TEST_F(SignMessageTest, ADigestIsNeverSignedWhileAManifestStillIs) {
    const fs::path folder = home_.home() / "Videos" / "Brivon" / kArtwork;
    fs::create_directories(folder);
    const fs::path clip = folder / "1718000000000.mp4";
    testing::write_file(clip, std::string(kDoctoredClip));
    const auto digest =
        openssl::sha256(std::span(reinterpret_cast<const std::uint8_t*>(kDoctoredClip.data()), kDoctoredClip.size()));
    const std::string digest_text(digest.begin(), digest.end());
    ASSERT_TRUE(library::is_utf8(digest_text)) << "the fixture no longer hashes to UTF-8";

    // The forger's request: the key would sign SHA-256 of the digest, which
    // is exactly what a seal's signature is.
    const Json refused{{"id", 1}, {"error", kSealFailed}, {"code", "seal-failed"}};
    EXPECT_EQ(ctl("sign_message", {{"message", digest_text}}), refused);
    // Nor may the digest hide in a text that is not a manifest.
    EXPECT_EQ(ctl("sign_message", {{"message", R"({"captureHash":")" + to_hex(digest) + "\"}"}}), refused);

    // The manifest of this clip's upload is signed, and the signature holds
    // for openssl with the published key.
    const std::string manifest = edited(std::string(64, 'a'), to_hex(digest));
    const Json signed_manifest = ctl("sign_message", {{"message", manifest}});
    ASSERT_TRUE(signed_manifest.contains("ok")) << signed_manifest;
    const Json key = ctl("recorder_public_key", Json::object());
    ASSERT_TRUE(key.contains("ok")) << key;
    testing::write_file(home_.home() / "manifest.txt", manifest);
    const auto verdict = testing::verify_message_with_openssl(home_.home() / "manifest.txt", key.at("ok"),
                                                              signed_manifest.at("ok"), home_.home());
    EXPECT_TRUE(verdict.verified) << verdict.detail;
}

}  // namespace
}  // namespace brivon::seal
