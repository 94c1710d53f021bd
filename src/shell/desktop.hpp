#pragma once
// The desktop program: the web-view shell around the backend, with the panel
// and chooser windows, the bridge, the tray and the shortcuts.

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "shell/bridge.hpp"
#include "shell/command_thread.hpp"
#include "shell/exit_control.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/http_service.hpp"
#include "shell/shell_events.hpp"
#include "shell/shortcuts.hpp"
#include "shell/single_instance.hpp"
#include "shell/tray.hpp"
#include "shell/ui_thread.hpp"
#include "shell/window_states.hpp"
#include "shell/windows.hpp"
#include "timestamps/authority.hpp"
#include "updates/update_settings.hpp"

namespace brivon {
class Backend;
}

namespace brivon::shell {

inline constexpr Failure kMenuBarNotUpdatedText{"tray-menu-failed", "The menu bar could not be updated."};

class DesktopShell {
public:
    // argv is kept for a restart, which starts the same program again.
    explicit DesktopShell(
        std::vector<std::string> argv,
        updates::UpdaterSettings update_settings = updates::embedded_settings(updates::kDesktopPackage),
        timestamps::AuthoritySettings authority = timestamps::embedded_authority());
    ~DesktopShell();
    DesktopShell(const DesktopShell&) = delete;
    DesktopShell& operator=(const DesktopShell&) = delete;

    // Builds everything in start-up order, on the UI thread. A failure is a
    // fatal start-up error.
    Result<void> start();

    // Runs the main loop until the program is asked to end, then ends the
    // process: exit code 0 after quit, a fresh start after a restart.
    [[noreturn]] void run();

    // ---- What the shell's commands use (from any thread) ----
    const UiThread& ui() const { return ui_; }
    Backend& backend() { return *backend_; }
    ChooserState& chooser_state() { return chooser_state_; }
    GlassState& glass_state() { return glass_state_; }
    ExitControl& exit_control() { return *exit_control_; }

    // Keeps the instance guard for the life of the program and answers
    // later starts by bringing the panel forward.
    void serve_later_starts(std::unique_ptr<SingleInstance> instance);

    // On the UI thread.
    void show_panel();
    // Hides the panel while a tray shows the icon; without one the panel is
    // minimised instead, so the program can always be reached.
    void hide_panel();
    // Shows and refreshes the chooser, or creates it; false when it cannot
    // be created.
    bool open_chooser_window();
    Tray* tray() { return tray_.get(); }

private:
    Result<void> build_context();
    Result<void> setup();
    void on_menu_item(const std::string& id);
    static gboolean on_exit_signal(gpointer self);
    void schedule_tray_check();
    static gboolean on_tray_check(gpointer self);
    void end_loop(ExitKind kind);
    [[noreturn]] void finish();

    std::vector<std::string> argv_;
    updates::UpdaterSettings update_settings_;
    timestamps::AuthoritySettings authority_;
    std::string executable_;
    UiThread ui_;
    ShellEvents events_{ui_};
    std::unique_ptr<Backend> backend_;
    HttpService http_;
    std::unique_ptr<CommandThread> commands_;
    std::unique_ptr<Bridge> bridge_;
    ChooserState chooser_state_;
    GlassState glass_state_;
    std::unique_ptr<ExitControl> exit_control_;
    GObjectPtr<WebKitWebContext> context_;
    std::unique_ptr<Windows> windows_;
    std::unique_ptr<Shortcuts> shortcuts_;
    std::unique_ptr<Tray> tray_;
    std::optional<ExitKind> exit_kind_;
    std::unique_ptr<SingleInstance> instance_;
    guint tray_check_ = 0;
};

// The process entry's normal start: builds the shell and runs it. Never
// returns; a fatal start-up error is shown to the person and ends the
// process with code 1.
[[noreturn]] void run_desktop(
    int argc, char** argv,
    updates::UpdaterSettings update_settings = updates::embedded_settings(updates::kDesktopPackage),
    timestamps::AuthoritySettings authority = timestamps::embedded_authority());

}  // namespace brivon::shell
