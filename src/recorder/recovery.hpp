#pragma once
// Takes saved from recordings that did not end with a stop.
//
// A clip being recorded is written in fragments (media/fragmented_clip.hpp)
// and locked by its writer. A fragmented clip that nobody holds locked was
// left by a recording that was killed, lost its power or filled the disk:
// its whole frames are made into the ordinary clip, and its facts say that
// it was recovered (keeping what a stop had already noted there). Such a
// take is never sealed: nothing shows that the bytes lying on disk since the
// interruption are the ones this program wrote, and a seal must keep meaning
// exactly that. For the same reason it gets no signed statement of its
// facts: one naming its SHA-256 would vouch for those bytes all the same,
// whatever else it said.
//
// Nothing is lost to a recovery: a clip is replaced only by a copy checked
// to hold every frame found, and only once every byte of it was understood;
// one with damage keeps its bytes under a second name beside the copy; one
// whose layout is not understood at all is moved aside under that name,
// untouched. Only a clip that was understood whole and holds no frame is
// removed. A file that changed within the last kQuietSeconds is left alone:
// something may still be writing it without the lock.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "recorder/active_recording.hpp"

namespace brivon::recorder {

enum class Recovery {
    NotInterrupted,  // not a fragmented clip, not a regular file, or sealed as it lies
    InUse,           // a recording is still writing it, or it changed just now
    Recovered,       // now an ordinary clip with facts that say so
    Removed,         // understood whole, it held no whole frame: nothing of it could play
    SetAside,        // not understood: renamed to media::damaged_clip_name, untouched
    Failed,          // left as it was (for example, no room for the copy)
};

// How long a file must have been left unchanged before a recovery at start
// takes it over.
inline constexpr int kQuietSeconds = 10;

// The recorded seconds a clip of `frames` frames stands for, by the
// condensing schedule (15 frames in the first second, then 1.5 frames per
// second): the wall-clock time from its start to its last write when that
// lies within what the frames allow (pauses make it longer), else the
// nearest bound.
std::uint64_t recovered_seconds(std::int64_t frames, std::int64_t started_ms, std::int64_t last_write_ms);

// Recovers the clip `name` in the open artwork folder dir_fd; clip_path is
// the same file as a path, for its facts and seal. A clip this process
// wrote itself (own) is taken at once; any other only once it has been
// quiet for kQuietSeconds.
Recovery recover_clip(int dir_fd, const std::string& name, const std::filesystem::path& clip_path, bool own = false);

// The same for a clip of this process's own, given by path.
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
