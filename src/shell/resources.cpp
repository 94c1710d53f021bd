#include "shell/resources.hpp"

#include <mutex>

extern "C" {
void brivon_ui_resources_register_resource(void);
void brivon_shell_resources_register_resource(void);
}

namespace brivon::shell {

void register_resources() {
    static std::once_flag once;
    std::call_once(once, [] {
        brivon_ui_resources_register_resource();
        brivon_shell_resources_register_resource();
    });
}

}  // namespace brivon::shell
