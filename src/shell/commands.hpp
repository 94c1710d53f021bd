#pragma once
// The commands the desktop shell owns: the tray's label and menu, the
// panel's show and hide, the glass query, the chooser and its session, the
// privacy settings and the restart. brivonctl has no windows, so there they
// stay unknown.

namespace brivon::commands {
class Dispatcher;
}

namespace brivon::shell {

class DesktopShell;

void route_commands(commands::Dispatcher& dispatcher, DesktopShell& shell);

}  // namespace brivon::shell
