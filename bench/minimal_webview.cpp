// The floor the desktop program's start-up and memory are measured against:
// the least a WebKitGTK program needs to show the same built page with the
// same engine set-up (drawing without the GPU, the same cache model, the
// page served from memory through a custom scheme as the program serves
// it), and nothing else: no backend, no tray, no bridge.
//
//   bench_minimal_webview DIST_DIR [--hidden]
//
// Loads brivon://app/index.html from DIST_DIR (the built page) in a window
// of the panel's size, shown unless --hidden, and prints one line once the
// page's load event has ended:
//
//   loaded <performance.timing.loadEventEnd, milliseconds since the epoch>
//
// then keeps running until it is ended.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string dist_dir;

const char* content_type(const std::string& path) {
    struct Type {
        const char* suffix;
        const char* type;
    };
    static constexpr Type kTypes[] = {
        {".html", "text/html"},   {".js", "text/javascript"}, {".css", "text/css"},          {".svg", "image/svg+xml"},
        {".woff2", "font/woff2"}, {".png", "image/png"},      {".json", "application/json"},
    };
    for (const auto& entry : kTypes) {
        const std::size_t length = std::strlen(entry.suffix);
        if (path.size() >= length && path.compare(path.size() - length, length, entry.suffix) == 0) return entry.type;
    }
    return "application/octet-stream";
}

void on_app_request(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    if (path.find("..") != std::string::npos) path = "/missing";
    gchar* contents = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    if (!g_file_get_contents((dist_dir + path).c_str(), &contents, &size, &error)) {
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(size), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), content_type(path));
    g_object_unref(stream);
}

void on_load_end_read(GObject* view, GAsyncResult* result, gpointer);

gboolean read_load_end(gpointer view) {
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), "performance.timing.loadEventEnd", -1, nullptr, nullptr,
                                        nullptr, on_load_end_read, nullptr);
    return G_SOURCE_REMOVE;
}

void on_load_end_read(GObject* view, GAsyncResult* result, gpointer) {
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    const double end = value != nullptr ? jsc_value_to_double(value) : 0;
    if (value != nullptr) g_object_unref(value);
    if (end > 0) {
        std::printf("loaded %.0f\n", end);
        std::fflush(stdout);
        return;
    }
    g_timeout_add(20, read_load_end, view);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED) read_load_end(view);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIST_DIR [--hidden]\n", argv[0]);
        return 2;
    }
    dist_dir = argv[1];
    const bool hidden = argc > 2 && std::strcmp(argv[2], "--hidden") == 0;
    // As the program does: pages drawn by the CPU, no GL driver loaded.
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    gtk_init(&argc, &argv);

    const std::string data_dir = std::string(g_get_user_data_dir()) + "/brivon-minimal-webview";
    const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/brivon-minimal-webview";
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    G_GNUC_END_IGNORE_DEPRECATIONS
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context, "brivon", on_app_request, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "brivon");

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    const GdkRGBA transparent{0, 0, 0, 0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &transparent);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1040, 680);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show(view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "brivon://app/index.html");
    if (!hidden) gtk_widget_show(window);
    gtk_main();
    return 0;
}
