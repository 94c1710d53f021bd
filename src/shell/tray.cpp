#include "shell/tray.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <libayatana-appindicator/app-indicator.h>

#include <array>
#include <fstream>
#include <string_view>
#include <system_error>

#include "shell/gobject_ptr.hpp"
#include "shell/shell_config.hpp"

namespace brivon::shell {

namespace {

constexpr const char* kItemIdKey = "brivon-item-id";
constexpr const char* kTrayKey = "brivon-tray";
constexpr const char* kFallbackIconKey = "brivon-fallback-icon";
constexpr int kTrayImageSize = 144;
// Between the name and the label in the XEmbed icon's tooltip: a middle dot
// with one space on each side.
constexpr std::string_view kTooltipSeparator = " \u00B7 ";

// ---- The indicator type --------------------------------------------------
//
// Where no indicator host runs, the indicator falls back to a GtkStatusIcon,
// which shows no tooltip of its own; this subclass gives it one, and tells
// the tray when the fallback icon comes and goes, so it can tell whether
// any tray shows the icon.

struct BrivonIndicator {
    AppIndicator parent;
};

struct BrivonIndicatorClass {
    AppIndicatorClass parent_class;
};

GtkStatusIcon* (*g_parent_fallback)(AppIndicator*) = nullptr;
void (*g_parent_unfallback)(AppIndicator*, GtkStatusIcon*) = nullptr;

Tray* tray_of(AppIndicator* indicator) { return static_cast<Tray*>(g_object_get_data(G_OBJECT(indicator), kTrayKey)); }

GtkStatusIcon* brivon_fallback(AppIndicator* indicator) {
    GtkStatusIcon* icon = g_parent_fallback != nullptr ? g_parent_fallback(indicator) : nullptr;
    if (icon != nullptr) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_status_icon_set_tooltip_text(icon, std::string(kTrayTooltip).c_str());
        G_GNUC_END_IGNORE_DEPRECATIONS
        // A fallback made while the indicator is being built waits for its
        // tray to look it up.
        g_object_set_data(G_OBJECT(indicator), kFallbackIconKey, icon);
        if (Tray* tray = tray_of(indicator)) tray->fallback_created(icon);
    }
    return icon;
}

void brivon_unfallback(AppIndicator* indicator, GtkStatusIcon* icon) {
    g_object_set_data(G_OBJECT(indicator), kFallbackIconKey, nullptr);
    if (Tray* tray = tray_of(indicator)) tray->fallback_removed();
    if (g_parent_unfallback != nullptr) g_parent_unfallback(indicator, icon);
}

void brivon_indicator_class_init(gpointer klass, gpointer) {
    auto* indicator_class = static_cast<AppIndicatorClass*>(klass);
    g_parent_fallback = indicator_class->fallback;
    g_parent_unfallback = indicator_class->unfallback;
    indicator_class->fallback = brivon_fallback;
    indicator_class->unfallback = brivon_unfallback;
}

GType brivon_indicator_get_type() {
    static GType type = 0;
    if (g_once_init_enter(&type)) {
        const GTypeInfo info{sizeof(BrivonIndicatorClass),
                             nullptr,
                             nullptr,
                             brivon_indicator_class_init,
                             nullptr,
                             nullptr,
                             sizeof(BrivonIndicator),
                             0,
                             nullptr,
                             nullptr};
        const GType registered = g_type_register_static(APP_INDICATOR_TYPE, "BrivonIndicator", &info, GTypeFlags(0));
        g_once_init_leave(&type, registered);
    }
    return type;
}

// ---- Menu widgets ----------------------------------------------------------

void on_item_activate(GtkMenuItem* item, gpointer data) {
    const auto* handler = static_cast<const MenuItemHandler*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
    if (handler != nullptr && *handler && id != nullptr) (*handler)(id);
}

// "Ctrl+Alt+P", "CmdOrCtrl+Q": shown beside the item, not bound to keys.
void show_accelerator(GtkWidget* item, std::string_view accelerator) {
    guint key = 0;
    auto modifiers = GdkModifierType(0);
    std::size_t start = 0;
    while (start <= accelerator.size()) {
        const auto plus = accelerator.find('+', start);
        const std::string_view part =
            accelerator.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
        if (part == "Ctrl" || part == "CmdOrCtrl") {
            modifiers = GdkModifierType(modifiers | GDK_CONTROL_MASK);
        } else if (part == "Alt") {
            modifiers = GdkModifierType(modifiers | GDK_MOD1_MASK);
        } else if (part == "Shift") {
            modifiers = GdkModifierType(modifiers | GDK_SHIFT_MASK);
        } else if (!part.empty()) {
            key = gdk_keyval_to_lower(gdk_keyval_from_name(std::string(part).c_str()));
        }
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
    if (key != 0 && key != GDK_KEY_VoidSymbol && GTK_IS_ACCEL_LABEL(label)) {
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
    }
}

GtkWidget* build_item(const MenuEntry& entry, const MenuItemHandler* on_item) {
    GtkWidget* item = nullptr;
    switch (entry.kind) {
        case MenuEntry::Kind::Separator:
            return gtk_separator_menu_item_new();
        case MenuEntry::Kind::Check:
            item = gtk_check_menu_item_new_with_label(entry.text.c_str());
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked ? TRUE : FALSE);
            break;
        case MenuEntry::Kind::Submenu:
            item = gtk_menu_item_new_with_label(entry.text.c_str());
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_gtk_menu(entry.children, on_item));
            break;
        case MenuEntry::Kind::Item:
            item = gtk_menu_item_new_with_label(entry.text.c_str());
            break;
    }
    g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strdup(entry.id.c_str()), g_free);
    gtk_widget_set_sensitive(item, entry.enabled ? TRUE : FALSE);
    if (!entry.accelerator.empty()) show_accelerator(item, entry.accelerator);
    if (entry.kind != MenuEntry::Kind::Submenu) {
        g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), const_cast<MenuItemHandler*>(on_item));
    }
    return item;
}

// The images by state, in the order of TrayIconState, with the file each
// is written to and the description a screen reader hears.
struct StateImage {
    std::string_view resource;
    std::string_view file_name;
    std::string_view description;
};
constexpr std::array<StateImage, 3> kStateImages{{
    {kTrayIdleIconResource, "brivon.png", "Brivon"},
    {kTrayRecordingIconResource, "brivon-recording.png", "Brivon, recording"},
    {kTrayPausedIconResource, "brivon-paused.png", "Brivon, paused"},
}};

const StateImage& image_of(TrayIconState state) { return kStateImages.at(static_cast<std::size_t>(state)); }

// An embedded image as PNG bytes, when it decodes to the tray's size.
GBytesPtr tray_image(std::string_view resource_path) {
    const std::string resource(resource_path);
    GBytesPtr png(g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
    if (!png) return {};
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_resource(resource.c_str(), nullptr));
    if (!pixbuf || gdk_pixbuf_get_width(pixbuf.get()) != kTrayImageSize ||
        gdk_pixbuf_get_height(pixbuf.get()) != kTrayImageSize) {
        return {};
    }
    return png;
}

// The indicator takes the icon by file name, so the embedded images are
// written to a private folder for the life of the process. Empty when the
// folder cannot be made.
std::filesystem::path make_icon_dir() {
    const std::string pattern = std::string(kTrayId) + "-tray-XXXXXX";
    GError* raw = nullptr;
    GCharPtr dir(g_dir_make_tmp(pattern.c_str(), &raw));
    GErrorPtr error(raw);
    if (!dir) return {};
    return dir.get();
}

bool write_icon(const std::filesystem::path& path, GBytes* png) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(png, &size));
    std::ofstream out(path, std::ios::binary);
    out.write(data, static_cast<std::streamsize>(size));
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

GtkWidget* build_gtk_menu(const MenuDescription& description, const MenuItemHandler* on_item) {
    GtkWidget* menu = gtk_menu_new();
    for (const auto& entry : description) gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(entry, on_item));
    gtk_widget_show_all(menu);
    return menu;
}

Result<std::unique_ptr<Tray>> Tray::create(const MenuDescription& menu, MenuItemHandler on_item) {
    std::array<GBytesPtr, kStateImages.size()> images;
    for (std::size_t i = 0; i < kStateImages.size(); ++i) {
        images.at(i) = tray_image(kStateImages.at(i).resource);
        if (!images.at(i)) return fail(kTrayImageUnreadableText);
    }

    std::unique_ptr<Tray> tray(new Tray());
    tray->on_item_ = std::make_unique<MenuItemHandler>(std::move(on_item));
    tray->icon_dir_ = make_icon_dir();
    // Images that could not be written leave the icon without an image.
    if (!tray->icon_dir_.empty()) {
        bool written = true;
        for (std::size_t i = 0; i < kStateImages.size() && written; ++i) {
            const auto path = tray->icon_dir_ / kStateImages.at(i).file_name;
            written = write_icon(path, images.at(i).get());
            tray->icon_files_.at(i) = path.string();
        }
        if (!written) tray->icon_files_ = {};
    }

    const std::string id(kTrayId);
    const std::string& icon_name = tray->icon_files_.at(static_cast<std::size_t>(TrayIconState::Idle));
    auto* indicator =
        static_cast<AppIndicator*>(g_object_new(brivon_indicator_get_type(), "id", id.c_str(), "category",
                                                "ApplicationStatus", "icon-name", icon_name.c_str(), nullptr));
    if (indicator == nullptr) return fail(kTrayNotCreatedText);
    tray->indicator_ = indicator;
    g_object_set_data(G_OBJECT(indicator), kTrayKey, tray.get());
    g_signal_connect(indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED, G_CALLBACK(&Tray::on_connection_changed),
                     tray.get());
    if (auto* early = static_cast<GtkStatusIcon*>(g_object_get_data(G_OBJECT(indicator), kFallbackIconKey))) {
        tray->fallback_created(early);
    }
    app_indicator_set_title(indicator, std::string(kTrayTooltip).c_str());
    if (!icon_name.empty()) {
        app_indicator_set_icon_full(indicator, icon_name.c_str(),
                                    std::string(image_of(TrayIconState::Idle).description).c_str());
    }
    tray->set_menu(menu);
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    return tray;
}

Tray::~Tray() {
    if (fallback_icon_ != nullptr) g_signal_handlers_disconnect_by_data(fallback_icon_, this);
    if (indicator_ != nullptr) {
        g_signal_handlers_disconnect_by_data(indicator_, this);
        g_object_set_data(G_OBJECT(indicator_), kTrayKey, nullptr);
        g_object_unref(indicator_);
    }
    if (!icon_dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(icon_dir_, ignored);
    }
}

void Tray::set_menu(const MenuDescription& menu) {
    // The indicator takes the new menu and lets the old one go.
    app_indicator_set_menu(indicator_, GTK_MENU(build_gtk_menu(menu, on_item_.get())));
}

void Tray::set_label(const std::string& label) {
    app_indicator_set_label(indicator_, label.c_str(), label.c_str());
    label_ = label;
    apply_tooltip();
}

void Tray::apply_tooltip() {
    if (fallback_icon_ == nullptr) return;
    std::string tooltip(kTrayTooltip);
    if (!label_.empty()) tooltip += std::string(kTooltipSeparator) + label_;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_tooltip_text(fallback_icon_, tooltip.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
}

std::string Tray::fallback_tooltip() const {
    if (fallback_icon_ == nullptr) return {};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GCharPtr text(gtk_status_icon_get_tooltip_text(fallback_icon_));
    G_GNUC_END_IGNORE_DEPRECATIONS
    return text ? text.get() : "";
}

void Tray::set_icon_state(TrayIconState state) {
    icon_state_ = state;
    const std::string& file = icon_files_.at(static_cast<std::size_t>(state));
    if (file.empty()) return;
    // The indicator does nothing when the name is the one it shows.
    app_indicator_set_icon_full(indicator_, file.c_str(), std::string(image_of(state).description).c_str());
}

std::string Tray::icon_file() const {
    const char* name = app_indicator_get_icon(indicator_);
    return name != nullptr ? name : "";
}

bool Tray::shown() const {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return host_connected_ || (fallback_icon_ != nullptr && gtk_status_icon_is_embedded(fallback_icon_) != FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void Tray::watch_presence(std::function<void()> on_change) { on_presence_change_ = std::move(on_change); }

void Tray::presence_changed() {
    if (on_presence_change_) on_presence_change_();
}

void Tray::fallback_created(GtkStatusIcon* icon) {
    if (fallback_icon_ != nullptr) g_signal_handlers_disconnect_by_data(fallback_icon_, this);
    fallback_icon_ = icon;
    g_signal_connect(icon, "notify::embedded", G_CALLBACK(&Tray::on_embedded_changed), this);
    apply_tooltip();
    presence_changed();
}

void Tray::fallback_removed() {
    if (fallback_icon_ != nullptr) g_signal_handlers_disconnect_by_data(fallback_icon_, this);
    fallback_icon_ = nullptr;
    presence_changed();
}

void Tray::on_connection_changed(AppIndicator*, gboolean connected, gpointer self) {
    auto* tray = static_cast<Tray*>(self);
    tray->host_connected_ = connected != FALSE;
    tray->presence_changed();
}

void Tray::on_embedded_changed(GObject*, GParamSpec*, gpointer self) { static_cast<Tray*>(self)->presence_changed(); }

}  // namespace brivon::shell
