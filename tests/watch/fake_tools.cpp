#include "fake_tools.hpp"

#include <stdexcept>
#include <thread>

#include "platform/linux/processes.hpp"

namespace brivon::testing {

std::unique_ptr<Child> run_named_sleep(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file(std::filesystem::canonical("/bin/sleep"), path,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    auto child = std::make_unique<Child>(std::vector<std::string>{path.string(), "600"});
    wait_for_exec(child->pid(), path);
    return child;
}

void wait_for_exec(pid_t pid, const std::filesystem::path& path) {
    for (int i = 0; i < 1000; ++i) {
        if (platform::executable_path(static_cast<std::uint32_t>(pid)) == path.string()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    throw std::runtime_error("the process did not start " + path.string());
}

}  // namespace brivon::testing
