// Recovery of interrupted clips never destroys: damage anywhere costs only
// the frames it touches, a file that is not understood keeps its bytes, a
// hostile file costs no more than it really holds, and a file something is
// still writing is left alone. Real clips from the real encoder, damaged as
// disks and other programs damage them; ffprobe and ffmpeg judge the result.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "core/unique_fd.hpp"
#include "library/layout.hpp"
#include "library/take_facts.hpp"
#include "media/encoder.hpp"
#include "media/fragmented_clip.hpp"
#include "recorder/recovery.hpp"
#include "support/clip_check.hpp"
#include "support/process.hpp"
#include "support/temp_home.hpp"

namespace brivon::recorder {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

constexpr const char* kArtwork = "0a1b2c3d-0000-4000-8000-00000000abcd";
constexpr const char* kClipName = "1700000000000.mp4";
constexpr int kFrames = 30;

std::uint32_t be32(const std::string& bytes, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

void put_be32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

std::string be32_text(std::uint32_t value) {
    std::string out(4, '\0');
    put_be32(out, 0, value);
    return out;
}

// Where each top-level "moof" starts.
std::vector<std::size_t> fragments_of(const std::string& bytes) {
    std::vector<std::size_t> starts;
    std::size_t at = 0;
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = be32(bytes, at);
        if (bytes.compare(at + 4, 4, "moof") == 0) starts.push_back(at);
        if (size < 8) break;
        at += size;
    }
    return starts;
}

// A fragment of one sample whose bytes are `sample`, as our encoder lays
// fragments out, with `count` in its run.
std::string fragment(std::uint32_t sequence, std::uint64_t decode_time, const std::string& sample,
                     std::uint32_t count = 1, std::uint32_t declared_size = 0) {
    const std::uint32_t size = declared_size != 0 ? declared_size : static_cast<std::uint32_t>(sample.size());
    std::string tfhd = be32_text(28) + "tfhd" + be32_text(0x020038) + be32_text(1) + be32_text(666666) +
                       be32_text(size) + be32_text(0x01010000);
    std::string tfdt = be32_text(20) + "tfdt" + be32_text(0x01000000) + be32_text(0) +
                       be32_text(static_cast<std::uint32_t>(decode_time));
    std::string trun =
        be32_text(24) + "trun" + be32_text(0x5) + be32_text(count) + be32_text(0) + be32_text(0x02000000);
    std::string traf = be32_text(8 + static_cast<std::uint32_t>(tfhd.size() + tfdt.size() + trun.size())) + "traf" +
                       tfhd + tfdt + trun;
    std::string mfhd = be32_text(16) + "mfhd" + be32_text(0) + be32_text(sequence);
    std::string moof = be32_text(8 + static_cast<std::uint32_t>(mfhd.size() + traf.size())) + "moof" + mfhd + traf;
    // The run's data starts right after the "mdat" header.
    put_be32(moof, moof.size() - 8, static_cast<std::uint32_t>(moof.size() + 8));
    return moof + be32_text(8 + static_cast<std::uint32_t>(sample.size())) + "mdat" + sample;
}

class RecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_.set_user_dirs(home_.home() / "Videos", std::nullopt);
        folder_ = home_.home() / "Videos" / "Brivon" / kArtwork;
        fs::create_directories(folder_);
    }

    fs::path clip() const { return folder_ / kClipName; }

    // A clip killed while recording: kFrames given, kFrames - 1 stored (the
    // encoder holds one back), never finished.
    static const std::string& interrupted_clip() {
        static const std::string bytes = [] {
            testing::TempDir dir;
            const auto path = dir.path() / kClipName;
            auto encoder = media::ClipEncoder::open(path, 64, 48, 200'000, {}, media::ClipLayout::CrashSafe);
            EXPECT_TRUE(encoder);
            // Noise, so that every frame differs and takes a few kilobytes.
            std::uint32_t seed = 7;
            for (int i = 0; i < kFrames; ++i) {
                BgraImage picture{64, 48, std::vector<std::uint8_t>(64 * 48 * 4)};
                for (auto& byte : picture.pixels) {
                    seed = seed * 1664525 + 1013904223;
                    byte = static_cast<std::uint8_t>(seed >> 24);
                }
                EXPECT_TRUE(encoder->write_bgra(picture.view(), i));
            }
            return read_file(path);
        }();
        return bytes;
    }

    // Writes the clip and makes it look untouched for a while.
    void place(const std::string& bytes, int seconds_ago = 60) {
        write_file(clip(), bytes);
        age(clip(), seconds_ago);
    }

    static void age(const fs::path& path, int seconds_ago) {
        timespec times[2];
        clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= seconds_ago;
        times[1] = times[0];
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    Recovery recover() {
        const UniqueFd dir(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return recover_clip(dir.get(), kClipName, clip());
    }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder_)) out.push_back(entry.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }

    // The MD5 of each picture ffmpeg decodes from a file, in order; empty
    // when any frame fails to decode.
    static std::vector<std::string> decoded(const fs::path& file) {
        const auto result = testing::run({"/usr/bin/ffmpeg", "-v", "error", "-xerror", "-i", file.string(), "-fps_mode",
                                          "passthrough", "-f", "framemd5", "-"});
        if (result.exit_code != 0 || !result.err.empty()) return {};
        std::vector<std::string> hashes;
        std::size_t at = 0;
        while (at < result.out.size()) {
            const auto end = result.out.find('\n', at);
            const std::string line = result.out.substr(at, end - at);
            at = end == std::string::npos ? result.out.size() : end + 1;
            if (line.empty() || line.front() == '#') continue;
            hashes.push_back(line.substr(line.rfind(' ') + 1));
        }
        return hashes;
    }

    // The pictures of the interrupted clip as it was written.
    static const std::vector<std::string>& original_pictures() {
        static const std::vector<std::string> hashes = [] {
            testing::TempDir dir;
            write_file(dir.path() / "clip.mp4", interrupted_clip());
            return decoded(dir.path() / "clip.mp4");
        }();
        return hashes;
    }

    // The original pictures less those of the fragments numbered in lost.
    static std::vector<std::string> pictures_without(const std::vector<std::size_t>& lost) {
        std::vector<std::string> kept;
        for (std::size_t i = 0; i < original_pictures().size(); ++i) {
            if (std::find(lost.begin(), lost.end(), i) == lost.end()) kept.push_back(original_pictures()[i]);
        }
        return kept;
    }

    testing::TempHome home_;
    fs::path folder_;
};

const std::string kDamagedName = "1700000000000.damaged.mp4";

struct DamageCase {
    const char* name;
    // Changes the interrupted clip's bytes, given where its fragments start.
    std::function<void(std::string&, const std::vector<std::size_t>&)> damage;
    std::vector<std::size_t> lost;  // the fragments whose frames are gone
};

TEST_F(RecoveryTest, DamageCostsOnlyTheFramesItTouchesAndTheDamagedBytesStay) {
    ASSERT_EQ(original_pictures().size(), static_cast<std::size_t>(kFrames - 1));
    const std::vector<DamageCase> cases = {
        {"a bad size in the first fragment",
         [](std::string& b, const auto& at) { put_be32(b, at[0], 0x7fffffff); },
         {0}},
        {"a bad size in the first fragment that stays inside the file",
         [](std::string& b, const auto& at) { put_be32(b, at[0], 40); },
         {0}},
        {"its run wiped mid-file",
         [](std::string& b, const auto& at) { std::memset(&b[at[10] + 60], 0xff, 40); },
         {10}},
        {"a frame's bytes wiped mid-file",
         [](std::string& b, const auto& at) { std::memset(&b[at[15] + be32(b, at[15]) + 8], 0, 64); },
         {15}},
        {"three fragments lost to a block of zeros",
         [](std::string& b, const auto& at) { std::memset(&b[at[5]], 0, at[8] - at[5]); },
         {5, 6, 7}},
        {"garbage between two fragments",
         [](std::string& b, const auto& at) { b.insert(at[20], std::string(333, '\x5a')); },
         {}},
        {"a fragment claiming twelve million one-byte frames",
         [](std::string& b, const auto& at) {
             const std::string hostile = fragment(99, 0, std::string(64, '\x01'), 12'000'000, 1);
             b.insert(at[3], hostile);
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(folder_)) fs::remove(entry.path());
        std::string bytes = interrupted_clip();
        c.damage(bytes, fragments_of(interrupted_clip()));
        place(bytes);

        ASSERT_EQ(recover(), Recovery::Recovered);
        // Every intact frame is in the finished clip, as it was, in order.
        const auto probed = testing::ffprobe_clip(clip());
        ASSERT_TRUE(probed);
        EXPECT_EQ(probed->key_frames, probed->frames);
        EXPECT_EQ(decoded(clip()), pictures_without(c.lost));
        // Bytes were not understood, so the clip as it lay stays too.
        EXPECT_EQ(names(), (std::vector<std::string>{"1700000000000.damaged.mp4", "1700000000000.json", kClipName}));
        EXPECT_EQ(read_file(folder_ / kDamagedName), bytes);
        const auto facts = library::read_take_facts(clip());
        ASSERT_TRUE(facts);
        EXPECT_TRUE(facts->recovered);
        // A second look finds a finished clip and changes nothing.
        EXPECT_EQ(recover(), Recovery::NotInterrupted);
    }
}

TEST_F(RecoveryTest, ACutShortClipIsReplacedOnlyOnceEveryByteWasUnderstood) {
    const std::string& whole = interrupted_clip();
    const auto at = fragments_of(whole);
    // Cut inside the last fragment's frame: understood, so replaced.
    place(whole.substr(0, at.back() + be32(whole, at.back()) + 100));
    ASSERT_EQ(recover(), Recovery::Recovered);
    EXPECT_EQ(decoded(clip()), pictures_without({kFrames - 2}));
    EXPECT_EQ(names(), (std::vector<std::string>{"1700000000000.json", kClipName}));

    // Zeros after the last fragment (blocks the system had not filled when
    // the power went) are nothing that was written.
    fs::remove(library::take_facts_path(clip()));
    place(whole + std::string(5000, '\0'));
    ASSERT_EQ(recover(), Recovery::Recovered);
    EXPECT_EQ(decoded(clip()), original_pictures());
    EXPECT_EQ(names(), (std::vector<std::string>{"1700000000000.json", kClipName}));

    // Only the header and a cut first fragment: nothing plays, nothing is
    // lost by removing it.
    fs::remove(library::take_facts_path(clip()));
    place(whole.substr(0, at[0] + 50));
    EXPECT_EQ(recover(), Recovery::Removed);
    EXPECT_TRUE(names().empty());
}

TEST_F(RecoveryTest, AFileWhoseLayoutIsNotUnderstoodIsMovedAsideUntouched) {
    const std::vector<std::pair<const char*, std::function<void(std::string&)>>> cases = {
        {"a damaged avcC name", [](std::string& b) { b.replace(b.find("avcC"), 4, "avcX"); }},
        {"a non-video handler", [](std::string& b) { b.replace(b.find("vide"), 4, "soun"); }},
        {"a damaged header with nothing understood after it",
         [](std::string& b) { b.replace(b.find("trex"), 4, "trez"); }},
    };
    for (const auto& [name, damage] : cases) {
        SCOPED_TRACE(name);
        for (const auto& entry : fs::directory_iterator(folder_)) fs::remove(entry.path());
        std::string bytes = interrupted_clip();
        damage(bytes);
        place(bytes);
        EXPECT_EQ(recover(), Recovery::SetAside);
        EXPECT_EQ(names(), std::vector<std::string>{kDamagedName});
        EXPECT_EQ(read_file(folder_ / kDamagedName), bytes);
    }
    // Frames among damage with no frame found: also kept as they are.
    for (const auto& entry : fs::directory_iterator(folder_)) fs::remove(entry.path());
    std::string bytes = interrupted_clip();
    const auto at = fragments_of(bytes);
    std::memset(&bytes[at[0]], 0x33, bytes.size() - at[0]);
    place(bytes);
    EXPECT_EQ(recover(), Recovery::SetAside);
    EXPECT_EQ(read_file(folder_ / kDamagedName), bytes);
}

TEST_F(RecoveryTest, AHostileFileCostsNoMoreThanItReallyHolds) {
    // A frame that claims 60 MB, all of it a hole in a sparse file but its
    // first NAL unit's header: taken as it claims, it would write 60 MB.
    std::string bytes = interrupted_clip();
    const std::size_t claimed = 60 * 1024 * 1024;
    std::string head = be32_text(static_cast<std::uint32_t>(claimed - 4)) + "\x65";
    std::string hostile = fragment(99, 29 * 666666ULL, head, 1, static_cast<std::uint32_t>(claimed));
    // The "mdat" announces the whole frame; its bytes are a hole.
    put_be32(hostile, hostile.size() - head.size() - 8, static_cast<std::uint32_t>(claimed + 8));
    place(bytes + hostile);
    ASSERT_EQ(::truncate(clip().c_str(), static_cast<off_t>(bytes.size() + hostile.size() - head.size() + claimed)), 0);
    age(clip(), 60);
    struct stat before {};
    ASSERT_EQ(::stat(clip().c_str(), &before), 0);
    ASSERT_LT(before.st_blocks * 512, 1024 * 1024) << "the test file is sparse";

    ASSERT_EQ(recover(), Recovery::Recovered);
    EXPECT_EQ(decoded(clip()), original_pictures());
    struct stat after {};
    ASSERT_EQ(::stat(clip().c_str(), &after), 0);
    EXPECT_LT(after.st_size, 1024 * 1024) << "the finished clip holds what the file really held";
    EXPECT_TRUE(fs::exists(folder_ / kDamagedName));
}

TEST_F(RecoveryTest, AFileThatChangedJustNowIsLeftAlone) {
    // Something writes it without taking the lock.
    place(interrupted_clip(), 0);
    EXPECT_EQ(recover(), Recovery::InUse);
    recover_interrupted_clips(std::nullopt);
    EXPECT_EQ(read_file(clip()), interrupted_clip());
    EXPECT_EQ(names(), std::vector<std::string>{kClipName});

    // Quiet for a while: now it is recovered.
    age(clip(), kQuietSeconds + 5);
    recover_interrupted_clips(std::nullopt);
    EXPECT_EQ(decoded(clip()), original_pictures());
}

TEST_F(RecoveryTest, WhatAStopAlreadyNotedIsKept) {
    place(interrupted_clip());
    library::TakeFacts noted;
    noted.seconds = 95;
    noted.ai_use = "app:codex";
    noted.recovered = true;
    ASSERT_TRUE(library::write_take_facts(clip(), noted));
    ASSERT_EQ(recover(), Recovery::Recovered);
    const auto facts = library::read_take_facts(clip());
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->seconds, 95u);
    EXPECT_EQ(facts->ai_use, "app:codex");
    EXPECT_TRUE(facts->recovered);
}

}  // namespace
}  // namespace brivon::recorder
