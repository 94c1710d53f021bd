// Seal records, hashing with progress, and sealing clips in a private home.

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "library/layout.hpp"
#include "seal/device_key.hpp"
#include "seal/file_hash.hpp"
#include "seal/hex.hpp"
#include "seal/seal_record.hpp"
#include "seal/sealing.hpp"
#include "support/openssl_check.hpp"
#include "support/process.hpp"
#include "support/recorded_events.hpp"
#include "support/temp_home.hpp"

namespace brivon::seal {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;
using testing::write_file;

const std::string kArtwork = "0b5e7c1a-2f3d-4e5f-8a9b-0c1d2e3f4a5b";
constexpr std::uint64_t kMiB = 1048576;

const CaptureSeal kSample{
    std::string(64, 'a'), std::string(86, 'B') + "==", std::string(124, 'C'), 1234, 56, std::nullopt, std::nullopt,
    std::nullopt};

TEST(SealRecord, SerializedCompactInKeyOrder) {
    EXPECT_EQ(serialize_seal(kSample), R"({"captureHash":")" + std::string(64, 'a') + R"(","signature":")" +
                                           std::string(86, 'B') + R"(==","publicKey":")" + std::string(124, 'C') +
                                           R"(","bytes":1234,"seconds":56})");
    CaptureSeal full = kSample;
    full.segment_id = "s\"1";
    full.nonce = "n";
    full.previous_hash = "p";
    EXPECT_EQ(serialize_seal(full).substr(serialize_seal(kSample).size() - 1),
              R"(,"segmentId":"s\"1","nonce":"n","previousHash":"p"})");
    EXPECT_EQ(parse_seal(serialize_seal(full)), full);
}

TEST(SealRecord, ParsedTolerantlyButTyped) {
    const std::string base = R"("captureHash":"h","signature":"s","publicKey":"k")";
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {"{" + base + R"(,"bytes":1,"seconds":2})", true},
        {R"({"seconds":2,"bytes":1,)" + base + R"(,"extra":{"a":[1]}})", true},
        {"{" + base + R"(,"bytes":1,"seconds":2,"segmentId":null,"nonce":null,"previousHash":null})", true},
        {"{" + base + R"(,"bytes":1})", false},
        {"{" + base + R"(,"seconds":2})", false},
        {"{" + base + R"(,"bytes":-1,"seconds":2})", false},
        {"{" + base + R"(,"bytes":1.0,"seconds":2})", false},
        {"{" + base + R"(,"bytes":"1","seconds":2})", false},
        {R"({"captureHash":1,"signature":"s","publicKey":"k","bytes":1,"seconds":2})", false},
        {"{" + base + R"(,"bytes":1,"seconds":2,"segmentId":5})", false},
        {"{}", false},
        {"{" + base + R"(,"bytes":1,"seconds":2)", false},
        {"", false},
        {"[]", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_seal(c.text).has_value(), c.ok) << c.text;
    const auto with_null = parse_seal("{" + base + R"(,"bytes":1,"seconds":2,"segmentId":null})");
    ASSERT_TRUE(with_null);
    EXPECT_FALSE(with_null->segment_id);
    const auto with_id = parse_seal("{" + base + R"(,"bytes":1,"seconds":2,"segmentId":"x"})");
    EXPECT_EQ(with_id->segment_id, "x");
}

std::vector<std::array<std::uint64_t, 4>> progress_of(testing::RecordedEvents& events, std::string_view phase) {
    std::vector<std::array<std::uint64_t, 4>> out;
    for (const auto& event : events.events()) {
        EXPECT_EQ(event.name, "recorder-progress");
        EXPECT_EQ(to_compact_text(event.payload).substr(0, 10), R"({"phase":")");
        EXPECT_EQ(event.payload["phase"], phase);
        EXPECT_EQ(event.payload["outputSeconds"], 0u);
        out.push_back({event.payload["done"].get<std::uint64_t>(), event.payload["total"].get<std::uint64_t>(),
                       event.payload["bytes"].get<std::uint64_t>(), 0});
    }
    return out;
}

class SealingTest : public ::testing::Test {
protected:
    fs::path clip_path(const std::string& name = "1718000000000.mp4") const {
        return home_.home() / "Videos" / "Brivon" / kArtwork / name;
    }
    TempHome home_;
};

TEST_F(SealingTest, HashReportsEvery4MiBAndAtTheEnd) {
    const auto file = home_.home() / "nine";
    write_file(file, std::string(9 * kMiB, 'z'));
    testing::RecordedEvents events;
    const auto hashed = hash_file_with_progress(file, "read", events);
    ASSERT_TRUE(hashed);
    EXPECT_EQ(hashed->bytes, 9 * kMiB);
    const auto expected = testing::run({"/usr/bin/openssl", "dgst", "-sha256", "-r", file.string()});
    EXPECT_EQ(to_hex(hashed->digest), expected.out.substr(0, 64));
    using P = std::array<std::uint64_t, 4>;
    EXPECT_EQ(progress_of(events, "read"), (std::vector<P>{{0, 9 * kMiB, 9 * kMiB, 0},
                                                           {4 * kMiB, 9 * kMiB, 9 * kMiB, 0},
                                                           {8 * kMiB, 9 * kMiB, 9 * kMiB, 0},
                                                           {9 * kMiB, 9 * kMiB, 9 * kMiB, 0}}));
    EXPECT_EQ(hash_file(home_.home() / "missing").error().text, kFileReadText);
}

TEST_F(SealingTest, NineMiBClipSealsWithItsProgress) {
    const auto clip = clip_path();
    write_file(clip, std::string(9 * kMiB, 'q'));
    testing::RecordedEvents events;
    ASSERT_TRUE(write_seal(clip, 600, events));
    using P = std::array<std::uint64_t, 4>;
    EXPECT_EQ(progress_of(events, "save"), (std::vector<P>{{0, 9 * kMiB, 9 * kMiB, 0},
                                                           {0, 9 * kMiB, 9 * kMiB, 0},
                                                           {4 * kMiB, 9 * kMiB, 9 * kMiB, 0},
                                                           {8 * kMiB, 9 * kMiB, 9 * kMiB, 0},
                                                           {9 * kMiB, 9 * kMiB, 9 * kMiB, 0},
                                                           {9 * kMiB, 9 * kMiB, 9 * kMiB, 0}}));
    const auto seal = read_seal_file(*library::seal_path(clip));
    ASSERT_TRUE(seal);
    EXPECT_EQ(seal->bytes, 9 * kMiB);
    EXPECT_EQ(seal->seconds, 600u);
    EXPECT_EQ(seal->public_key, device_public_key());
    EXPECT_EQ(seal->signature.size(), 88u);
    EXPECT_FALSE(seal->segment_id || seal->nonce || seal->previous_hash);
    EXPECT_EQ(testing::read_file(*library::seal_path(clip)), serialize_seal(*seal));
}

TEST_F(SealingTest, EmptyClipSealsWithTheEmptyDigest) {
    const auto clip = clip_path();
    write_file(clip, "");
    testing::RecordedEvents events;
    ASSERT_TRUE(write_seal(clip, 0, events));
    using P = std::array<std::uint64_t, 4>;
    EXPECT_EQ(progress_of(events, "save"), std::vector<P>(4, P{0, 0, 0, 0}));
    const auto seal = read_seal_file(*library::seal_path(clip));
    ASSERT_TRUE(seal);
    EXPECT_EQ(seal->bytes, 0u);
    EXPECT_EQ(seal->capture_hash, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(SealingTest, ClipsOutsideArtworkFoldersCannotBeSealed) {
    testing::RecordedEvents events;
    const auto not_artwork = home_.home() / "Videos" / "Brivon" / "not-an-artwork" / "1.mp4";
    write_file(not_artwork, "x");
    EXPECT_EQ(write_seal(not_artwork, 1, events).error().text, "The recording could not be sealed.");
    EXPECT_EQ(write_seal(clip_path("2.mp4"), 1, events).error().text, "The recording could not be sealed.");
    EXPECT_FALSE(fs::exists(home_.data_home() / "art.brivon.recorder" / "seals" / kArtwork / "2.mp4.seal.json"));
    // A seal folder that cannot be created: a file stands in its way.
    write_file(home_.data_home() / "art.brivon.recorder" / "seals", "in the way");
    write_file(clip_path(), "x");
    EXPECT_EQ(write_seal(clip_path(), 1, events).error().text, "The recording could not be sealed.");
    EXPECT_TRUE(fs::exists(clip_path()));
}

TEST_F(SealingTest, UnusableDeviceKeyMeansNoSeal) {
    write_file(home_.data_home() / "brivon-keys" / "brivon.recorder.key", "broken");
    write_file(clip_path(), "clip");
    testing::RecordedEvents events;
    EXPECT_EQ(write_seal(clip_path(), 1, events).error().text, "The recording could not be sealed.");
    EXPECT_FALSE(fs::exists(*library::seal_path(clip_path())));
    EXPECT_TRUE(fs::exists(clip_path()));
}

// The seal checks out with nothing but the openssl command: the digest of
// the clip, the published key, and the signature turned into DER.
TEST_F(SealingTest, SealVerifiesWithTheOpensslCommand) {
    const auto clip = clip_path();
    std::string content;
    for (std::uint32_t i = 0; i < 300000; ++i) content += static_cast<char>((i * 7919u) % 251u);
    write_file(clip, content);
    testing::RecordedEvents events;
    ASSERT_TRUE(write_seal(clip, 5, events));
    const auto seal = *read_seal_file(*library::seal_path(clip));

    const auto dir = home_.home();
    const auto verdict = testing::verify_with_openssl(clip, seal.public_key, seal.signature, dir);
    EXPECT_TRUE(verdict.verified) << verdict.detail;
    EXPECT_EQ(verdict.digest_hex, seal.capture_hash);

    // The same check fails for a digest of other bytes.
    write_file(dir / "digest.bin", std::string(32, 'x'));
    EXPECT_NE(testing::run({"/usr/bin/openssl", "dgst", "-sha256", "-verify", (dir / "pub.pem").string(), "-signature",
                            (dir / "sig.der").string(), (dir / "digest.bin").string()})
                  .exit_code,
              0);
}

TEST(Hex, RoundTripAndRefusals) {
    const std::vector<std::uint8_t> bytes{0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(to_hex(bytes), "000fa0ff");
    EXPECT_EQ(from_hex("000FA0ff"), bytes);
    EXPECT_FALSE(from_hex("0"));
    EXPECT_FALSE(from_hex("0g"));
    EXPECT_FALSE(from_hex(" 0"));
    EXPECT_EQ(from_hex(""), std::vector<std::uint8_t>{});
}

}  // namespace
}  // namespace brivon::seal
