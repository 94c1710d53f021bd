#include "shell/shell_events.hpp"

#include "shell/bridge.hpp"
#include "shell/ui_thread.hpp"
#include "shell/windows.hpp"

namespace brivon::shell {

void ShellEvents::emit(std::string_view event, const Json& payload, std::optional<std::string_view> to_label) {
    std::optional<std::string> label;
    if (to_label) label = std::string(*to_label);
    ui_.post([this, label = std::move(label), script = deliver_script(event, payload)] {
        Windows* windows = windows_.load();
        if (windows == nullptr) return;
        if (label) {
            windows->run_script(std::string_view(*label), script);
        } else {
            windows->run_script(std::nullopt, script);
        }
    });
}

}  // namespace brivon::shell
