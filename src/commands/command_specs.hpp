#pragma once
// The table of every command the user interface may call: its name, its
// arguments and how they are decoded, and whether it runs at once or on a
// background worker. What each command does lives with its owner; this table
// only names and decodes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/args.hpp"
#include "core/json.hpp"

namespace brivon::commands {

// Direct commands answer on the calling thread. Background commands run on
// a worker and answer when done; those that wait on the network (Transfer)
// have workers of their own, so that stalled transfers never hold up the
// local work of other background commands, such as a stop.
enum class Mode { Direct, Background, Transfer };

constexpr bool runs_in_background(Mode mode) { return mode != Mode::Direct; }

template <class Args>
struct CommandSpec {
    std::string_view name;
    Mode mode;
    ArgResult<Args> (*decode)(const Json& args);
};

// ---- Argument records -------------------------------------------------------

struct NoArgs {};

struct PathArgs {
    std::string path;
};

struct ArtworkArgs {
    std::string artwork_id;
};

struct ExportTimelapseArgs {
    std::string artwork_id;
    std::string title;
    std::uint32_t seconds = 0;  // 0: the whole time-lapse
    bool end_card = false;
};

struct StartRecordingArgs {
    std::string artwork_id;
    std::uint32_t window_id = 0;
    bool microphone = false;
    bool system_audio = false;
    bool shows_cursor = false;
    std::string quality;
    std::string title;
    std::string source;
    std::optional<std::string> shot;
    std::uint32_t take = 0;
    std::int64_t started_at = 0;
};

struct SetRecordingPausedArgs {
    bool paused = false;
    std::int64_t paused_ms = 0;
    std::optional<std::int64_t> paused_at;
};

struct StopRecordingArgs {
    std::uint64_t seconds = 0;
};

struct ListTakesArgs {
    std::optional<std::string> artwork_id;
};

struct SignMessageArgs {
    std::string message;
};

struct UploadSegmentArgs {
    std::string path;
    std::string url;
    std::string token;
    std::string manifest;
    std::string signature;
};

struct ProcessTake {
    std::string name;
    std::uint64_t recorded_at = 0;
    std::uint64_t seconds = 0;
};

struct UploadProcessArgs {
    std::string path;
    std::string url;
    std::string token;
    std::int64_t minutes = 0;
    std::vector<ProcessTake> takes;
};

struct TrayLabelArgs {
    std::string label;
};

struct TrayArtwork {
    std::string id;
    std::string title;
};

struct TrayRecording {
    std::string title;
    std::string detail;
    bool paused = false;
};

struct TrayModel {
    std::optional<TrayRecording> recording;
    std::optional<TrayArtwork> resume;
    std::optional<std::string> selected_id;
    std::vector<TrayArtwork> artworks;
    std::vector<std::string> notes;
    std::vector<TrayArtwork> retry;
};

struct TrayMenuArgs {
    TrayModel model;
};

struct LabelArgs {
    std::string label;
};

struct SetTimeStampsArgs {
    bool on = false;
};

struct OpenChooserArgs {
    std::string artwork_id;
    std::string title;
    std::optional<std::string> remembered_app;
    std::optional<std::string> remembered_title;
    bool select = false;
};

// ---- Decoders ---------------------------------------------------------------

ArgResult<NoArgs> decode_no_args(const Json& args);
ArgResult<PathArgs> decode_path(const Json& args);
ArgResult<ArtworkArgs> decode_artwork(const Json& args);
ArgResult<StartRecordingArgs> decode_start_recording(const Json& args);
ArgResult<ExportTimelapseArgs> decode_export_timelapse(const Json& args);
ArgResult<SetRecordingPausedArgs> decode_set_recording_paused(const Json& args);
ArgResult<StopRecordingArgs> decode_stop_recording(const Json& args);
ArgResult<ListTakesArgs> decode_list_takes(const Json& args);
ArgResult<SignMessageArgs> decode_sign_message(const Json& args);
ArgResult<UploadSegmentArgs> decode_upload_segment(const Json& args);
ArgResult<UploadProcessArgs> decode_upload_process(const Json& args);
ArgResult<TrayLabelArgs> decode_tray_label(const Json& args);
ArgResult<TrayMenuArgs> decode_tray_menu(const Json& args);
ArgResult<LabelArgs> decode_label(const Json& args);
ArgResult<OpenChooserArgs> decode_open_chooser(const Json& args);
ArgResult<SetTimeStampsArgs> decode_set_time_stamps(const Json& args);

// ---- The table --------------------------------------------------------------

inline constexpr CommandSpec<NoArgs> kListWindows{"list_windows", Mode::Direct, decode_no_args};
inline constexpr CommandSpec<StartRecordingArgs> kStartRecording{"start_recording", Mode::Direct,
                                                                 decode_start_recording};
inline constexpr CommandSpec<NoArgs> kCurrentRecording{"current_recording", Mode::Direct, decode_no_args};
inline constexpr CommandSpec<SetRecordingPausedArgs> kSetRecordingPaused{"set_recording_paused", Mode::Direct,
                                                                         decode_set_recording_paused};
inline constexpr CommandSpec<StopRecordingArgs> kStopRecording{"stop_recording", Mode::Background,
                                                               decode_stop_recording};
inline constexpr CommandSpec<NoArgs> kDiscardRecording{"discard_recording", Mode::Direct, decode_no_args};
inline constexpr CommandSpec<NoArgs> kRecordingPreview{"recording_preview", Mode::Direct, decode_no_args};
inline constexpr CommandSpec<NoArgs> kScreenAccessGranted{"screen_access_granted", Mode::Direct, decode_no_args};
inline constexpr CommandSpec<NoArgs> kRequestScreenAccess{"request_screen_access", Mode::Direct, decode_no_args};
inline constexpr CommandSpec<NoArgs> kInputAccessGranted{"input_access_granted", Mode::Direct, decode_no_args};
inline constexpr CommandSpec<NoArgs> kRequestInputAccess{"request_input_access", Mode::Direct, decode_no_args};
inline constexpr CommandSpec<ListTakesArgs> kListTakes{"list_takes", Mode::Background, decode_list_takes};
inline constexpr CommandSpec<PathArgs> kOpenTake{"open_take", Mode::Direct, decode_path};
inline constexpr CommandSpec<PathArgs> kRemoveTake{"remove_take", Mode::Direct, decode_path};
inline constexpr CommandSpec<PathArgs> kRevealRecording{"reveal_recording", Mode::Direct, decode_path};
inline constexpr CommandSpec<SignMessageArgs> kSignMessage{"sign_message", Mode::Direct, decode_sign_message};
inline constexpr CommandSpec<NoArgs> kRecorderPublicKey{"recorder_public_key", Mode::Direct, decode_no_args};
inline constexpr CommandSpec<ArtworkArgs> kPrepareTimelapse{"prepare_timelapse", Mode::Background, decode_artwork};
inline constexpr CommandSpec<ArtworkArgs> kFindTimelapse{"find_timelapse", Mode::Background, decode_artwork};
inline constexpr CommandSpec<ExportTimelapseArgs> kExportTimelapse{"export_timelapse", Mode::Background,
                                                                   decode_export_timelapse};
inline constexpr CommandSpec<NoArgs> kCancelExport{"cancel_export", Mode::Direct, decode_no_args};
inline constexpr CommandSpec<PathArgs> kPrepareSegmentFile{"prepare_segment_file", Mode::Background, decode_path};
inline constexpr CommandSpec<UploadSegmentArgs> kUploadSegment{"upload_segment", Mode::Transfer, decode_upload_segment};
inline constexpr CommandSpec<UploadProcessArgs> kUploadProcess{"upload_process", Mode::Transfer, decode_upload_process};
inline constexpr CommandSpec<TrayLabelArgs> kSetTrayLabel{"set_tray_label", Mode::Direct, decode_tray_label};
inline constexpr CommandSpec<TrayMenuArgs> kSetTrayMenu{"set_tray_menu", Mode::Direct, decode_tray_menu};
inline constexpr CommandSpec<NoArgs> kOpenWindow{"open_window", Mode::Direct, decode_no_args};
inline constexpr CommandSpec<NoArgs> kHideWindow{"hide_window", Mode::Direct, decode_no_args};
inline constexpr CommandSpec<LabelArgs> kGlassActive{"glass_active", Mode::Direct, decode_label};
inline constexpr CommandSpec<OpenChooserArgs> kOpenChooser{"open_chooser", Mode::Background, decode_open_chooser};
inline constexpr CommandSpec<NoArgs> kChooserSession{"chooser_session", Mode::Direct, decode_no_args};
inline constexpr CommandSpec<NoArgs> kOpenScreenSettings{"open_screen_settings", Mode::Direct, decode_no_args};
inline constexpr CommandSpec<NoArgs> kCheckRecorderUpdate{"check_recorder_update", Mode::Transfer, decode_no_args};
inline constexpr CommandSpec<NoArgs> kInstallRecorderUpdate{"install_recorder_update", Mode::Transfer, decode_no_args};
// Ends the download of an install that is under way.
inline constexpr CommandSpec<NoArgs> kCancelRecorderUpdate{"cancel_recorder_update", Mode::Direct, decode_no_args};
inline constexpr CommandSpec<NoArgs> kRelaunch{"relaunch", Mode::Direct, decode_no_args};
// What the page may offer on this desktop: whether a tray shows the icon,
// and why window capture cannot work here, if it cannot.
inline constexpr CommandSpec<NoArgs> kDesktopFacts{"desktop_facts", Mode::Direct, decode_no_args};
// The person's choice of trusted time-stamps for the clips they seal, and
// how many are still to come. A background command: counting looks through
// every seal folder.
inline constexpr CommandSpec<SetTimeStampsArgs> kSetTimeStamps{"set_time_stamps", Mode::Background,
                                                               decode_set_time_stamps};

// A command of the table without its argument record: its name, its mode
// and a check of arguments against its decoder.
struct CommandName {
    std::string_view name;
    Mode mode;
    // Decodes the arguments and drops them: the decoder's failure, if any.
    std::optional<ArgError> (*check)(const Json& args);
};

template <const auto& Command>
constexpr CommandName name_of() {
    return {Command.name, Command.mode, [](const Json& args) -> std::optional<ArgError> {
                auto decoded = Command.decode(args);
                if (decoded) return std::nullopt;
                return std::move(decoded.error());
            }};
}

inline constexpr std::array kAllCommands{
    name_of<kListWindows>(),
    name_of<kStartRecording>(),
    name_of<kCurrentRecording>(),
    name_of<kSetRecordingPaused>(),
    name_of<kStopRecording>(),
    name_of<kDiscardRecording>(),
    name_of<kRecordingPreview>(),
    name_of<kScreenAccessGranted>(),
    name_of<kRequestScreenAccess>(),
    name_of<kInputAccessGranted>(),
    name_of<kRequestInputAccess>(),
    name_of<kListTakes>(),
    name_of<kOpenTake>(),
    name_of<kRemoveTake>(),
    name_of<kRevealRecording>(),
    name_of<kSignMessage>(),
    name_of<kRecorderPublicKey>(),
    name_of<kPrepareTimelapse>(),
    name_of<kFindTimelapse>(),
    name_of<kExportTimelapse>(),
    name_of<kCancelExport>(),
    name_of<kPrepareSegmentFile>(),
    name_of<kUploadSegment>(),
    name_of<kUploadProcess>(),
    name_of<kSetTrayLabel>(),
    name_of<kSetTrayMenu>(),
    name_of<kOpenWindow>(),
    name_of<kHideWindow>(),
    name_of<kGlassActive>(),
    name_of<kOpenChooser>(),
    name_of<kChooserSession>(),
    name_of<kOpenScreenSettings>(),
    name_of<kCheckRecorderUpdate>(),
    name_of<kInstallRecorderUpdate>(),
    name_of<kCancelRecorderUpdate>(),
    name_of<kRelaunch>(),
    name_of<kDesktopFacts>(),
    name_of<kSetTimeStamps>(),
};

}  // namespace brivon::commands
