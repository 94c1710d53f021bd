// Verdicts for sealed clips: the fast path for untouched clips, the slow
// path otherwise, and every way a seal can fail to match.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/base64.hpp"
#include "library/layout.hpp"
#include "seal/device_key.hpp"
#include "seal/hex.hpp"
#include "seal/seal_record.hpp"
#include "seal/sealing.hpp"
#include "seal/verification.hpp"
#include "support/process.hpp"
#include "support/recorded_events.hpp"
#include "support/temp_home.hpp"

namespace brivon::seal {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;
using testing::write_file;

const std::string kArtwork = "0b5e7c1a-2f3d-4e5f-8a9b-0c1d2e3f4a5b";
const SealCheck kUnsealed{false, Integrity::Ok};
const SealCheck kOk{true, Integrity::Ok};
const SealCheck kChanged{true, Integrity::Changed};
const SealCheck kUnconfirmed{true, Integrity::Unconfirmed};

timespec mtime_of(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mtim;
}

void set_mtime(const fs::path& path, timespec when) {
    const timespec times[2] = {{0, UTIME_OMIT}, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Overwrites one byte in place, keeping the size.
void alter_in_place(const fs::path& path, std::size_t at) {
    auto content = testing::read_file(path);
    content[at] = static_cast<char>(content[at] ^ 0x55);
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

class VerificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        clip_ = home_.home() / "Videos" / "Brivon" / kArtwork / "1718000000000.mp4";
        write_file(clip_, std::string(100000, 'c') + "end");
        testing::RecordedEvents events;
        ASSERT_TRUE(write_seal(clip_, 9, events));
        seal_file_ = *library::seal_path(clip_);
        seal_ = *read_seal_file(seal_file_);
    }

    // Rewrites the seal record with one change; the clip stays untouched
    // and older than the seal.
    void rewrite_seal(const CaptureSeal& seal) { write_file(seal_file_, serialize_seal(seal)); }

    // Marks the clip as written after its seal, so the slow path runs.
    void touch_clip_after_seal() {
        auto later = mtime_of(seal_file_);
        later.tv_sec += 5;
        set_mtime(clip_, later);
    }

    void use_other_key() {
        const auto other =
            testing::run({"/usr/bin/openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"});
        ASSERT_EQ(other.exit_code, 0);
        write_file(home_.data_home() / "brivon-keys" / "brivon.recorder.key", other.out);
    }

    TempHome home_;
    fs::path clip_;
    fs::path seal_file_;
    CaptureSeal seal_;
};

TEST_F(VerificationTest, UntouchedClipIsOk) {
    EXPECT_EQ(check_seal(clip_), kOk);
    touch_clip_after_seal();
    EXPECT_EQ(check_seal(clip_), kOk);  // rehashed, still the same bytes
}

TEST_F(VerificationTest, MissingOrOddSealFiles) {
    const auto other = clip_.parent_path() / "1718000000001.mp4";
    write_file(other, "no seal");
    EXPECT_EQ(check_seal(other), kUnsealed);

    fs::remove(seal_file_);
    EXPECT_EQ(check_seal(clip_), kUnsealed);

    fs::create_directories(seal_file_);
    EXPECT_EQ(check_seal(clip_), kUnsealed);
    fs::remove(seal_file_);

    // A link, even to a valid seal, is not a seal.
    write_file(seal_file_.string() + ".real", serialize_seal(seal_));
    fs::create_symlink(seal_file_.string() + ".real", seal_file_);
    EXPECT_EQ(check_seal(clip_), kUnsealed);
    fs::remove(seal_file_);

    for (const std::string& text : {std::string("{}"), serialize_seal(seal_).substr(0, 40), std::string()}) {
        write_file(seal_file_, text);
        EXPECT_EQ(check_seal(clip_), kChanged) << text;
    }

    // A clip outside any artwork folder has no seal path.
    const auto loose = home_.home() / "Videos" / "Brivon" / "loose" / "1.mp4";
    write_file(loose, "x");
    EXPECT_EQ(check_seal(loose), kUnsealed);
}

TEST_F(VerificationTest, ClipChanges) {
    struct Case {
        std::string name;
        std::function<void()> change;
        SealCheck expected;
    };
    const Case cases[] = {
        {"extended by one byte",
         [&] {
             const auto seal_time = mtime_of(seal_file_);
             std::FILE* f = std::fopen(clip_.c_str(), "ab");
             std::fputc('x', f);
             std::fclose(f);
             set_mtime(clip_, seal_time);  // the size alone decides
         },
         kChanged},
        {"altered in place, its time restored",
         [&] {
             const auto before = mtime_of(clip_);
             alter_in_place(clip_, 50);
             set_mtime(clip_, before);
         },
         kOk},
        {"altered in place, written after the seal",
         [&] {
             alter_in_place(clip_, 50);
             touch_clip_after_seal();
         },
         kChanged},
        {"deleted", [&] { fs::remove(clip_); }, kChanged},
        {"replaced by a pipe of that name, sealed as empty",
         [&] {
             fs::remove(clip_);
             ASSERT_EQ(::mkfifo(clip_.c_str(), 0600), 0);
             CaptureSeal empty = seal_;
             empty.bytes = 0;
             rewrite_seal(empty);
             touch_clip_after_seal();  // the slow path must refuse it, not wait on it
         },
         kChanged},
    };
    for (const auto& c : cases) {
        SetUp();  // a fresh clip and seal for each
        c.change();
        EXPECT_EQ(check_seal(clip_), c.expected) << c.name;
    }
}

TEST_F(VerificationTest, SealChanges) {
    struct Case {
        std::string name;
        std::function<void(CaptureSeal&)> change;
        SealCheck fast;  // the clip untouched since sealing
        SealCheck slow;  // the clip rewritten after sealing, same bytes
    };
    const Case cases[] = {
        {"unchanged", [](CaptureSeal&) {}, kOk, kOk},
        {"other byte count", [](CaptureSeal& s) { s.bytes += 1; }, kChanged, kChanged},
        {"other digest", [](CaptureSeal& s) { s.capture_hash[0] = s.capture_hash[0] == '0' ? '1' : '0'; }, kChanged,
         kChanged},
        // Decoding ignores case on the fast path; the slow path compares text.
        {"upper-case digest",
         [](CaptureSeal& s) {
             for (auto& c : s.capture_hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         },
         kOk, kChanged},
        {"signature edited",
         [](CaptureSeal& s) {
             auto raw = *base64_decode(s.signature);
             raw[5] ^= 1;
             s.signature = base64_encode(raw);
         },
         kChanged, kChanged},
        {"signature not base64", [](CaptureSeal& s) { s.signature = "!!"; }, kChanged, kChanged},
        {"signature with white space around", [](CaptureSeal& s) { s.signature = "\n " + s.signature + "\t"; }, kOk,
         kOk},
        // The key in the seal is not this computer's: nothing to hold it to.
        {"signature edited, other public key",
         [](CaptureSeal& s) {
             auto raw = *base64_decode(s.signature);
             raw[5] ^= 1;
             s.signature = base64_encode(raw);
             s.public_key[100] = s.public_key[100] == 'A' ? 'B' : 'A';
         },
         kChanged, kUnconfirmed},
        {"signature edited, public key of another length",
         [](CaptureSeal& s) {
             s.signature = base64_encode(std::vector<std::uint8_t>(64, 7));
             s.public_key += "AAAA";
         },
         kChanged, kUnconfirmed},
    };
    for (const auto& c : cases) {
        SetUp();
        CaptureSeal changed = seal_;
        c.change(changed);
        const auto clip_time = mtime_of(clip_);
        rewrite_seal(changed);
        set_mtime(clip_, clip_time);
        const SealCheck fast = check_seal(clip_);
        // The fast path only tells "ok"; any other verdict came from the slow one.
        EXPECT_EQ(fast, c.fast.integrity == Integrity::Ok ? c.fast : c.slow) << c.name;
        touch_clip_after_seal();
        EXPECT_EQ(check_seal(clip_), c.slow) << c.name;
    }
}

TEST_F(VerificationTest, SealFromAnotherKeyIsUnconfirmed) {
    use_other_key();
    EXPECT_EQ(check_seal(clip_), kUnconfirmed);
    // ...and a changed clip with such a seal is changed all the same.
    alter_in_place(clip_, 3);
    touch_clip_after_seal();
    EXPECT_EQ(check_seal(clip_), kChanged);
}

TEST_F(VerificationTest, DeletedKeyMakesEverySealUnconfirmed) {
    const auto second = clip_.parent_path() / "1718000000001.mp4";
    write_file(second, "second");
    testing::RecordedEvents events;
    ASSERT_TRUE(write_seal(second, 1, events));
    const auto key_file = home_.data_home() / "brivon-keys" / "brivon.recorder.key";
    fs::remove(key_file);
    EXPECT_EQ(check_seal(clip_), kUnconfirmed);
    EXPECT_TRUE(fs::exists(key_file));  // recreated by the first verification
    EXPECT_EQ(check_seal(second), kUnconfirmed);
    // New seals are made, and confirmed, with the new key.
    ASSERT_TRUE(write_seal(second, 1, events));
    EXPECT_EQ(check_seal(second), kOk);
}

TEST_F(VerificationTest, UnusableKeyMakesMatchingClipsUnconfirmed) {
    write_file(home_.data_home() / "brivon-keys" / "brivon.recorder.key", "broken");
    EXPECT_EQ(check_seal(clip_), kUnconfirmed);
    alter_in_place(clip_, 3);
    touch_clip_after_seal();
    EXPECT_EQ(check_seal(clip_), kChanged);
}

TEST_F(VerificationTest, VerdictForAFreshlyHashedClip) {
    const auto digest = *from_hex(seal_.capture_hash);
    openssl::Digest d{};
    std::copy(digest.begin(), digest.end(), d.begin());
    EXPECT_EQ(seal_verdict(seal_, seal_.bytes, d), Integrity::Ok);
    EXPECT_EQ(seal_verdict(seal_, seal_.bytes + 1, d), Integrity::Changed);
    auto other = d;
    other[0] ^= 1;
    EXPECT_EQ(seal_verdict(seal_, seal_.bytes, other), Integrity::Changed);
    EXPECT_EQ(integrity_text(Integrity::Ok), "ok");
    EXPECT_EQ(integrity_text(Integrity::Changed), "changed");
    EXPECT_EQ(integrity_text(Integrity::Unconfirmed), "unconfirmed");
}

}  // namespace
}  // namespace brivon::seal
