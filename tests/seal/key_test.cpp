// The device key in the software key store of a private home.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "app/backend.hpp"
#include "core/base64.hpp"
#include "seal/device_key.hpp"
#include "seal/software_key_provider.hpp"
#include "support/process.hpp"
#include "support/recorded_events.hpp"
#include "support/temp_home.hpp"

namespace brivon::seal {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

const std::string kBrivonCtl = std::string(BRIVON_BINARY_DIR) + "/src/brivonctl";

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

class KeyTest : public ::testing::Test {
protected:
    fs::path key_file() const { return home_.data_home() / "brivon-keys" / "brivon.recorder.key"; }
    TempHome home_;
};

TEST_F(KeyTest, FirstUseCreatesOneKeyThatStaysTheSame) {
    EXPECT_FALSE(fs::exists(key_file()));
    const auto first = device_public_key();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 124u);
    const auto der = base64_decode(*first);
    ASSERT_TRUE(der);
    ASSERT_EQ(der->size(), 91u);
    EXPECT_TRUE(std::equal(kSubjectPublicKeyInfoPrefix.begin(), kSubjectPublicKeyInfoPrefix.end(), der->begin()));
    EXPECT_EQ(device_public_key(), first);

    EXPECT_EQ(mode_of(key_file().parent_path()), 0700u);
    EXPECT_EQ(mode_of(key_file()), 0600u);
    EXPECT_NE(testing::read_file(key_file()).find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
    // Only the key is left in the folder: no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(key_file().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(KeyTest, PublicKeyAndSignaturesCheckOutWithTheOpensslCommand) {
    const auto key = device_public_key();
    ASSERT_TRUE(key);
    const auto der = *base64_decode(*key);
    const auto dir = home_.home();
    testing::write_file(dir / "pub.der", std::string(der.begin(), der.end()));
    const auto parsed = testing::run(
        {"/usr/bin/openssl", "pkey", "-pubin", "-inform", "DER", "-in", (dir / "pub.der").string(), "-text", "-noout"});
    ASSERT_EQ(parsed.exit_code, 0) << parsed.err;
    EXPECT_NE(parsed.out.find("prime256v1"), std::string::npos) << parsed.out;
    // The public half of the stored private key is the published one.
    const auto derived =
        testing::run({"/usr/bin/openssl", "pkey", "-in", key_file().string(), "-pubout", "-outform", "DER"});
    ASSERT_EQ(derived.exit_code, 0) << derived.err;
    EXPECT_EQ(derived.out, std::string(der.begin(), der.end()));
}

TEST_F(KeyTest, SignedMessagesVerifyHereAndNotAfterTheKeyIsReplaced) {
    const auto value = bytes_of("0123456789abcdef0123456789abcdef");
    const auto signature = sign_bytes(value);
    ASSERT_TRUE(signature);
    EXPECT_TRUE(verify_bytes(value, *signature));
    auto tampered = *signature;
    tampered[10] ^= 1;
    EXPECT_FALSE(verify_bytes(value, tampered));
    EXPECT_FALSE(verify_bytes(bytes_of("0123456789abcdef0123456789abcdeF"), *signature));

    fs::remove(key_file());
    EXPECT_FALSE(verify_bytes(value, *signature));  // verified with a new key, created on the way
    EXPECT_TRUE(fs::exists(key_file()));
}

TEST_F(KeyTest, MessageLengthLimits) {
    EXPECT_EQ(sign_bytes({}).error().text, "The recording could not be sealed.");
    EXPECT_EQ(sign_bytes(std::vector<std::uint8_t>(8193, 'a')).error().text, "The recording could not be sealed.");
    EXPECT_TRUE(sign_bytes(std::vector<std::uint8_t>(8192, 'a')));
    EXPECT_TRUE(sign_bytes(std::vector<std::uint8_t>(1, 'a')));
}

TEST_F(KeyTest, ShortSignatureIsFalseWithoutTouchingTheKeyStore) {
    EXPECT_FALSE(verify_bytes(bytes_of("value"), std::vector<std::uint8_t>(63, 1)));
    EXPECT_FALSE(verify_bytes(bytes_of("value"), std::vector<std::uint8_t>(65, 1)));
    EXPECT_FALSE(fs::exists(key_file()));
    EXPECT_FALSE(fs::exists(key_file().parent_path()));
}

TEST_F(KeyTest, UnusableKeyFilesAreErrorsAndAreNeverReplaced) {
    const auto p384 =
        testing::run({"/usr/bin/openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-384"});
    const auto ed25519 = testing::run({"/usr/bin/openssl", "genpkey", "-algorithm", "ED25519"});
    const auto p256 =
        testing::run({"/usr/bin/openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"});
    ASSERT_EQ(p384.exit_code, 0);
    ASSERT_EQ(ed25519.exit_code, 0);
    ASSERT_EQ(p256.exit_code, 0);
    // The same P-256 key with its last base64 line damaged.
    std::string damaged = p256.out;
    const auto cut = damaged.rfind("-----END");
    damaged[cut - 3] = damaged[cut - 3] == 'A' ? 'B' : 'A';
    const auto encrypted = testing::run({"/usr/bin/openssl", "pkcs8", "-topk8", "-passout", "pass:secret"}, p256.out);
    ASSERT_EQ(encrypted.exit_code, 0);
    // The same key with one byte of its private scalar changed: it still
    // decodes, but its public point no longer belongs to it.
    const auto der = testing::run({"/usr/bin/openssl", "pkcs8", "-topk8", "-nocrypt", "-outform", "DER"}, p256.out).out;
    const auto scalar_at = der.find(std::string("\x04\x20", 2));
    ASSERT_NE(scalar_at, std::string::npos);
    std::vector<std::uint8_t> bent(der.begin(), der.end());
    bent[scalar_at + 10] ^= 0x01;
    const auto pem_of = [](std::span<const std::uint8_t> bytes) {
        const auto text = base64_encode(bytes);
        std::string pem = "-----BEGIN PRIVATE KEY-----\n";
        for (std::size_t at = 0; at < text.size(); at += 64) pem += text.substr(at, 64) + "\n";
        return pem + "-----END PRIVATE KEY-----\n";
    };
    const std::string bent_pem = pem_of(bent);
    const std::string rewrapped_pem = pem_of(std::vector<std::uint8_t>(der.begin(), der.end()));

    const std::pair<std::string, std::string> cases[] = {
        {"P-384", p384.out},
        {"Ed25519", ed25519.out},
        {"damaged", damaged},
        {"other private scalar", bent_pem},
        {"garbage", "not a key at all"},
        {"empty", ""},
        {"encrypted", encrypted.out},
        {"oversized", std::string(100000, 'A')},
    };
    for (const auto& [name, content] : cases) {
        testing::write_file(key_file(), content);
        EXPECT_EQ(device_public_key().error().text, "The recording could not be sealed.") << name;
        EXPECT_EQ(sign_bytes(bytes_of("m")).error().text, "The recording could not be sealed.") << name;
        EXPECT_FALSE(verify_bytes(bytes_of("m"), std::vector<std::uint8_t>(64, 1))) << name;
        EXPECT_EQ(testing::read_file(key_file()), content) << name;
    }

    // Unreadable: a folder where the file should be.
    fs::remove(key_file());
    fs::create_directories(key_file());
    EXPECT_EQ(device_public_key().error().text, "The recording could not be sealed.");
    EXPECT_TRUE(fs::is_directory(key_file()));

    // A P-256 key put there by hand is used as it is, also one stored
    // without its public point.
    const auto without_point =
        testing::run({"/bin/sh", "-c", "openssl ec -no_public 2>/dev/null | openssl pkcs8 -topk8 -nocrypt"}, p256.out);
    ASSERT_EQ(without_point.exit_code, 0);
    const auto expected = testing::run({"/usr/bin/openssl", "pkey", "-pubout", "-outform", "DER"}, p256.out);
    for (const auto& pem : {p256.out, without_point.out, rewrapped_pem}) {
        fs::remove_all(key_file());
        testing::write_file(key_file(), pem);
        const auto published = device_public_key();
        ASSERT_TRUE(published) << pem;
        const auto published_der = base64_decode(*published);
        EXPECT_EQ(std::string(published_der->begin(), published_der->end()), expected.out);
        EXPECT_TRUE(sign_bytes(bytes_of("m")));
    }
}

TEST_F(KeyTest, ThreadsRacingToCreateTheKeyAllGetTheSameOne) {
    std::vector<std::string> keys(8);
    std::vector<std::thread> threads;
    for (auto& key : keys) {
        threads.emplace_back([&key] { key = device_public_key().value_or("failed"); });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& key : keys) EXPECT_EQ(key, keys.front());
    EXPECT_EQ(keys.front().size(), 124u);
    EXPECT_EQ(std::distance(fs::directory_iterator(key_file().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(KeyTest, ProcessesRacingToCreateTheKeyAllGetTheSameOne) {
    const std::string request = R"({"id":1,"cmd":"recorder_public_key","args":{}})"
                                "\n";
    std::vector<std::unique_ptr<testing::Child>> children;
    for (int i = 0; i < 6; ++i) {
        children.push_back(std::make_unique<testing::Child>(std::vector<std::string>{kBrivonCtl}, home_.env()));
    }
    // Start them together: the requests go out only once all have started.
    for (auto& child : children) child->write(request);
    std::vector<std::string> answers;
    for (auto& child : children) {
        child->close_input();
        answers.push_back(child->read_line(std::chrono::seconds(20)).value_or("none"));
        child->wait();
    }
    const std::string expected = R"({"id":1,"ok":")" + device_public_key().value_or("") + "\"}";
    for (const auto& answer : answers) EXPECT_EQ(answer, expected);
}

TEST_F(KeyTest, CommandsAnswerThroughTheBackend) {
    testing::RecordedEvents events;
    Backend backend(events);
    auto call = [&](std::string_view name, const Json& args) {
        commands::Reply reply;
        backend.dispatcher().dispatch(name, args, {}, [&](commands::Reply r) { reply = std::move(r); });
        return reply;
    };
    const auto key = call("recorder_public_key", Json::object());
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, Json(*device_public_key()));

    // Upload manifests are signed, up to 8,192 bytes; any other text, empty
    // or long, is refused.
    const std::string head = R"({"artworkId":"a","captureHash":")" + std::string(64, '0') + R"(","deviceId":")";
    const std::string tail = R"(","recordedApp":"macos.brivon","recordedDuration":1,"segmentId":"s","uploadHash":")" +
                             std::string(64, 'f') + "\"}";
    auto manifest = [&](std::size_t bytes) {
        return head + std::string(bytes - head.size() - tail.size(), 'd') + tail;
    };
    const std::string message = manifest(8192);
    const auto signed_message = call("sign_message", Json{{"message", message}});
    ASSERT_TRUE(signed_message);
    const auto signature = base64_decode(signed_message->get<std::string>());
    ASSERT_TRUE(signature);
    EXPECT_EQ(signed_message->get<std::string>().size(), 88u);
    EXPECT_TRUE(verify_bytes(bytes_of(message), *signature));

    for (const std::string& refused : {std::string(), manifest(8193), std::string(8192, 'x')}) {
        const auto reply = call("sign_message", Json{{"message", refused}});
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().text, "The recording could not be sealed.");
    }
    // The message is signed as its UTF-8 bytes.
    const std::string accented = head + "Zoë ✓" + tail;
    const auto signed_accented = call("sign_message", Json{{"message", accented}});
    ASSERT_TRUE(signed_accented);
    EXPECT_TRUE(verify_bytes(bytes_of(head + "Zo\xc3\xab \xe2\x9c\x93" + tail),
                             *base64_decode(signed_accented->get<std::string>())));
}

TEST_F(KeyTest, SignMessageVerifiesWithTheOpensslCommand) {
    const std::string message = R"({"uploadHash":"abc","segment":1})";
    const auto signature = sign_bytes(bytes_of(message));
    ASSERT_TRUE(signature);
    const auto dir = home_.home();
    const auto der = *base64_decode(*device_public_key());
    testing::write_file(dir / "pub.der", std::string(der.begin(), der.end()));
    testing::write_file(dir / "message", message);
    ASSERT_EQ(testing::run({"/usr/bin/openssl", "pkey", "-pubin", "-inform", "DER", "-in", (dir / "pub.der").string(),
                            "-out", (dir / "pub.pem").string()})
                  .exit_code,
              0);
    // r||s turned into a DER ECDSA-Sig-Value by openssl itself.
    std::string conf = "asn1=SEQUENCE:sig\n[sig]\nr=INTEGER:0x";
    static const char* hex = "0123456789ABCDEF";
    for (int i = 0; i < 32; ++i) conf += {hex[(*signature)[i] >> 4], hex[(*signature)[i] & 15]};
    conf += "\ns=INTEGER:0x";
    for (int i = 32; i < 64; ++i) conf += {hex[(*signature)[i] >> 4], hex[(*signature)[i] & 15]};
    conf += "\n";
    testing::write_file(dir / "sig.conf", conf);
    ASSERT_EQ(testing::run({"/usr/bin/openssl", "asn1parse", "-genconf", (dir / "sig.conf").string(), "-out",
                            (dir / "sig.der").string(), "-noout"})
                  .exit_code,
              0);
    const auto verified = testing::run({"/usr/bin/openssl", "dgst", "-sha256", "-verify", (dir / "pub.pem").string(),
                                        "-signature", (dir / "sig.der").string(), (dir / "message").string()});
    EXPECT_EQ(verified.exit_code, 0) << verified.out << verified.err;
    EXPECT_NE(verified.out.find("Verified OK"), std::string::npos);
}

// A provider that keeps its key in memory, standing in for a hardware one.
class MemoryProvider final : public KeyProvider {
public:
    explicit MemoryProvider(bool can_create) : can_create_(can_create) {}
    Result<std::unique_ptr<KeyHandle>> open_key() override {
        ++opens;
        if (!key_) return nullptr;
        return std::make_unique<Handle>(*key_);
    }
    Result<std::unique_ptr<KeyHandle>> create_key() override {
        ++creates;
        if (!can_create_) return fail(kSealFailedText);
        key_ = openssl::EcPrivateKey::generate();
        return open_key();
    }
    std::string_view name() const override { return "memory"; }
    int opens = 0;
    int creates = 0;

private:
    struct Handle final : KeyHandle {
        explicit Handle(const openssl::EcPrivateKey& key) : key(key) {}
        Result<openssl::RawSignature> sign_digest(const openssl::Digest& d) override { return *key.sign_digest(d); }
        bool verify_digest(const openssl::Digest& d, std::span<const std::uint8_t> s) override {
            return key.verify_digest(d, s);
        }
        Result<openssl::PublicPoint> public_point() override { return *key.public_point(); }
        const openssl::EcPrivateKey& key;
    };
    bool can_create_;
    std::optional<openssl::EcPrivateKey> key_;
};

TEST_F(KeyTest, ExistingKeysAreFoundInAnyProviderBeforeOneIsCreated) {
    // The software key exists; a provider tried first that has no key must
    // not create one.
    ASSERT_TRUE(device_public_key());
    KeyProviders providers;
    providers.push_back(std::make_unique<MemoryProvider>(true));
    auto* first = static_cast<MemoryProvider*>(providers.back().get());
    providers.push_back(std::make_unique<SoftwareKeyProvider>(software_key_file()));
    ASSERT_TRUE(open_device_key(providers));
    EXPECT_EQ(first->creates, 0);

    // Without any key the first provider that can create one does.
    fs::remove(software_key_file());
    ASSERT_TRUE(open_device_key(providers));
    EXPECT_EQ(first->creates, 1);
    EXPECT_FALSE(fs::exists(software_key_file()));

    // A first provider that cannot create leaves it to the next.
    KeyProviders refusing;
    refusing.push_back(std::make_unique<MemoryProvider>(false));
    refusing.push_back(std::make_unique<SoftwareKeyProvider>(software_key_file()));
    ASSERT_TRUE(open_device_key(refusing));
    EXPECT_TRUE(fs::exists(software_key_file()));
}

}  // namespace
}  // namespace brivon::seal
