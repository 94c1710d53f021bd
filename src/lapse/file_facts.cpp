#include "lapse/file_facts.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace brivon::lapse {

std::optional<FileFacts> file_facts(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileFacts{static_cast<std::uint64_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

void remove_file(const std::filesystem::path& path) { ::unlink(path.c_str()); }

}  // namespace brivon::lapse
