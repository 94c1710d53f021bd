#include "platform/linux/process_list.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <memory>
#include <string_view>

#include "platform/linux/processes.hpp"

namespace brivon::platform {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::optional<std::uint32_t> parse_pid(std::string_view text) {
    std::uint32_t pid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (error != std::errc() || end != text.data() + text.size() || pid == 0) return std::nullopt;
    return pid;
}

// The whole of a small /proc file, or nothing when it cannot be read. The
// limit keeps a hostile command line from costing much.
std::optional<std::string> read_small_file(int dir_fd, const char* name, std::size_t limit) {
    Fd fd(openat(dir_fd, name, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    std::string out;
    std::array<char, 4096> buffer{};
    while (out.size() < limit) {
        const ssize_t got = read(fd.get(), buffer.data(), buffer.size());
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        out.append(buffer.data(), static_cast<std::size_t>(got));
    }
    if (out.size() > limit) out.resize(limit);
    return out;
}

std::vector<std::string> split_arguments(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        const std::size_t end = text.find('\0');
        out.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

}  // namespace

bool for_each_process(const std::function<bool(const ProcessEntry&)>& wants_arguments,
                      const std::function<void(const ProcessEntry&)>& visit) {
    std::unique_ptr<DIR, DirCloser> proc(opendir("/proc"));
    if (!proc) return false;
    while (const dirent* item = readdir(proc.get())) {
        const auto pid = parse_pid(item->d_name);
        if (!pid) continue;
        Fd dir(openat(dirfd(proc.get()), item->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() < 0) continue;
        auto comm = read_small_file(dir.get(), "comm", 64);
        if (!comm) continue;
        if (!comm->empty() && comm->back() == '\n') comm->pop_back();
        ProcessEntry entry;
        entry.pid = *pid;
        entry.name = std::move(*comm);
        entry.executable = executable_path(*pid);
        if (wants_arguments(entry)) {
            if (auto cmdline = read_small_file(dir.get(), "cmdline", 16384)) {
                entry.arguments = split_arguments(*cmdline);
            }
        }
        visit(entry);
    }
    return true;
}

std::optional<std::string> working_directory(std::uint32_t pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/cwd";
    std::array<char, 4096> buffer{};
    const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace brivon::platform
