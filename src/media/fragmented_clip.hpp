#pragma once
// Clips that survive a crash while they are recorded.
//
// While a recording runs its clip is a fragmented MP4: a header whose index
// announces movie fragments, then one fragment ("moof" with its "mdat") per
// frame, each handed to the system as soon as the frame is encoded. Every
// frame is a key frame, so each fragment plays on its own, and a process
// killed at any moment leaves a file whose whole fragments play. At stop,
// and when an interrupted clip is found later, the fragments are read with
// our own parser (fragment_scan.hpp) and copied into the ordinary clip (one
// "mdat", the index at the end), which replaces the fragmented file in one
// rename once it is checked. Internal to the media folder and the recorder.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/unique_fd.hpp"
#include "media/libav.hpp"
#include "media/read_only_file.hpp"
#include "media/write_record.hpp"

namespace brivon::media {

// Internal sentences; callers answer with their own.
inline constexpr Failure kNotFragmentedText{"not-fragmented", "The clip is not laid out in fragments."};
inline constexpr Failure kNotUnderstoodText{"not-understood", "The clip's fragments are not understood."};
inline constexpr Failure kNoWholeFrameText{"no-whole-frame", "The clip holds no whole frame."};
inline constexpr Failure kClipNotFinishedText{"clip-not-finished",
                                              "The clip could not be written in its finished form."};
inline constexpr Failure kDiskFullText{"no-space", "The disk is full."};
inline constexpr Failure kClipChangedText{"clip-changed", "The clip on disk is not what was written."};

// Whether a failed write's errno means that no room was left (a full disk,
// a used-up quota, or the file size limit).
bool is_out_of_room(int error_number);

// A file that libavformat writes through our own descriptor, so neither a
// protocol nor a name-based lookup is ever involved. Remembers the first
// write error; later writes are refused. Every write is told to record,
// when there is one.
struct FdOutput {
    UniqueFd fd;
    WriteRecord* record = nullptr;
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

struct FinishedClip {
    std::int64_t frames = 0;
    double duration_seconds = 0;  // from the first frame's start to the last frame's end
    // With a record: the SHA-256 and size of the clip as this program wrote
    // it, whichever form it kept.
    std::optional<WrittenDigest> written;
    // With a record, when there was no room for the finished copy: the
    // fragmented clip stays as it is (it plays as it lies).
    bool kept_fragmented = false;
    // The name the fragmented clip keeps beside the finished one, when it
    // held bytes that were not understood (damage the scan skipped).
    std::optional<std::string> kept_aside;
};

struct FinishOptions {
    // Runs once the new file is complete and synced, before it takes the
    // clip's name, so that what belongs to the finished clip can be written
    // first.
    std::function<void(const FinishedClip&)> before_rename;
    // The encoder's bit rate, which the index notes as the ordinary writer
    // does; 0 when unknown.
    std::int64_t bit_rate = 0;
    // What the encoder wrote (its header, then one range per fragment).
    // Every fragment read back must be the one written, and nothing else may
    // be there; the finished clip's digest comes from what is written.
    WriteRecord* written = nullptr;
};

// Copies every whole frame of the fragmented clip `name` in the folder
// dir_fd into an ordinary MP4, written under a hidden temporary name beside
// it (locked while it is written), synced, read back to check that it holds
// every frame that was taken, and renamed over `name`. The copy keeps each
// frame's bytes, times and key flag.
//
// Damage is skipped (see fragment_scan.hpp) and never costs the intact
// frames after it; the clip is then kept under kept_aside as well, since
// not every byte of it was understood. A clip is only ever replaced or
// removed once every byte of it was understood.
//
// Fails with kNotFragmentedText (not a fragmented clip), kNotUnderstoodText
// (its header is not understood, or no frame was found among bytes that
// were not understood), kNoWholeFrameText (it was understood and holds no
// whole frame), kClipChangedText (with a record: it is not what was
// written), kDiskFullText or kClipNotFinishedText; on every failure the clip
// stays as it was and the temporary file is removed.
Result<FinishedClip> finish_fragmented_clip(int dir_fd, const std::string& name, const FinishOptions& options = {});

// The name a damaged clip keeps beside its finished form: "<stem>.damaged.mp4"
// ("<stem>.damaged-<n>.mp4" when that is taken), which no listing takes for
// a clip.
std::string damaged_clip_name(std::string_view name, int attempt = 0);

// Whether a file name is one of finish_fragmented_clip's temporary files.
bool is_finishing_file_name(std::string_view name);

}  // namespace brivon::media
