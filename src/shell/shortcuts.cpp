#include "shell/shortcuts.hpp"

#include <keybinder.h>

#include <string>

namespace brivon::shell {

Shortcuts::Shortcuts(ShortcutHandler on_press) : on_press_(std::move(on_press)) { keybinder_init(); }

Shortcuts::~Shortcuts() {
    for (const auto& shortcut : registered_) {
        keybinder_unbind(std::string(shortcut.accelerator).c_str(), on_key);
    }
}

void Shortcuts::register_all(const std::vector<Shortcut>& shortcuts) {
    for (const auto& shortcut : shortcuts) {
        if (keybinder_bind(std::string(shortcut.accelerator).c_str(), on_key, this)) registered_.push_back(shortcut);
    }
}

void Shortcuts::on_key(const char* keystring, void* data) {
    auto* self = static_cast<Shortcuts*>(data);
    if (keystring == nullptr) return;
    const std::string_view pressed(keystring);
    for (const auto& shortcut : self->registered_) {
        if (pressed == shortcut.accelerator) {
            if (self->on_press_) self->on_press_(shortcut.name);
            return;
        }
    }
}

}  // namespace brivon::shell
