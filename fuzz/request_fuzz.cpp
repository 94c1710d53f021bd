// A line of brivonctl's input: the request decoder, then every command's
// argument decoder on the arguments it found, and the manifest check that
// sign_message applies to its message.

#include <cstdint>
#include <string_view>

#include "commands/command_specs.hpp"
#include "ctl/request.hpp"
#include "seal/manifest_shape.hpp"

namespace {

template <class Args>
void decode(const brivon::commands::CommandSpec<Args>& command, const brivon::Json& args) {
    (void)command.decode(args);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    (void)brivon::seal::has_manifest_shape(line);
    const auto request = brivon::ctl::decode_request(line);
    if (!request) return 0;
    using namespace brivon::commands;
    const auto& args = request->args();
    decode(kStartRecording, args);
    decode(kSetRecordingPaused, args);
    decode(kStopRecording, args);
    decode(kListTakes, args);
    decode(kOpenTake, args);
    decode(kSignMessage, args);
    decode(kPrepareTimelapse, args);
    decode(kUploadSegment, args);
    decode(kUploadProcess, args);
    decode(kSetTrayLabel, args);
    decode(kSetTrayMenu, args);
    decode(kGlassActive, args);
    decode(kOpenChooser, args);
    if (const auto* message = brivon::json_member(args, "message"); message != nullptr && message->is_string()) {
        (void)brivon::seal::has_manifest_shape(message->get_ref<const std::string&>());
    }
    // What brivonctl writes back: the id and an error or result text.
    (void)brivon::to_compact_text(request->id);
    (void)brivon::to_compact_text(request->message);
    return 0;
}
