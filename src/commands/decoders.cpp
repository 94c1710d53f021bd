#include <utility>

#include "commands/command_specs.hpp"

namespace brivon::commands {

namespace {

// Reads arguments in table order and keeps the first failure.
class Reader {
public:
    template <class T>
    T operator()(ArgResult<T> result) {
        if (!result) {
            if (!error_) error_ = std::move(result.error());
            return T{};
        }
        return std::move(*result);
    }

    void note(ArgError error) {
        if (!error_) error_ = std::move(error);
    }

    template <class T>
    ArgResult<T> finish(T value) {
        if (error_) return std::unexpected(std::move(*error_));
        return value;
    }

private:
    std::optional<ArgError> error_;
};

std::string nested(std::string_view parent, std::string_view key) {
    std::string out(parent);
    out += '.';
    out += key;
    return out;
}

std::string indexed(std::string_view parent, std::size_t index) {
    return std::string(parent) + "[" + std::to_string(index) + "]";
}

// Re-labels a nested failure with the full dotted path of its key.
template <class T>
ArgResult<T> within(std::string_view path, ArgResult<T> result) {
    if (!result) result.error().key = nested(path, result.error().key);
    return result;
}

ArgResult<TrayArtwork> decode_tray_artwork(const Json& value, const std::string& path) {
    if (!value.is_object()) return std::unexpected(ArgError{path, kExpectObject});
    Reader r;
    TrayArtwork out;
    out.id = r(within(path, arg_string(value, "id")));
    out.title = r(within(path, arg_string(value, "title")));
    return r.finish(std::move(out));
}

ArgResult<TrayRecording> decode_tray_recording(const Json& value, const std::string& path) {
    if (!value.is_object()) return std::unexpected(ArgError{path, kExpectObject});
    Reader r;
    TrayRecording out;
    out.title = r(within(path, arg_string(value, "title")));
    out.detail = r(within(path, arg_string(value, "detail")));
    out.paused = r(within(path, arg_bool(value, "paused")));
    return r.finish(std::move(out));
}

// A list whose key may be missing or null (both count as empty).
template <class T, class DecodeItem>
ArgResult<std::vector<T>> decode_list(const Json& object, std::string_view key, const std::string& path,
                                      DecodeItem decode_item) {
    const Json* member = json_member(object, key);
    std::vector<T> out;
    if (member == nullptr || member->is_null()) return out;
    if (!member->is_array()) return std::unexpected(ArgError{path, kExpectArray});
    out.reserve(member->size());
    for (std::size_t i = 0; i < member->size(); ++i) {
        auto item = decode_item((*member)[i], indexed(path, i));
        if (!item) return std::unexpected(std::move(item.error()));
        out.push_back(std::move(*item));
    }
    return out;
}

ArgResult<std::string> decode_note(const Json& value, const std::string& path) {
    auto text = json_as_string(value);
    if (!text) return std::unexpected(ArgError{path, kExpectString});
    return std::move(*text);
}

ArgResult<ProcessTake> decode_process_take(const Json& value, const std::string& path) {
    if (!value.is_object()) return std::unexpected(ArgError{path, kExpectObject});
    Reader r;
    ProcessTake out;
    out.name = r(within(path, arg_string(value, "name")));
    out.recorded_at = r(within(path, arg_uint64(value, "recordedAt")));
    out.seconds = r(within(path, arg_uint64(value, "seconds")));
    return r.finish(std::move(out));
}

}  // namespace

ArgResult<NoArgs> decode_no_args(const Json&) { return NoArgs{}; }

ArgResult<PathArgs> decode_path(const Json& args) {
    Reader r;
    PathArgs out;
    out.path = r(arg_string(args, "path"));
    return r.finish(std::move(out));
}

ArgResult<ArtworkArgs> decode_artwork(const Json& args) {
    Reader r;
    ArtworkArgs out;
    out.artwork_id = r(arg_string(args, "artworkId"));
    return r.finish(std::move(out));
}

ArgResult<ExportTimelapseArgs> decode_export_timelapse(const Json& args) {
    Reader r;
    ExportTimelapseArgs out;
    out.artwork_id = r(arg_string(args, "artworkId"));
    out.title = r(arg_string(args, "title"));
    out.seconds = r(arg_uint32(args, "seconds"));
    out.end_card = r(arg_bool(args, "endCard"));
    return r.finish(std::move(out));
}

ArgResult<StartRecordingArgs> decode_start_recording(const Json& args) {
    Reader r;
    StartRecordingArgs out;
    out.artwork_id = r(arg_string(args, "artworkId"));
    out.window_id = r(arg_uint32(args, "windowId"));
    out.microphone = r(arg_bool(args, "microphone"));
    out.system_audio = r(arg_bool(args, "systemAudio"));
    out.shows_cursor = r(arg_bool(args, "showsCursor"));
    out.quality = r(arg_string(args, "quality"));
    out.title = r(arg_string(args, "title"));
    out.source = r(arg_string(args, "source"));
    out.shot = r(arg_string_or_null(args, "shot"));
    out.take = r(arg_uint32(args, "take"));
    out.started_at = r(arg_int64(args, "startedAt"));
    return r.finish(std::move(out));
}

ArgResult<SetRecordingPausedArgs> decode_set_recording_paused(const Json& args) {
    Reader r;
    SetRecordingPausedArgs out;
    out.paused = r(arg_bool(args, "paused"));
    out.paused_ms = r(arg_int64(args, "pausedMs"));
    out.paused_at = r(arg_int64_or_null(args, "pausedAt"));
    return r.finish(out);
}

ArgResult<StopRecordingArgs> decode_stop_recording(const Json& args) {
    Reader r;
    StopRecordingArgs out;
    out.seconds = r(arg_uint64(args, "seconds"));
    return r.finish(out);
}

ArgResult<ListTakesArgs> decode_list_takes(const Json& args) {
    Reader r;
    ListTakesArgs out;
    out.artwork_id = r(arg_string_or_null(args, "artworkId"));
    return r.finish(std::move(out));
}

ArgResult<SignMessageArgs> decode_sign_message(const Json& args) {
    Reader r;
    SignMessageArgs out;
    out.message = r(arg_string(args, "message"));
    return r.finish(std::move(out));
}

ArgResult<UploadSegmentArgs> decode_upload_segment(const Json& args) {
    Reader r;
    UploadSegmentArgs out;
    out.path = r(arg_string(args, "path"));
    out.url = r(arg_string(args, "url"));
    out.token = r(arg_string(args, "token"));
    out.manifest = r(arg_string(args, "manifest"));
    out.signature = r(arg_string(args, "signature"));
    return r.finish(std::move(out));
}

ArgResult<UploadProcessArgs> decode_upload_process(const Json& args) {
    Reader r;
    UploadProcessArgs out;
    out.path = r(arg_string(args, "path"));
    out.url = r(arg_string(args, "url"));
    out.token = r(arg_string(args, "token"));
    out.minutes = r(arg_int64(args, "minutes"));
    // The list itself is required: missing or null is refused.
    if (const Json* takes = json_member(args, "takes"); takes == nullptr || takes->is_null()) {
        r.note(ArgError{"takes", kExpectArray});
    } else {
        out.takes = r(decode_list<ProcessTake>(args, "takes", "takes", decode_process_take));
    }
    return r.finish(std::move(out));
}

ArgResult<TrayLabelArgs> decode_tray_label(const Json& args) {
    Reader r;
    TrayLabelArgs out;
    out.label = r(arg_string(args, "label"));
    return r.finish(std::move(out));
}

ArgResult<TrayMenuArgs> decode_tray_menu(const Json& args) {
    const Json* model = json_member(args, "model");
    if (model == nullptr || !model->is_object()) return std::unexpected(ArgError{"model", kExpectObject});
    Reader r;
    TrayMenuArgs out;
    TrayModel& m = out.model;
    if (const Json* v = json_member(*model, "recording"); v != nullptr && !v->is_null()) {
        m.recording = r(decode_tray_recording(*v, "model.recording"));
    }
    if (const Json* v = json_member(*model, "resume"); v != nullptr && !v->is_null()) {
        m.resume = r(decode_tray_artwork(*v, "model.resume"));
    }
    m.selected_id = r(within("model", arg_string_or_null(*model, "selectedId")));
    m.artworks = r(decode_list<TrayArtwork>(*model, "artworks", "model.artworks", decode_tray_artwork));
    m.notes = r(decode_list<std::string>(*model, "notes", "model.notes", decode_note));
    m.retry = r(decode_list<TrayArtwork>(*model, "retry", "model.retry", decode_tray_artwork));
    return r.finish(std::move(out));
}

ArgResult<LabelArgs> decode_label(const Json& args) {
    Reader r;
    LabelArgs out;
    out.label = r(arg_string(args, "label"));
    return r.finish(std::move(out));
}

ArgResult<OpenChooserArgs> decode_open_chooser(const Json& args) {
    Reader r;
    OpenChooserArgs out;
    out.artwork_id = r(arg_string(args, "artworkId"));
    out.title = r(arg_string(args, "title"));
    out.remembered_app = r(arg_string_or_null(args, "rememberedApp"));
    out.remembered_title = r(arg_string_or_null(args, "rememberedTitle"));
    out.select = r(arg_bool(args, "select"));
    return r.finish(std::move(out));
}

ArgResult<SetTimeStampsArgs> decode_set_time_stamps(const Json& args) {
    Reader r;
    SetTimeStampsArgs out;
    out.on = r(arg_bool(args, "on"));
    return r.finish(out);
}

}  // namespace brivon::commands
