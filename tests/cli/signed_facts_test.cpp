// A clip's signed statement and its RFC 3161 time-stamps through
// `brivon --verify --json`: real seals and statements in a private home,
// real tokens fetched from the stand-in authority by the program's own
// time-stamper, and the README's openssl lines run as they stand there.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>

#include "core/json.hpp"
#include "library/layout.hpp"
#include "library/take_facts.hpp"
#include "seal/file_hash.hpp"
#include "seal/hex.hpp"
#include "seal/rfc3161.hpp"
#include "seal/sealing.hpp"
#include "seal/statement.hpp"
#include "support/dev_server.hpp"
#include "support/process.hpp"
#include "support/recorded_events.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"
#include "timestamps/authority_client.hpp"
#include "timestamps/stamper.hpp"

namespace brivon {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// brivon built to take its time-stamping authority from the environment.
const std::string kBrivon = std::string(BRIVON_BINARY_DIR) + "/src/brivon-feedtest-current";
const std::string kArtwork = "0b5e7c1a-2f3d-4e5f-8a9b-0c1d2e3f4a5b";
const std::string kAuthority = "Brivon stand-in time-stamping authority";

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A sealed clip with its facts and statement, as a stop leaves them.
struct SealedClip {
    fs::path clip;
    std::string statement;
    seal::FileDigest hashed;
};

SealedClip seal_clip(const fs::path& clip, const std::string& bytes) {
    write_file(clip, bytes);
    library::TakeFacts facts;
    facts.seconds = 42;
    facts.ai_use = "app:chatgpt,input:synthetic";
    EXPECT_TRUE(library::write_take_facts(clip, facts));
    testing::RecordedEvents events;
    EXPECT_TRUE(seal::write_seal(clip, 42, events));
    const auto hashed = *seal::hash_file(clip);
    auto statement =
        seal::write_statement(clip, hashed.digest, hashed.bytes, {42, facts.ai_use, "Krita", 1718000042000});
    EXPECT_TRUE(statement);
    return {clip, statement.value_or(""), hashed};
}

class SignedFactsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clips lie in the recording root, where a start looks for the
        // requests still to send.
        home_.set_user_dirs(home_.home() / "Videos", std::nullopt);
        const fs::path folder = home_.home() / "Videos" / "Brivon" / kArtwork;
        first_ = seal_clip(folder / "1718000000000.mp4", std::string(300000, 'c') + "end");
        second_ = seal_clip(folder / "1718000100000.mp4", std::string(1000, 'd'));
        seals_ = library::seal_path(first_.clip)->parent_path();
        authority_ = {server_.tsa_url(), read_file(server_.tsa_ca_file())};
        // The tokens come the way a stop gets them.
        timestamps::TimeStamper stamper(authority_);
        EXPECT_TRUE(stamper.set_enabled(true).on);
        for (const auto& sealed : {first_, second_})
            stamper.after_seal(sealed.clip, sealed.hashed.digest, sealed.statement);
        stamper.wait_idle();
        for (const char* name : {"1718000000000.mp4.tsr", "1718000000000.mp4.statement.tsr", "1718000100000.mp4.tsr"}) {
            ASSERT_TRUE(fs::exists(seals_ / name)) << name;
        }
    }

    testing::Env env() const {
        auto env = home_.env();
        env["BRIVON_TEST_TSA_CA_FILE"] = server_.tsa_ca_file();
        return env;
    }

    testing::Finished verify(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", kBrivon};
        argv.insert(argv.end(), args.begin(), args.end());
        return testing::run(argv, {}, env());
    }

    Json verify_json(int expected_exit, const std::string& why) const {
        const auto out = verify({"--verify", "--json", first_.clip.string()});
        EXPECT_EQ(out.exit_code, expected_exit) << why << "\n" << out.out << out.err;
        const Json report = parse_outside_json(out.out);
        EXPECT_TRUE(report.is_object()) << why << "\n" << out.out;
        return report;
    }

    // A token from the stand-in for a request of the test's choosing.
    std::string token_for(const std::vector<std::uint8_t>& request) const {
        const std::atomic<bool> cancel{false};
        const auto reply = timestamps::ask_authority(server_.tsa_url(), request, cancel);
        EXPECT_TRUE(reply);
        return reply ? text_of(*reply) : std::string();
    }

    testing::DevServer server_;
    testing::TempHome home_;
    testing::TempDir scratch_;
    SealedClip first_;
    SealedClip second_;
    fs::path seals_;
    timestamps::AuthoritySettings authority_;
};

TEST_F(SignedFactsTest, AGoodClipShowsItsSignedFactsAndTrustedTimes) {
    const Json report = verify_json(0, "good");
    const Json& statement = report["statement"];
    EXPECT_EQ(statement["verdict"], "ok");
    EXPECT_EQ(statement["seconds"], 42);
    EXPECT_EQ(statement["aiUse"], "app:chatgpt,input:synthetic");
    EXPECT_EQ(statement["inputCheck"], "input:synthetic");
    EXPECT_EQ(statement["application"], "Krita");
    EXPECT_EQ(statement["version"], "0.1.0");
    EXPECT_EQ(statement["startedAt"], 1718000000000);
    EXPECT_EQ(statement["stoppedAt"], 1718000042000);
    EXPECT_EQ(statement["keyFingerprint"], report["keyFingerprint"]);
    for (const char* subject : {"clip", "statement"}) {
        const Json& stamp = report["timeStamps"][subject];
        EXPECT_EQ(stamp["verdict"], "ok") << subject;
        EXPECT_EQ(stamp["authority"], kAuthority) << subject;
        EXPECT_TRUE(stamp["time"].is_string() && stamp["time"].get<std::string>().ends_with("Z")) << stamp;
    }

    const auto text = verify({"--verify", first_.clip.string()});
    EXPECT_EQ(text.exit_code, 0) << text.err;
    const std::string time = report["timeStamps"]["clip"]["time"].get<std::string>();
    for (const std::string& line :
         {std::string("Statement    ok: signed with the sealing key for this clip, and the facts file agrees\n"),
          std::string("Signed facts 42 seconds; AI use app:chatgpt,input:synthetic; input check input:synthetic\n"),
          std::string("Recorded in  Krita, stopped 2024-06-10 06:14:02 UTC, by Brivon 0.1.0\n"),
          "Clip stamp   " + time + ", by " + kAuthority + "\n"}) {
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\nin\n" << text.out;
    }
}

TEST_F(SignedFactsTest, EachBadStatementOrTokenHasItsVerdict) {
    const fs::path statement_file = seals_ / "1718000000000.mp4.statement.json";
    const fs::path facts_file = library::take_facts_path(first_.clip);
    const fs::path request_file = seals_ / "1718000000000.mp4.tsq";
    const fs::path token_file = seals_ / "1718000000000.mp4.tsr";
    struct Case {
        std::string name;
        std::function<void()> change;
        std::optional<std::string> statement;  // nothing: null
        std::optional<std::string> clip_stamp;
        std::string statement_stamp;
        int exit;
    };
    const Case cases[] = {
        {"statement edited: seconds changed by one",
         [&] {
             auto text = read_file(statement_file);
             text.replace(text.find(R"("seconds":42)"), 12, R"("seconds":43)");
             write_file(statement_file, text);
         },
         "changed", "ok", "another-digest", 3},
        {"statement from another key",
         [&] {
             std::string other_statement;
             {
                 testing::TempHome other;
                 const auto copy = seal_clip(other.home() / "Videos" / "Brivon" / kArtwork / "1718000000000.mp4",
                                             read_file(first_.clip));
                 other_statement = copy.statement;
             }
             write_file(statement_file, other_statement);
         },
         "another-key", "ok", "another-digest", 3},
        {"statement over another clip", [&] { write_file(statement_file, second_.statement); }, "another-clip", "ok",
         "another-digest", 3},
        {"facts file edited: seconds changed by one",
         [&] {
             auto text = read_file(facts_file);
             text.replace(text.find(R"("seconds":42)"), 12, R"("seconds":43)");
             write_file(facts_file, text);
         },
         "facts-changed", "ok", "ok", 3},
        {"token for another digest", [&] { write_file(token_file, read_file(seals_ / "1718000100000.mp4.tsr")); }, "ok",
         "another-digest", "ok", 3},
        {"token from an untrusted authority",
         [&] {
             ASSERT_EQ(server_.call("POST", "/__test/tsa", {{"signer", "untrusted"}}).status, 200);
             write_file(token_file, token_for(bytes_of(read_file(request_file))));
             ASSERT_EQ(server_.call("POST", "/__test/tsa", {{"signer", "trusted"}}).status, 200);
         },
         "ok", "untrusted", "ok", 3},
        {"token with a wrong nonce",
         [&] { write_file(token_file, token_for(*seal::rfc3161::make_request(first_.hashed.digest))); }, "ok",
         "wrong-nonce", "ok", 3},
        {"token not a reply", [&] { write_file(token_file, "not a token"); }, "ok", "unreadable", "ok", 3},
        {"token still to come", [&] { fs::remove(token_file); }, "ok", "waiting", "ok", 0},
        {"no token",
         [&] {
             fs::remove(token_file);
             fs::remove(request_file);
         },
         "ok", std::nullopt, "ok", 0},
        {"no statement", [&] { fs::remove(statement_file); }, std::nullopt, "ok", "another-digest", 3},
    };
    std::map<fs::path, std::string> originals;
    for (const auto& file : {statement_file, facts_file, request_file, token_file}) originals[file] = read_file(file);
    for (const auto& c : cases) {
        for (const auto& [file, content] : originals) write_file(file, content);
        c.change();
        const Json report = verify_json(c.exit, c.name);
        EXPECT_EQ(report["integrity"], "ok") << c.name << ": the seal is untouched";
        EXPECT_EQ(report["statement"].is_null() ? Json(nullptr) : report["statement"]["verdict"],
                  c.statement ? Json(*c.statement) : Json(nullptr))
            << c.name;
        const Json& stamps = report["timeStamps"];
        EXPECT_EQ(stamps["clip"].is_null() ? Json(nullptr) : stamps["clip"]["verdict"],
                  c.clip_stamp ? Json(*c.clip_stamp) : Json(nullptr))
            << c.name;
        EXPECT_EQ(stamps["statement"]["verdict"], c.statement_stamp) << c.name;
    }
}

// A reply that does not check out is never kept: the request stays, and is
// sent again at the next start.
TEST_F(SignedFactsTest, AnUntrustedReplyIsNeverKeptAndTheRequestIsAskedAgainAtTheNextStart) {
    const fs::path token_file = seals_ / "1718000000000.mp4.tsr";
    fs::remove(token_file);
    ASSERT_EQ(server_.call("POST", "/__test/tsa", {{"signer", "untrusted"}}).status, 200);
    {
        timestamps::TimeStamper stamper(authority_);
        EXPECT_EQ(stamper.set_enabled(true).waiting, 1u);
        stamper.wait_idle();
    }
    EXPECT_FALSE(fs::exists(token_file));
    EXPECT_EQ(verify_json(0, "waiting")["timeStamps"]["clip"]["verdict"], "waiting");

    ASSERT_EQ(server_.call("POST", "/__test/tsa", {{"signer", "trusted"}}).status, 200);
    timestamps::TimeStamper next(authority_);
    EXPECT_EQ(next.set_enabled(true).waiting, 1u);
    next.wait_idle();
    EXPECT_EQ(verify_json(0, "stamped")["timeStamps"]["clip"]["verdict"], "ok");
}

// The README's lines, with openssl alone, as they stand there.
TEST_F(SignedFactsTest, TheReadmesOpensslLinesAcceptTheGoodAndRefuseTheBad) {
    const std::string readme = read_file(fs::path(BRIVON_SOURCE_DIR) / "README.md");
    const auto heading = readme.find("## Signed facts and trusted time");
    ASSERT_NE(heading, std::string::npos);
    const auto start = readme.find("```bash\n", heading);
    ASSERT_NE(start, std::string::npos);
    const auto body = start + 8;
    const auto end = readme.find("```", body);
    ASSERT_NE(end, std::string::npos);
    // Its first three lines name the clip, its seal folder and the
    // authority's certificate; the test names its own.
    std::string script = readme.substr(body, end - body);
    for (const char* name : {"clip=", "seals=", "tsa_ca="}) {
        ASSERT_TRUE(script.starts_with(name)) << script.substr(0, 80);
        script.erase(0, script.find('\n') + 1);
    }
    const auto check = [&] {
        return testing::run({"/bin/bash", "-c", "cd \"$WORK\" && " + script}, {},
                            {{"clip", first_.clip.string()},
                             {"seals", seals_.string()},
                             {"tsa_ca", server_.tsa_ca_file()},
                             {"WORK", scratch_.path().string()}});
    };
    const auto count = [](const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    const auto good = check();
    const std::string hash = seal::to_hex(first_.hashed.digest);
    EXPECT_NE(good.out.find("clip      " + hash + "\nstatement " + hash + "\n"), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("Verified OK"), std::string::npos) << good.out << good.err;
    EXPECT_EQ(count(good.out, "Verification: OK"), 2u) << good.out << good.err;
    EXPECT_NE(good.out.find("Time stamp: "), std::string::npos) << good.out;

    // The statement edited, and the clip's token swapped for another clip's
    // and then for one from an authority nobody trusts.
    const fs::path statement_file = seals_ / "1718000000000.mp4.statement.json";
    auto edited = read_file(statement_file);
    edited.replace(edited.find(R"("seconds":42)"), 12, R"("seconds":43)");
    write_file(statement_file, edited);
    write_file(seals_ / "1718000000000.mp4.tsr", read_file(seals_ / "1718000100000.mp4.tsr"));
    const auto bad = check();
    EXPECT_EQ(bad.out.find("Verified OK"), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("Verification failure"), std::string::npos) << bad.out << bad.err;
    EXPECT_EQ(count(bad.out, "Verification: OK"), 0u) << bad.out << bad.err;

    ASSERT_EQ(server_.call("POST", "/__test/tsa", {{"signer", "untrusted"}}).status, 200);
    write_file(seals_ / "1718000000000.mp4.tsr", token_for(bytes_of(read_file(seals_ / "1718000000000.mp4.tsq"))));
    const auto untrusted = check();
    EXPECT_EQ(count(untrusted.out, "Verification: OK"), 0u) << untrusted.out << untrusted.err;
}

}  // namespace
}  // namespace brivon
