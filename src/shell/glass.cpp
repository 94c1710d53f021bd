#include "shell/glass.hpp"

namespace brivon::shell {

bool apply_glass(GtkWidget* window) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (screen == nullptr || !gdk_screen_is_composited(screen)) return false;
    GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
    if (visual == nullptr || gtk_widget_get_realized(window)) return false;
    gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
    return true;
}

}  // namespace brivon::shell
