// The device key inside a TPM: a software TPM (swtpm) started by each test
// with its own state folder, the real brivonctl program, and the openssl
// command to check what was signed.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/json.hpp"
#include "library/layout.hpp"
#include "seal/device_key.hpp"
#include "seal/seal_record.hpp"
#include "seal/sealing.hpp"
#include "seal/verification.hpp"
#include "support/openssl_check.hpp"
#include "support/process.hpp"
#include "support/recorded_events.hpp"
#include "support/swtpm.hpp"
#include "support/temp_home.hpp"

namespace brivon::seal {
namespace {

namespace fs = std::filesystem;
using testing::Swtpm;
using testing::TempHome;

const std::string kBrivonCtl = std::string(BRIVON_BINARY_DIR) + "/src/brivonctl";
const std::string kArtwork = "0b5e7c1a-2f3d-4e5f-8a9b-0c1d2e3f4a5b";
constexpr std::string_view kSealFailed = "The recording could not be sealed.";

const std::string kPublicKeyRequest = R"({"id":1,"cmd":"recorder_public_key","args":{}})";

// An upload manifest (the one kind of text sign_message signs), told apart
// by its segment id.
std::string manifest(const std::string& segment) {
    return R"({"artworkId":"a","captureHash":")" + std::string(64, '0') +
           R"(","deviceId":"d","recordedApp":"macos.brivon","recordedDuration":1,"segmentId":")" + segment +
           R"(","uploadHash":")" + std::string(64, 'f') + "\"}";
}

std::string sign_request(const std::string& segment) {
    return to_compact_text(Json{{"id", 2}, {"cmd", "sign_message"}, {"args", {{"message", manifest(segment)}}}});
}

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

std::size_t entries_in(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// A loopback port nothing listens on (for as long as nobody takes it).
int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// What one request answered: the "ok" text, or the error sentence.
struct Answer {
    std::optional<std::string> ok;
    std::string error;
};

class TpmKeyTest : public ::testing::Test {
protected:
    fs::path keys() const { return home_.data_home() / "brivon-keys"; }
    fs::path blob() const { return keys() / "brivon.recorder.tpm"; }
    fs::path software_key() const { return keys() / "brivon.recorder.key"; }

    testing::Env env_for(const std::string& tcti, const std::optional<fs::path>& data_home = std::nullopt) const {
        auto env = home_.env();
        env["BRIVON_TPM_TCTI"] = tcti;
        if (data_home) env["XDG_DATA_HOME"] = data_home->string();
        return env;
    }

    // One run of the program with these requests; their answers in order.
    std::vector<Answer> ctl(const testing::Env& env, const std::vector<std::string>& requests) const {
        std::string input;
        for (const auto& request : requests) input += request + "\n";
        const auto finished = testing::run({kBrivonCtl}, input, env);
        EXPECT_EQ(finished.exit_code, 0) << finished.err;
        std::vector<Answer> answers;
        std::istringstream lines(finished.out);
        for (std::string line; std::getline(lines, line);) {
            const Json reply = parse_outside_json(line);
            if (!reply.is_object() || reply.contains("event")) continue;
            if (reply.contains("ok")) {
                answers.push_back({reply["ok"].get<std::string>(), {}});
            } else {
                answers.push_back({std::nullopt, reply["error"].get<std::string>()});
            }
        }
        EXPECT_EQ(answers.size(), requests.size()) << finished.out;
        answers.resize(requests.size());
        return answers;
    }

    std::string public_key(const testing::Env& env) const { return ctl(env, {kPublicKeyRequest})[0].ok.value_or(""); }

    // What `brivonctl --device-key` says: its line, or "error: " and the
    // sentence it wrote to standard error.
    std::string key_store(const testing::Env& env) const {
        const auto finished = testing::run({kBrivonCtl, "--device-key"}, "", env);
        auto text = finished.exit_code == 0 ? finished.out : "error: " + finished.err;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    // Whether openssl accepts the Base64 signature over the manifest with
    // the Base64 public key.
    bool openssl_accepts(const std::string& segment, const std::string& key, const std::string& signature) const {
        testing::write_file(home_.home() / "message", manifest(segment));
        const auto verdict =
            testing::verify_message_with_openssl(home_.home() / "message", key, signature, home_.home());
        return verdict.verified;
    }

    TempHome home_;
};

TEST_F(TpmKeyTest, KeyMadeInTheTpmSurvivesRestartsAndSignsSealsThatOpensslAccepts) {
    Swtpm tpm(home_.home() / "tpm-state");
    EXPECT_EQ(key_store(env_for(tpm.tcti())), "none");

    const auto first = ctl(env_for(tpm.tcti()), {kPublicKeyRequest, sign_request("first run")});
    ASSERT_TRUE(first[0].ok) << first[0].error;
    ASSERT_TRUE(first[1].ok) << first[1].error;
    const std::string key = *first[0].ok;
    EXPECT_EQ(key.size(), 124u);
    EXPECT_EQ(first[1].ok->size(), 88u);
    EXPECT_TRUE(openssl_accepts("first run", key, *first[1].ok));
    EXPECT_EQ(key_store(env_for(tpm.tcti())), "tpm " + key);

    // Only the blob is kept, with the care of the software key file, and it
    // holds no private key that openssl could read.
    EXPECT_TRUE(fs::exists(blob()));
    EXPECT_FALSE(fs::exists(software_key()));
    EXPECT_EQ(entries_in(keys()), 1u);
    EXPECT_EQ(mode_of(keys()), 0700u);
    EXPECT_EQ(mode_of(blob()), 0600u);
    EXPECT_NE(testing::run({"/usr/bin/openssl", "pkey", "-in", blob().string(), "-noout"}).exit_code, 0);

    // Both the TPM and the program start again: the same key signs.
    tpm.stop();
    tpm.start();
    const auto second = ctl(env_for(tpm.tcti()), {kPublicKeyRequest, sign_request("after the restart")});
    ASSERT_TRUE(second[0].ok) << second[0].error;
    EXPECT_EQ(*second[0].ok, key);
    ASSERT_TRUE(second[1].ok) << second[1].error;
    EXPECT_TRUE(openssl_accepts("after the restart", key, *second[1].ok));

    // A clip sealed here carries the TPM key, and the seal checks out with
    // the openssl command and with this program's own verification.
    ::setenv("BRIVON_TPM_TCTI", tpm.tcti().c_str(), 1);
    const auto clip = home_.home() / "Videos" / "Brivon" / kArtwork / "1718000000000.mp4";
    std::string content;
    for (std::uint32_t i = 0; i < 200000; ++i) content += static_cast<char>((i * 7919u) % 251u);
    testing::write_file(clip, content);
    testing::RecordedEvents events;
    ASSERT_TRUE(write_seal(clip, 4, events));
    const auto seal = *read_seal_file(*library::seal_path(clip));
    EXPECT_EQ(seal.public_key, key);
    const auto verdict = testing::verify_with_openssl(clip, seal.public_key, seal.signature, home_.home());
    EXPECT_TRUE(verdict.verified) << verdict.detail;
    EXPECT_EQ(verdict.digest_hex, seal.capture_hash);
    EXPECT_EQ(check_seal(clip), (SealCheck{true, Integrity::Ok}));
    EXPECT_EQ(entries_in(keys()), 1u);
}

TEST_F(TpmKeyTest, CopiedKeyBlobCannotSignWithAnotherTpm) {
    Swtpm maker(home_.home() / "tpm-maker");
    const std::string key = public_key(env_for(maker.tcti()));
    ASSERT_EQ(key.size(), 124u);

    // The whole keys folder copied to another computer with a TPM of its own.
    const auto other = home_.home() / "other-computer";
    fs::create_directories(other);
    fs::copy(keys(), other / "brivon-keys", fs::copy_options::recursive);
    const std::string copied = testing::read_file(other / "brivon-keys" / "brivon.recorder.tpm");
    Swtpm thief(home_.home() / "tpm-other");
    const auto env = env_for(thief.tcti(), other);
    const auto answers = ctl(env, {kPublicKeyRequest, sign_request("forged")});
    EXPECT_FALSE(answers[0].ok);
    EXPECT_EQ(answers[0].error, kSealFailed);
    EXPECT_FALSE(answers[1].ok);
    EXPECT_EQ(answers[1].error, kSealFailed);
    EXPECT_EQ(key_store(env), "error: " + std::string(kSealFailed));
    // Nothing was made in its place.
    EXPECT_EQ(testing::read_file(other / "brivon-keys" / "brivon.recorder.tpm"), copied);
    EXPECT_EQ(entries_in(other / "brivon-keys"), 1u);

    // The same copy still signs with the TPM that made it: the key is in
    // the TPM, not in the file.
    const auto back = ctl(env_for(maker.tcti(), other), {kPublicKeyRequest, sign_request("genuine")});
    EXPECT_EQ(back[0].ok, key);
    ASSERT_TRUE(back[1].ok);
    EXPECT_TRUE(openssl_accepts("genuine", key, *back[1].ok));
}

TEST_F(TpmKeyTest, TpmThatIsGoneIsAFailureAndNeverASecondKey) {
    Swtpm tpm(home_.home() / "tpm-state");
    ::setenv("BRIVON_TPM_TCTI", tpm.tcti().c_str(), 1);
    const std::vector<std::uint8_t> value(32, 7);
    const auto signature = sign_bytes(value);
    ASSERT_TRUE(signature);
    ASSERT_TRUE(verify_bytes(value, *signature));
    const std::string key = *device_public_key();
    const std::string made = testing::read_file(blob());

    const std::string gone = tpm.tcti();
    tpm.stop();
    for (const std::string& tcti : {gone, std::string("none"), "device:" + (home_.home() / "no-tpm").string()}) {
        const auto answers = ctl(env_for(tcti), {kPublicKeyRequest, sign_request("m")});
        EXPECT_EQ(answers[0].error, kSealFailed) << tcti;
        EXPECT_EQ(answers[1].error, kSealFailed) << tcti;
        ::setenv("BRIVON_TPM_TCTI", tcti.c_str(), 1);
        EXPECT_EQ(device_public_key().error().text, kSealFailed) << tcti;
        EXPECT_FALSE(verify_bytes(value, *signature)) << tcti;
        EXPECT_FALSE(fs::exists(software_key())) << tcti;
        EXPECT_EQ(testing::read_file(blob()), made) << tcti;
    }

    tpm.start();
    EXPECT_EQ(public_key(env_for(tpm.tcti())), key);
}

TEST_F(TpmKeyTest, UnusableKeyBlobsAreFailuresAndAreNeverReplaced) {
    Swtpm tpm(home_.home() / "tpm-state");
    ASSERT_FALSE(public_key(env_for(tpm.tcti())).empty());
    const std::string real = testing::read_file(blob());
    std::string other_key = real;
    other_key[real.size() / 2] ^= 0x01;  // the wrapped private part, changed
    const std::pair<std::string, std::string> cases[] = {
        {"cut short", real.substr(0, real.size() - 10)},
        {"one more byte", real + "x"},
        {"changed", other_key},
        {"empty", ""},
        {"a software key",
         testing::run({"/usr/bin/openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"}).out},
        {"oversized", std::string(100000, 'A')},
    };
    for (const auto& [name, content] : cases) {
        testing::write_file(blob(), content);
        const auto answers = ctl(env_for(tpm.tcti()), {kPublicKeyRequest});
        EXPECT_EQ(answers[0].error, kSealFailed) << name;
        EXPECT_EQ(testing::read_file(blob()), content) << name;
        EXPECT_EQ(entries_in(keys()), 1u) << name;
    }
}

TEST_F(TpmKeyTest, WithoutAUsableTpmTheSoftwareKeyIsMade) {
    const std::string cases[] = {
        "none",
        "device:" + (home_.home() / "no-tpm").string(),
        "swtpm:host=127.0.0.1,port=" + std::to_string(closed_port()),
        // Not one of the TCTI names: never handed to the loader, which
        // would open a library of that name.
        (home_.home() / "libtss2-tcti-other.so").string(),
        "device:/dev/" + std::string(2000, 'x'),
    };
    for (const auto& tcti : cases) {
        fs::remove_all(keys());
        const auto env = env_for(tcti);
        const std::string key = public_key(env);
        EXPECT_EQ(key.size(), 124u) << tcti;
        EXPECT_EQ(key_store(env), "software " + key) << tcti;
        EXPECT_TRUE(fs::exists(software_key())) << tcti;
        EXPECT_FALSE(fs::exists(blob())) << tcti;
    }
}

TEST_F(TpmKeyTest, ExistingSoftwareKeyIsKeptWhenATpmAppears) {
    const std::string key = public_key(env_for("none"));
    ASSERT_EQ(key.size(), 124u);
    Swtpm tpm(home_.home() / "tpm-state");
    const auto env = env_for(tpm.tcti());
    const auto answers = ctl(env, {kPublicKeyRequest, sign_request("still the same computer")});
    EXPECT_EQ(answers[0].ok, key);
    ASSERT_TRUE(answers[1].ok);
    EXPECT_TRUE(openssl_accepts("still the same computer", key, *answers[1].ok));
    EXPECT_EQ(key_store(env), "software " + key);
    EXPECT_FALSE(fs::exists(blob()));
}

TEST_F(TpmKeyTest, ProcessesRacingToCreateTheKeyAllGetTheSameTpmKey) {
    Swtpm tpm(home_.home() / "tpm-state");
    std::vector<std::unique_ptr<testing::Child>> children;
    for (int i = 0; i < 4; ++i) {
        children.push_back(std::make_unique<testing::Child>(std::vector<std::string>{kBrivonCtl}, env_for(tpm.tcti())));
    }
    for (auto& child : children) child->write(kPublicKeyRequest + "\n");
    std::vector<std::string> answers;
    for (auto& child : children) {
        child->close_input();
        answers.push_back(child->read_line(std::chrono::seconds(30)).value_or("none"));
        child->wait();
    }
    const std::string expected = R"({"id":1,"ok":")" + public_key(env_for(tpm.tcti())) + "\"}";
    for (const auto& answer : answers) EXPECT_EQ(answer, expected);
    EXPECT_EQ(entries_in(keys()), 1u);
    EXPECT_TRUE(fs::exists(blob()));
}

}  // namespace
}  // namespace brivon::seal
