#pragma once
// What a view may show: only the app's own pages. A link to the web, to mail
// or to a telephone number, whether it would replace the page or open a new
// window, goes to the person's default application instead; every other
// navigation is refused. The page's bridge is thereby never handed to a page
// that is not the app's.

#include <webkit2/webkit2.h>

#include <string_view>

namespace brivon::shell {

bool is_app_address(std::string_view uri);

void install_navigation_rules(WebKitWebView* view);

}  // namespace brivon::shell
