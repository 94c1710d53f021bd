#pragma once
// The desktop tests' switch: with BRIVON_TEST_AUTOMATION=1 in the
// environment, every web view is made one that WebKitWebDriver may drive
// (the driver attaches through WebKit's inspector server, which the tests
// start with WEBKIT_INSPECTOR_SERVER). Never set in a normal run.

#include <webkit2/webkit2.h>

#include <functional>

namespace brivon::shell {

bool automation_requested();

// Lets a driver start sessions in the context; a new session is handed the
// view that view_for_session returns.
void allow_automation(WebKitWebContext* context, std::function<WebKitWebView*()> view_for_session);

}  // namespace brivon::shell
