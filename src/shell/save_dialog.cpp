#include "shell/save_dialog.hpp"

#include <future>
#include <memory>

namespace brivon::shell {

namespace {

using Answer = std::optional<std::filesystem::path>;

struct Pending {
    std::promise<Answer> answer;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    Answer chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = std::filesystem::path(name);
            g_free(name);
        }
    }
    pending->answer.set_value(std::move(chosen));
    g_object_unref(dialog);
}

}  // namespace

std::optional<std::filesystem::path> ask_save_path(const UiThread& ui, std::function<GtkWindow*()> parent,
                                                   const std::string& title, const std::string& suggested_name) {
    if (ui.is_current()) return std::nullopt;
    auto pending = std::make_unique<Pending>();
    auto future = pending->answer.get_future();
    ui.post([pending = pending.release(), parent = std::move(parent), title, suggested_name] {
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), parent ? parent() : nullptr,
                                                                   GTK_FILE_CHOOSER_ACTION_SAVE, "_Export", "_Cancel");
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        const gchar* videos = g_get_user_special_dir(G_USER_DIRECTORY_VIDEOS);
        gtk_file_chooser_set_current_folder(chooser, videos != nullptr ? videos : g_get_home_dir());
        gtk_file_chooser_set_current_name(chooser, suggested_name.c_str());
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, "MP4 video");
        gtk_file_filter_add_pattern(filter, "*.mp4");
        gtk_file_filter_add_pattern(filter, "*.MP4");
        gtk_file_chooser_add_filter(chooser, filter);
        g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
    auto answer = ui.wait(future);
    return answer ? *answer : std::nullopt;
}

}  // namespace brivon::shell
