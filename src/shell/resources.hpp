#pragma once
// The resources compiled into the program: the web user interface, the
// bridge script and the tray image.

namespace brivon::shell {

// Makes them reachable through g_resources_lookup_data; once, at start.
void register_resources();

}  // namespace brivon::shell
