#pragma once
// The artwork's time-lapse exported as a video to share: built by the
// time-lapse builder (or the current one reused), then made into an MP4 of
// the chosen length where the person chooses, with an optional end card
// that carries the recording's proof.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_sink.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "lapse/artwork_lapse.hpp"
#include "lapse/build_locks.hpp"
#include "library/take_facts.hpp"

namespace brivon::lapse {

inline constexpr Failure kExportBusyText{"export-busy", "A time-lapse is already being exported."};
inline constexpr Failure kExportNotWrittenText{"export-not-written",
                                               "The video could not be saved there. Choose another folder."};

inline constexpr Failure kExportLengthText{"export-length", "Choose 15, 30 or 60 seconds, or the whole time-lapse."};

// The lengths a person may choose, in seconds; 0 is the whole time-lapse.
inline constexpr std::uint32_t kExportLengths[] = {15, 30, 60, 0};

// At most one export runs; any thread may cancel it.
class ExportControl {
public:
    // Starts an export; false when one is running.
    bool begin();
    void end();
    // The running export (and one that starts before it ends) stops at its
    // next frame; nothing when none runs.
    void cancel();
    const std::atomic<bool>& cancelled() const { return cancelled_; }

private:
    std::mutex mutex_;
    bool running_ = false;
    std::atomic<bool> cancelled_{false};
};

struct ExportRequest {
    std::string artwork_id;
    std::string title;
    std::uint32_t seconds = 30;  // one of kExportLengths
    bool end_card = true;
};

// Where the export goes, asked of the person with a suggested file name;
// nothing when they decline.
using SaveChooser = std::function<std::optional<std::filesystem::path>(const std::string& suggested_name)>;

struct ExportedLapse {
    std::filesystem::path path;
    std::uint64_t seconds = 0;
    std::uint64_t bytes = 0;

    // {"path", "seconds", "bytes"}
    Json to_json() const;
};

// The end card's fact lines for clips with these facts (nothing where a
// clip's facts could not be read): the time recorded, the sealed clips, and
// "No AI assistants seen" only when every clip's watch noted nothing but
// "clear" (or that input could not be checked).
std::vector<std::string> end_card_lines(const std::vector<std::optional<library::TakeFacts>>& facts);

// The suggested file name: the title with characters that file names and
// desktops handle badly replaced, at most 100 characters, and ".mp4";
// "Time-lapse.mp4" for a title with nothing left.
std::string export_file_name(std::string_view title);

// The export of the artwork: every clip but the one being recorded must
// pass its seal check (the time-lapse's texts otherwise). Nothing when the
// person declined the save dialog. Sends "export-progress" events
// ({"artworkId", "done", "total"}) to the main window. Fails with
// kExportBusyText, media::kExportCancelledText, kExportNotWrittenText or
// media::kExportFailedText; no file is left at the destination then, and a
// file that was there stays as it was.
Result<std::optional<ExportedLapse>> export_artwork_lapse(BuildLocks& locks, const ExportRequest& request,
                                                          const std::optional<std::filesystem::path>& recording,
                                                          const SaveChooser& choose, ExportControl& control,
                                                          EventSink* events);

}  // namespace brivon::lapse
