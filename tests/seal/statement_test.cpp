// The signed statement of a clip's facts: its canonical text, the strict
// reading back, its verdicts, and the signing contexts kept apart (a seal's
// signature never passes as a statement's, nor a statement's as a seal's or
// a manifest's). Real device keys in a private home.

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "library/layout.hpp"
#include "library/take_facts.hpp"
#include "seal/device_key.hpp"
#include "seal/file_hash.hpp"
#include "seal/hex.hpp"
#include "seal/manifest_shape.hpp"
#include "seal/seal_record.hpp"
#include "seal/sealing.hpp"
#include "seal/statement.hpp"
#include "seal/verification.hpp"
#include "support/recorded_events.hpp"
#include "support/temp_home.hpp"

namespace brivon::seal {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;
using testing::write_file;

const std::string kArtwork = "0b5e7c1a-2f3d-4e5f-8a9b-0c1d2e3f4a5b";

TEST(StatementText, CanonicalAndReadBackOnlyAsWritten) {
    ClipStatement statement;
    statement.ai_use = "app:chatgpt,input:synthetic";
    statement.application = "Krita \"5\" \xC3\xA9";
    statement.artwork_id = kArtwork;
    statement.bytes = 300003;
    statement.capture_hash = std::string(64, 'a');
    statement.input_check = "input:synthetic";
    statement.public_key = std::string(124, 'K');
    statement.seconds = 42;
    statement.started_at = 1718000000000;
    statement.stopped_at = 1718000042000;
    statement.version = "0.1.0";
    statement.signature = "MEUC";
    const std::string text = statement_text(statement);
    EXPECT_EQ(text, R"({"aiUse":"app:chatgpt,input:synthetic","application":"Krita \"5\" )"
                    "\xC3\xA9"
                    R"(","artworkId":")" +
                        kArtwork + R"(","bytes":300003,"captureHash":")" + std::string(64, 'a') +
                        R"(","inputCheck":"input:synthetic","publicKey":")" + std::string(124, 'K') +
                        R"(","seconds":42,"signature":"MEUC","startedAt":1718000000000,"stoppedAt":1718000042000,)"
                        R"("version":"0.1.0"})");
    EXPECT_EQ(parse_statement(text), statement);
    // The signature covers the context line and every other member.
    const std::string unsigned_text =
        text.substr(0, text.find(R"(,"signature")")) + text.substr(text.find(R"(,"startedAt")"));
    EXPECT_EQ(statement_signing_input(statement), std::string(kStatementContext) + unsigned_text);

    // Any other spelling of the same members is not a statement.
    for (const std::string& other :
         {std::string(" ") + text, text + "\n", R"({"zz":1,)" + text.substr(1),
          text.substr(0, text.size() - 1) + R"(,"x":{"y":1}})", unsigned_text,
          std::string(R"({"bytes":300003.0,)") + text.substr(text.find(R"("captureHash")"))}) {
        EXPECT_FALSE(parse_statement(other)) << other;
    }
    EXPECT_FALSE(parse_statement(std::string(kMaxStatementBytes + 1, ' ')));
}

TEST(StatementText, InputCheckIsTheInputPartOfTheAiUse) {
    EXPECT_EQ(input_check_of(std::nullopt), std::nullopt);
    EXPECT_EQ(input_check_of("clear"), "clear");
    EXPECT_EQ(input_check_of("app:chatgpt"), "clear");
    EXPECT_EQ(input_check_of("app:codex,input:synthetic,path:linear"), "input:synthetic,path:linear");
    EXPECT_EQ(input_check_of("input:unchecked"), "input:unchecked");
}

class StatementTest : public ::testing::Test {
protected:
    void SetUp() override {
        clip_ = home_.home() / "Videos" / "Brivon" / kArtwork / "1718000000000.mp4";
        write_file(clip_, std::string(5000, 'c'));
        testing::RecordedEvents events;
        ASSERT_TRUE(write_seal(clip_, 42, events));
        seal_ = *read_seal_file(*library::seal_path(clip_));
        hashed_ = *hash_file(clip_);
        facts_.seconds = 42;
        facts_.ai_use = "clear";
        auto text =
            write_statement(clip_, hashed_.digest, hashed_.bytes, StopFacts{42, facts_.ai_use, "Krita", 1718000042000});
        ASSERT_TRUE(text) << text.error().text;
        text_ = *text;
    }

    StatementCheck check(const std::string& text) const {
        return check_statement(text, seal_.public_key, hashed_.digest, hashed_.bytes, facts_);
    }

    TempHome home_;
    fs::path clip_;
    CaptureSeal seal_;
    FileDigest hashed_;
    library::TakeFacts facts_;
    std::string text_;
};

TEST_F(StatementTest, WrittenBesideTheSealAndSignedWithItsKey) {
    const auto found = find_statement(clip_);
    ASSERT_TRUE(found.present);
    EXPECT_EQ(found.text, text_);
    EXPECT_TRUE(fs::is_regular_file(library::seal_path(clip_)->parent_path() / "1718000000000.mp4.statement.json"));
    const auto statement = check(text_);
    EXPECT_EQ(statement.verdict, StatementVerdict::Ok);
    ASSERT_TRUE(statement.statement);
    EXPECT_EQ(statement.statement->public_key, seal_.public_key);
    EXPECT_EQ(statement.statement->capture_hash, seal_.capture_hash);
    EXPECT_EQ(statement.statement->application, "Krita");
    EXPECT_EQ(statement.statement->input_check, "clear");
    EXPECT_EQ(statement.statement->started_at, 1718000000000u);

    // Nothing was checked against a seal that is missing, and a facts file
    // that is missing contradicts nothing.
    EXPECT_EQ(check_statement(text_, std::nullopt, hashed_.digest, hashed_.bytes, facts_).verdict,
              StatementVerdict::AnotherKey);
    EXPECT_EQ(check_statement(text_, seal_.public_key, hashed_.digest, hashed_.bytes, std::nullopt).verdict,
              StatementVerdict::Ok);
}

TEST_F(StatementTest, SigningContextsAreKeptApart) {
    const auto statement = *parse_statement(text_);
    const auto seal_signature = *base64_decode(seal_.signature);
    ASSERT_EQ(seal_signature.size(), 64u);
    openssl::RawSignature seal_raw{};
    std::copy(seal_signature.begin(), seal_signature.end(), seal_raw.begin());

    // The seal's signature in the statement's place: the key signed the
    // clip's digest, never the statement's signing input.
    auto with_seal_signature = statement;
    with_seal_signature.signature = base64_encode(*openssl::signature_to_der(seal_raw));
    EXPECT_EQ(check(statement_text(with_seal_signature)).verdict, StatementVerdict::Changed);

    // The statement's signature in the seal's place: the seal is changed.
    const auto statement_raw = *openssl::signature_from_der(*base64_decode(statement.signature));
    auto with_statement_signature = seal_;
    with_statement_signature.signature = base64_encode(statement_raw);
    EXPECT_EQ(seal_verdict(with_statement_signature, hashed_.bytes, hashed_.digest), Integrity::Changed);

    // And the key, handed either signing input as a manifest to sign,
    // refuses: neither has a manifest's shape.
    EXPECT_FALSE(has_manifest_shape(statement_signing_input(statement)));
    EXPECT_FALSE(has_manifest_shape(text_));
    EXPECT_NE(statement_signing_input(statement).size(), 32u);
}

TEST_F(StatementTest, VerdictsNameWhatIsWrong) {
    auto edited = text_;
    edited.replace(edited.find(R"("seconds":42)"), 12, R"("seconds":43)");
    EXPECT_EQ(check(edited).verdict, StatementVerdict::Changed);
    EXPECT_FALSE(check(edited).statement) << "no facts are taken from a statement that does not verify";
    EXPECT_EQ(check("{}").verdict, StatementVerdict::Changed);

    auto other_digest = hashed_.digest;
    other_digest[0] ^= 1;
    EXPECT_EQ(check_statement(text_, seal_.public_key, other_digest, hashed_.bytes, facts_).verdict,
              StatementVerdict::AnotherClip);
    EXPECT_EQ(check_statement(text_, seal_.public_key, hashed_.digest, hashed_.bytes + 1, facts_).verdict,
              StatementVerdict::AnotherClip);

    auto other_facts = facts_;
    other_facts.seconds = 43;
    EXPECT_EQ(check_statement(text_, seal_.public_key, hashed_.digest, hashed_.bytes, other_facts).verdict,
              StatementVerdict::FactsChanged);
    other_facts = facts_;
    other_facts.ai_use.reset();
    EXPECT_EQ(check_statement(text_, seal_.public_key, hashed_.digest, hashed_.bytes, other_facts).verdict,
              StatementVerdict::FactsChanged);
}

}  // namespace
}  // namespace brivon::seal
