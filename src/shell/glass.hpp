#pragma once
// The translucent backdrop: on a composited screen a window gets an RGBA
// visual, so the page's transparent background lets the desktop show
// through. Applied before the window is first shown.

#include <gtk/gtk.h>

namespace brivon::shell {

// Whether translucency was applied.
bool apply_glass(GtkWidget* window);

}  // namespace brivon::shell
