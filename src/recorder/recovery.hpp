#pragma once
// Takes saved from recordings that did not end with a stop.
//
// A clip being recorded is written in fragments (media/fragmented_clip.hpp)
// and locked by its writer. A fragmented clip that nobody holds locked was
// left by a recording that was killed, lost its power or filled the disk:
// its whole frames are made into the ordinary clip, and its facts say that
// it was recovered. Such a take is never sealed: nothing shows that the
// bytes lying on disk since the interruption are the ones this program
// wrote, and a seal must keep meaning exactly that.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "recorder/active_recording.hpp"

namespace brivon::recorder {

enum class Recovery {
    NotInterrupted,  // not a fragmented clip, or not a regular file
    InUse,           // a recording is still writing it
    Recovered,       // now an ordinary clip with facts that say so
    Removed,         // it held no whole frame, so nothing of it could play
    Failed,          // left as it was (for example, no room for the copy)
};

// The recorded seconds a clip of `frames` frames stands for, by the
// condensing schedule (15 frames in the first second, then 1.5 frames per
// second): the wall-clock time from its start to its last write when that
// lies within what the frames allow (pauses make it longer), else the
// nearest bound.
std::uint64_t recovered_seconds(std::int64_t frames, std::int64_t started_ms, std::int64_t last_write_ms);

// Recovers the clip `name` in the open artwork folder dir_fd; clip_path is
// the same file as a path, for its facts file.
Recovery recover_clip(int dir_fd, const std::string& name, const std::filesystem::path& clip_path);

// The same for a clip given by path.
Recovery recover_clip(const std::filesystem::path& clip);

// Recovers every interrupted clip under the primary recording root (the
// only root recordings are written to), leaving out the clip being recorded,
// and removes the temporary files of a finishing that was cut short.
void recover_interrupted_clips(const std::optional<std::filesystem::path>& recording);

// The seconds a stop made on the program's own behalf (quit, restart, a
// signal) records: the time since the clip started less the pauses, as the
// panel counts it, rounded to whole seconds and limited like a stop's.
std::uint64_t exit_seconds(const ActiveRecording& recording, std::int64_t now_ms);

}  // namespace brivon::recorder
