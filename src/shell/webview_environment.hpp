#pragma once
// How our web views are drawn is told to WebKit through the environment.
// Those settings are ours: programs we start (the default browser, the
// settings, the program itself after a restart) get the environment the
// person started us with.

#include <gio/gio.h>

#include <string>
#include <vector>

namespace brivon::shell {

// Sets the drawing settings that the person has not set already. Call once,
// before GTK and WebKit start.
void set_webview_environment();

// The current environment without what set_webview_environment added, as
// "NAME=value" texts.
std::vector<std::string> child_environment();

// The same for programs started through GIO.
void keep_webview_environment_out(GAppLaunchContext* context);

}  // namespace brivon::shell
