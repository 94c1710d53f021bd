#pragma once
// Clips that survive a crash while they are recorded.
//
// While a recording runs its clip is a fragmented MP4: a header whose index
// announces movie fragments, then one fragment ("moof" with its "mdat") per
// frame, each handed to the system as soon as the frame is encoded. Every
// frame is a key frame, so each fragment plays on its own, and a process
// killed at any moment leaves a file whose whole fragments play. At stop,
// and when an interrupted clip is found later, the fragments are copied
// into the ordinary clip (one "mdat", the index at the end), which replaces
// the fragmented file in one rename. Internal to the media folder and the
// recorder.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/unique_fd.hpp"
#include "media/libav.hpp"
#include "media/read_only_file.hpp"

namespace brivon::media {

// Internal sentences; callers answer with their own.
inline constexpr Failure kNotFragmentedText{"not-fragmented", "The clip is not laid out in fragments."};
inline constexpr Failure kNoWholeFrameText{"no-whole-frame", "The clip holds no whole frame."};
inline constexpr Failure kClipNotFinishedText{"clip-not-finished",
                                              "The clip could not be written in its finished form."};
inline constexpr Failure kDiskFullText{"no-space", "The disk is full."};

// Whether a failed write's errno means that no room was left (a full disk,
// a used-up quota, or the file size limit).
bool is_out_of_room(int error_number);

// A file that libavformat writes through our own descriptor, so neither a
// protocol nor a name-based lookup is ever involved. Remembers the first
// write error; later writes are refused.
struct FdOutput {
    UniqueFd fd;
    std::uint64_t position = 0;
    std::uint64_t size = 0;  // how far the file has been written
    int error_number = 0;    // errno of the first failed write, else 0

    static int write(void* opaque, std::uint8_t* buffer, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);
};

// An I/O context writing into output, or nothing when memory ran out.
libav::IoContextPtr make_output_io(FdOutput& output);

// Whether the file is a fragmented MP4: its "moov" holds an "mvex" box.
// Reads box headers only.
bool is_fragmented_mp4(const ReadOnlyFile& file);

// Where the last whole fragment ends: the end of the last complete top-level
// box that is not a "moof" waiting for its "mdat". Bytes beyond it belong to
// a fragment that was cut short.
std::uint64_t whole_fragments_end(const ReadOnlyFile& file);

struct FinishedClip {
    std::int64_t frames = 0;
    double duration_seconds = 0;  // from the first frame's start to the last frame's end
};

// Copies every whole frame of the fragmented clip `name` in the folder
// dir_fd into an ordinary MP4, written under a hidden temporary name beside
// it (locked while it is written), synced, and renamed over `name`;
// before_rename runs once the new file is complete and synced, so that what
// belongs to the finished clip can be written first. The copy keeps each
// frame's bytes, times and key flag; bit_rate, when known, is the encoder's,
// which the index notes as the ordinary writer does.
//
// Fails with kNotFragmentedText (a clip that is not fragmented is left
// alone), kNoWholeFrameText (nothing to keep; the clip is left as it is),
// kDiskFullText or kClipNotFinishedText; on every failure the clip stays as
// it was and the temporary file is removed.
Result<FinishedClip> finish_fragmented_clip(int dir_fd, const std::string& name,
                                            const std::function<void(const FinishedClip&)>& before_rename = {},
                                            std::int64_t bit_rate = 0);

// Whether a file name is one of finish_fragmented_clip's temporary files.
bool is_finishing_file_name(std::string_view name);

}  // namespace brivon::media
