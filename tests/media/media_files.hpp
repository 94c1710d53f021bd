#pragma once
// Helpers for the media tests: ffprobe and ffmpeg runs, test pictures, and
// MP4 files built box by box.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/image.hpp"
#include "core/json.hpp"

namespace brivon::media::testing {

// ffprobe's JSON for the first video stream, its packets and the format;
// null when ffprobe refuses the file.
Json ffprobe(const std::filesystem::path& path);

// Runs ffmpeg with a small generated picture source and the given output
// arguments; true when it succeeded.
bool ffmpeg_clip(const std::filesystem::path& output, const std::string& source,
                 const std::vector<std::string>& output_args);

// Runs ffmpeg on an input file with the given output arguments; true when
// it succeeded.
bool ffmpeg_transcode(const std::filesystem::path& input, const std::filesystem::path& output,
                      const std::vector<std::string>& output_args);

// Copies the clip's packets into a new MP4 file as they are, except that
// packet number unflagged loses its key-frame flag (so the file's index
// lists every other frame as a key frame). True when it was written.
bool copy_clip_unflagging(const std::filesystem::path& input, const std::filesystem::path& output, int unflagged);

// A clip written by our encoder (15 frames per second, every frame a key
// frame): picture(i) for frames 0 to frames - 1. True when it was written.
bool encoder_clip(const std::filesystem::path& path, int frames, const std::function<BgraImage(int)>& picture,
                  std::int64_t bit_rate = 300'000);

// A BGRA picture whose pixels depend on position and frame number.
BgraImage test_picture(int width, int height, int frame);

// A BGRA picture of one colour.
BgraImage solid_picture(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r);

void write_bytes(const std::filesystem::path& path, const std::string& bytes);

// ---- MP4 boxes ----------------------------------------------------------

std::string be32(std::uint32_t value);
std::string be64(std::uint64_t value);
// A box with a 32-bit size.
std::string box(const char* type, const std::string& payload);
// A box with size 1 and a 64-bit size.
std::string large_box(const char* type, const std::string& payload);
std::string concat(std::initializer_list<std::string> parts);

std::string ftyp();
std::string hdlr(const char* handler);
std::string mdhd_v0(std::uint32_t time_scale, std::uint32_t duration);
std::string mdhd_v1(std::uint32_t time_scale, std::uint64_t duration);
// "stts" with the given (count, delta) pairs.
std::string stts(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries);
std::string stss(const std::vector<std::uint32_t>& numbers);
// trak > mdia > (hdlr, mdhd, minf > stbl > tables).
std::string trak(const std::string& hdlr_box, const std::string& mdhd_box, const std::string& stbl_children);
// A video track: handler "vide", mdhd v0, the stbl children given.
std::string video_trak(std::uint32_t time_scale, std::uint32_t duration, const std::string& stbl_children);

}  // namespace brivon::media::testing
