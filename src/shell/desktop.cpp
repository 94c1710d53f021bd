#include "shell/desktop.hpp"

#include <glib-unix.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/backend.hpp"
#include "core/config.hpp"
#include "core/paths.hpp"
#include "shell/automation.hpp"
#include "shell/commands.hpp"
#include "shell/glass.hpp"
#include "shell/resources.hpp"
#include "shell/save_dialog.hpp"
#include "shell/schemes.hpp"
#include "shell/shell_config.hpp"
#include "shell/tray_menu.hpp"
#include "shell/webview_environment.hpp"
#include "sync/address_rule.hpp"
#include "updates/install.hpp"

namespace brivon::shell {

namespace {

constexpr std::string_view kNoDisplayText = "Brivon needs a graphical desktop: no display could be opened.";
constexpr Failure kBridgeMissingText{"files-incomplete", "The program's own files are incomplete."};
constexpr Failure kWebViewFailedText{"panel-failed", "The panel window could not be created."};
constexpr std::string_view kWebViewFolder = "webview";
// How long the tray's state must hold before the panel follows it: an
// XEmbed tray embeds the icon, and a StatusNotifier host takes it, within a
// moment of its appearing.
constexpr guint kTrayGraceMs = 1500;

gboolean on_quit_key(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer shell) {
    static_cast<DesktopShell*>(shell)->exit_control().quit();
    return TRUE;
}

std::filesystem::path cache_home() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') return cache;
    return home_dir() / ".cache";
}

std::string own_executable() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("/proc/self/exe") : path.string();
}

std::optional<std::string> resource_text(std::string_view path) {
    GBytesPtr bytes(g_resources_lookup_data(std::string(path).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
    if (!bytes) return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return std::string(data, size);
}

void show_fatal_error(std::string_view text) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                               "Brivon could not start.");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", std::string(text).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(config::kProductName).c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace

DesktopShell::DesktopShell(std::vector<std::string> argv, updates::UpdaterSettings update_settings,
                           timestamps::AuthoritySettings authority)
    : argv_(std::move(argv)),
      update_settings_(std::move(update_settings)),
      authority_(std::move(authority)),
      executable_(own_executable()),
      http_(HttpAllowList::standard({kWebOrigin, kAuthUrl})) {}

DesktopShell::~DesktopShell() = default;

Result<void> DesktopShell::build_context() {
    // Local storage and the rest of the web view's data live in the
    // application data folder, so they persist across restarts.
    const std::string data_dir = (app_data_dir() / kWebViewFolder).string();
    const std::string cache_dir = (cache_home() / std::string(config::kApplicationId) / kWebViewFolder).string();
    // The web and network processes give back what they hold beyond their
    // page's needs (collected script objects, decoded pictures, caches)
    // once they use a third of 100 MB, looked at every 5 s; by default the
    // limit is a share of the computer's memory, which a panel never
    // reaches. Measured: 5 MB less with the panel shown, for 0.2 % of a
    // core while idle.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, kWebMemoryLimitMb);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.33);
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.5);
    webkit_memory_pressure_settings_set_poll_interval(pressure, kWebMemoryPollSeconds);
    webkit_website_data_manager_set_memory_pressure_settings(pressure);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
    G_GNUC_END_IGNORE_DEPRECATIONS
    context_.reset(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                                   "memory-pressure-settings", pressure, nullptr)));
    webkit_memory_pressure_settings_free(pressure);
    if (!context_) return fail(kWebViewFailedText);
    webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_schemes(context_.get());
    if (automation_requested()) {
        allow_automation(context_.get(), [this] { return windows_ ? windows_->automation_view() : nullptr; });
    }
    return {};
}

Result<void> DesktopShell::start() {
    // 1. The shell: web context with the app and local-file schemes.
    if (auto built = build_context(); !built) return built;
    const auto bridge_script = resource_text(kBridgeScriptResource);
    if (!bridge_script) return fail(kBridgeMissingText);
    // Every window is drawn dark.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

    // The panel window first, hidden and centred: its web process starts
    // and the page begins loading while the services below are made. The
    // page's messages reach the bridge only through the main loop, which
    // runs once all of this is in place.
    windows_ = std::make_unique<Windows>(
        context_.get(), *bridge_script, automation_requested(),
        [this](std::string_view label, std::string_view message) { bridge_->handle(label, message); });
    if (windows_->create(kMainWindow, nullptr) == nullptr) return fail(kWebViewFailedText);

    // 2-6. Services, states and the dispatcher: the link opener needs no
    // state; the HTTP facility was made with the shell. The backend brings
    // the updater state, the recorder and the command table; the shell adds
    // its own commands.
    backend_ =
        std::make_unique<Backend>(events_, update_settings_, std::string(sync::configured_web_origin()), authority_);
    shortcuts_ = std::make_unique<Shortcuts>(
        [this](std::string_view name) { events_.broadcast("shortcut", Json(std::string(name))); });
    exit_control_ = std::make_unique<ExitControl>(
        backend_->update_state(),
        // A running recording ends as a stop ends it: the clip, its facts
        // and its seal, so that the take can be synced later.
        [this] { (void)backend_->recorder().stop_for_exit(); }, [this](ExitKind kind) { end_loop(kind); });
    // A finished install restarts the way relaunch does, with the install
    // still marked, so that nothing else can end the program first.
    backend_->updater().set_restart([this] {
        exit_control_->restart_after_install();
        exit_control_->wait_until_released();
        return false;
    });
    route_commands(backend_->dispatcher(), *this);
    backend_->route_export([this](const std::string& suggested_name) {
        return ask_save_path(
            ui_,
            [this]() -> GtkWindow* {
                WebWindow* panel = windows_ ? windows_->find(kMainLabel) : nullptr;
                return panel != nullptr ? panel->window() : nullptr;
            },
            "Export time-lapse", suggested_name);
    });
    commands_ = std::make_unique<CommandThread>();
    bridge_ = std::make_unique<Bridge>(*backend_, *commands_, ui_, http_);

    bridge_->attach(windows_.get());
    events_.attach(windows_.get());
    return setup();
}

Result<void> DesktopShell::setup() {
    WebWindow* panel = windows_->find(kMainLabel);
    if (panel == nullptr) return fail(kWebViewFailedText);
    glass_state_.record(kMainLabel, apply_glass(GTK_WIDGET(panel->window())));
    windows_->close_instead(*panel, [this] { hide_panel(); });
    // Ctrl+Q quits from the panel as the tray menu's quit does; without a
    // tray it is the way out.
    GtkAccelGroup* keys = gtk_accel_group_new();
    gtk_accel_group_connect(keys, GDK_KEY_q, GDK_CONTROL_MASK, GtkAccelFlags(0),
                            g_cclosure_new(G_CALLBACK(on_quit_key), this, nullptr));
    gtk_window_add_accel_group(panel->window(), keys);
    g_object_unref(keys);
    shortcuts_->register_all({kRecordShortcut, kPauseShortcut});
    auto tray =
        Tray::create(build_tray_menu(commands::TrayModel{}), [this](const std::string& id) { on_menu_item(id); });
    if (!tray) return fail(tray.error());
    tray_ = std::move(*tray);
    tray_->watch_presence([this] { schedule_tray_check(); });
    schedule_tray_check();
    // A logout, a shutdown or a Ctrl+C ends the program as the tray's quit
    // does: a running recording is stopped and sealed first. GLib delivers
    // the signals on the main loop, where the menu's quit runs too.
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(signal_number, &DesktopShell::on_exit_signal, this);
    }
    return {};
}

gboolean DesktopShell::on_exit_signal(gpointer self) {
    static_cast<DesktopShell*>(self)->exit_control_->quit();
    return G_SOURCE_CONTINUE;
}

void DesktopShell::on_menu_item(const std::string& id) {
    if (id == kQuitItem) {
        exit_control_->quit();
        return;
    }
    if (id == kOpenItem) {
        show_panel();
        return;
    }
    if (id == kNewItem || id == kDiscardItem) show_panel();
    events_.broadcast("tray-action", Json(id));
}

void DesktopShell::show_panel() {
    if (WebWindow* panel = windows_ ? windows_->find(kMainLabel) : nullptr) panel->present();
}

void DesktopShell::hide_panel() {
    WebWindow* panel = windows_ ? windows_->find(kMainLabel) : nullptr;
    if (panel == nullptr) return;
    if (tray_ && tray_->shown()) {
        panel->hide();
    } else {
        gtk_window_iconify(panel->window());
    }
}

void DesktopShell::serve_later_starts(std::unique_ptr<SingleInstance> instance) {
    instance_ = std::move(instance);
    instance_->serve([this] { show_panel(); });
}

void DesktopShell::schedule_tray_check() {
    if (tray_check_ != 0) g_source_remove(tray_check_);
    tray_check_ = g_timeout_add(kTrayGraceMs, &DesktopShell::on_tray_check, this);
}

gboolean DesktopShell::on_tray_check(gpointer data) {
    auto* self = static_cast<DesktopShell*>(data);
    self->tray_check_ = 0;
    // Without a tray a hidden panel would leave no way to reach the
    // program: it is shown (and closing it minimises it, see hide_panel).
    const bool tray_shown = self->tray_ && self->tray_->shown();
    WebWindow* panel = self->windows_ ? self->windows_->find(kMainLabel) : nullptr;
    if (!tray_shown && panel != nullptr && !panel->is_visible()) panel->present();
    return G_SOURCE_REMOVE;
}

bool DesktopShell::open_chooser_window() {
    if (WebWindow* chooser = windows_->find(kChooserLabel)) {
        chooser->present();
        events_.send_to(kChooserLabel, "chooser-refresh", Json(nullptr));
        return true;
    }
    WebWindow* chooser =
        windows_->create(kChooserWindow, [this] { events_.send_to(kMainLabel, "chooser-closed", Json(nullptr)); });
    if (chooser == nullptr) return false;
    glass_state_.record(kChooserLabel, apply_glass(GTK_WIDGET(chooser->window())));
    chooser->present();
    return true;
}

void DesktopShell::end_loop(ExitKind kind) {
    ui_.post([this, kind] {
        if (exit_kind_) return;
        exit_kind_ = kind;
        gtk_main_quit();
    });
}

void DesktopShell::run() {
    gtk_main();
    ui_.mark_stopped();
    finish();
}

void DesktopShell::finish() {
    // The windows go first, so the web processes end with their pages.
    if (windows_) windows_->destroy_all();
    for (int i = 0; i < 1000 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
    if (tray_check_ != 0) g_source_remove(tray_check_);
    tray_.reset();
    std::fflush(nullptr);
    if (exit_kind_ == ExitKind::Restart) {
        // Nothing of this process is handed on to the new one but its
        // arguments and environment.
        syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
        std::vector<char*> args;
        args.reserve(argv_.size() + 1);
        for (auto& arg : argv_) args.push_back(arg.data());
        args.push_back(nullptr);
        std::vector<std::string> environment = child_environment();
        std::vector<char*> envp;
        envp.reserve(environment.size() + 1);
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        execve(executable_.c_str(), args.data(), envp.data());
        // An installed program that cannot be started gives way to the one
        // it replaced, which is this one.
        if (updates::restore_previous_program(executable_)) execve(executable_.c_str(), args.data(), envp.data());
        _exit(1);
    }
    // Background work still running (an upload, for example) ends with the
    // process; the capture was completed before the loop was asked to end.
    instance_.reset();
    _exit(0);
}

void run_desktop(int argc, char** argv, updates::UpdaterSettings update_settings,
                 timestamps::AuthoritySettings authority) {
    std::vector<std::string> args(argv, argv + argc);
    set_webview_environment();
    if (!gtk_init_check(&argc, &argv)) {
        // No display: there is nowhere to show a dialog.
        std::cerr << kNoDisplayText << '\n';
        _exit(1);
    }
    GdkDisplay* display = gdk_display_get_default();
    auto [instance_outcome, instance] = SingleInstance::claim(display != nullptr ? gdk_display_get_name(display) : "");
    if (instance_outcome == SingleInstance::Outcome::Handed) _exit(0);
    if (instance_outcome == SingleInstance::Outcome::NoAnswer) {
        std::cerr << kAlreadyRunningText << '\n';
        _exit(1);
    }
    register_resources();
    g_set_prgname("brivon");
    g_set_application_name(std::string(config::kProductName).c_str());
    auto shell = std::make_unique<DesktopShell>(std::move(args), std::move(update_settings), std::move(authority));
    if (auto started = shell->start(); !started) {
        show_fatal_error(started.error().text);
        _exit(1);
    }
    if (instance) shell->serve_later_starts(std::move(instance));
    shell.release()->run();
}

}  // namespace brivon::shell
