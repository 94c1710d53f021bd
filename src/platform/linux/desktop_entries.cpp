#include "platform/linux/desktop_entries.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <filesystem>

#include "core/text.hpp"

namespace brivon::platform {

namespace {

std::string file_name_of(std::string_view path) { return std::filesystem::path(std::string(path)).filename().string(); }

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return !a.empty() && ascii_lower(a) == ascii_lower(b);
}

std::string_view last_dotted_part(std::string_view id) {
    const auto dot = id.rfind('.');
    return dot == std::string_view::npos ? id : id.substr(dot + 1);
}

}  // namespace

DesktopEntries DesktopEntries::load() {
    DesktopEntries out;
    GList* all = g_app_info_get_all();
    for (GList* item = all; item != nullptr; item = item->next) {
        auto* info = G_APP_INFO(item->data);
        if (!G_IS_DESKTOP_APP_INFO(info)) continue;
        auto* desktop = G_DESKTOP_APP_INFO(info);
        Entry entry;
        if (const char* name = g_app_info_get_name(info)) entry.name = trim_unicode(utf8_repaired(name));
        if (entry.name.empty()) continue;
        if (const char* wm_class = g_desktop_app_info_get_startup_wm_class(desktop)) entry.startup_wm_class = wm_class;
        if (const char* id = g_app_info_get_id(info)) {
            entry.id = id;
            if (entry.id.ends_with(".desktop")) entry.id.resize(entry.id.size() - 8);
        }
        if (const char* exe = g_app_info_get_executable(info)) entry.executable_name = file_name_of(exe);
        out.entries_.push_back(std::move(entry));
    }
    g_list_free_full(all, g_object_unref);
    return out;
}

std::optional<std::string> DesktopEntries::name_for(std::string_view wm_instance, std::string_view wm_class,
                                                    std::string_view executable_path) const {
    for (const Entry& entry : entries_) {
        if (!entry.startup_wm_class.empty() &&
            (entry.startup_wm_class == wm_class || entry.startup_wm_class == wm_instance)) {
            return entry.name;
        }
    }
    for (const Entry& entry : entries_) {
        for (std::string_view id : {std::string_view(entry.id), last_dotted_part(entry.id)}) {
            if (same_ignoring_case(id, wm_class) || same_ignoring_case(id, wm_instance)) return entry.name;
        }
    }
    const std::string executable = file_name_of(executable_path);
    if (!executable.empty()) {
        for (const Entry& entry : entries_) {
            if (entry.executable_name == executable) return entry.name;
        }
    }
    return std::nullopt;
}

}  // namespace brivon::platform
