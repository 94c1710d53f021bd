#pragma once
// The desktop shell's fixed configuration: the two windows, the two custom
// schemes, the resources compiled into the program and the addresses the
// page's HTTP facility may reach.

#include <string_view>

namespace brivon::shell {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kChooserLabel = "chooser";

struct WindowSpec {
    std::string_view label;
    std::string_view title;
    int width = 0;  // inner size, logical pixels
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool decorated = true;             // the system frame and title bar
    bool visible_at_creation = false;  // shown and focused when created
};

inline constexpr WindowSpec kMainWindow{kMainLabel, "Brivon", 1040, 680, 860, 560, true, false};
inline constexpr WindowSpec kChooserWindow{kChooserLabel, "Choose a window", 860, 640, 720, 480, false, true};

// The app scheme serves the embedded user interface; the page is
// brivon://app/index.html.
inline constexpr std::string_view kAppScheme = "brivon";

// The memory the web and network processes are measured against, and how
// often (see DesktopShell::build_context).
inline constexpr unsigned kWebMemoryLimitMb = 100;
inline constexpr double kWebMemoryPollSeconds = 5.0;
inline constexpr std::string_view kAppHost = "app";
inline constexpr std::string_view kStartPage = "brivon://app/index.html";
inline constexpr std::string_view kAppOrigin = "brivon://app";

// The local-file scheme: brivon-file://localhost/<percent-encoded path>.
inline constexpr std::string_view kFileScheme = "brivon-file";
inline constexpr std::string_view kFileAddressPrefix = "brivon-file://localhost/";

// Resource paths inside the program.
inline constexpr std::string_view kUiResourcePrefix = "/art/brivon/recorder/ui";
inline constexpr std::string_view kBridgeScriptResource = "/art/brivon/recorder/shell/bridge.js";
// The tray icon's images, one per state: idle, recording, paused.
inline constexpr std::string_view kTrayIdleIconResource = "/art/brivon/recorder/shell/tray-idle.png";
inline constexpr std::string_view kTrayRecordingIconResource = "/art/brivon/recorder/shell/tray-recording.png";
inline constexpr std::string_view kTrayPausedIconResource = "/art/brivon/recorder/shell/tray-paused.png";

// The origins of the web application and of the hosted sign-in service,
// fixed at build time (they default to the local stand-in services).
#ifndef BRIVON_WEB_ORIGIN
#define BRIVON_WEB_ORIGIN "http://127.0.0.1:3000"
#endif
#ifndef BRIVON_AUTH_URL
#define BRIVON_AUTH_URL "http://127.0.0.1:54321"
#endif
inline constexpr std::string_view kWebOrigin = BRIVON_WEB_ORIGIN;
inline constexpr std::string_view kAuthUrl = BRIVON_AUTH_URL;

// The name under which the page's messages reach the shell.
inline constexpr std::string_view kMessageHandlerName = "brivon";

}  // namespace brivon::shell
