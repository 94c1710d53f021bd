#include "updates/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "core/unique_fd.hpp"

namespace brivon::updates {

namespace {

constexpr std::uint8_t kElfMagic[] = {0x7f, 'E', 'L', 'F'};

std::string system_error(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

std::string temporary_name(const std::string& program_name) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::random_device random;
    std::string name = "." + program_name + ".update-";
    for (int i = 0; i < 12; ++i) name += kDigits[random() % 16];
    return name;
}

}  // namespace

std::filesystem::path running_program() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

std::expected<void, std::string> replace_program(const std::filesystem::path& program,
                                                 std::span<const std::uint8_t> package) {
    if (package.size() < sizeof(kElfMagic) || std::memcmp(package.data(), kElfMagic, sizeof(kElfMagic)) != 0) {
        return std::unexpected("the package is not a Linux program");
    }
    if (program.empty() || !program.is_absolute() || !program.has_filename()) {
        return std::unexpected("the installed program could not be found");
    }
    const std::string name = program.filename().string();
    UniqueFd folder(::open(program.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return std::unexpected(system_error("the program's folder could not be opened"));
    struct stat installed {};
    if (::fstatat(folder.get(), name.c_str(), &installed, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::unexpected(system_error("the installed program could not be read"));
    }
    if (!S_ISREG(installed.st_mode)) return std::unexpected("the installed program is not a regular file");
    const mode_t mode = installed.st_mode & 07777;

    std::string temporary;
    UniqueFd file;
    for (int attempt = 0; attempt < 8 && !file; ++attempt) {
        temporary = temporary_name(name);
        file = UniqueFd(::openat(folder.get(), temporary.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file && errno != EEXIST) break;
    }
    if (!file) return std::unexpected(system_error("the new program could not be created beside the old one"));
    const auto discard = [&](std::string why) {
        if (file) (void)file.close();
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        return std::unexpected(std::move(why));
    };
    const std::string_view bytes(reinterpret_cast<const char*>(package.data()), package.size());
    if (!write_all(file.get(), bytes)) return discard(system_error("the new program could not be written"));
    if (::fchmod(file.get(), mode) != 0) return discard(system_error("the new program's permissions could not be set"));
    if (::fsync(file.get()) != 0) return discard(system_error("the new program could not be flushed to disk"));
    if (!file.close()) return discard(system_error("the new program could not be closed"));
    if (::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) {
        return discard(system_error("the new program could not take the old one's place"));
    }
    // The rename itself lasts once the folder is flushed too.
    if (::fsync(folder.get()) != 0) return std::unexpected(system_error("the program's folder could not be flushed"));
    return {};
}

}  // namespace brivon::updates
