#include "updates/install.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

extern char** environ;

namespace brivon::updates {

namespace {

constexpr std::uint8_t kElfMagic[] = {0x7f, 'E', 'L', 'F'};
constexpr std::string_view kUpdateMark = ".update-";
constexpr std::size_t kMaxVersionAnswerBytes = 256;

std::string system_error(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

std::string temporary_name(const std::string& program_name) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::random_device random;
    std::string name = "." + program_name + std::string(kUpdateMark);
    for (int i = 0; i < 12; ++i) name += kDigits[random() % 16];
    return name;
}

// What an ELF header says about the computer a program is for.
struct ElfIdentity {
    std::uint8_t word_size = 0;   // EI_CLASS: 32 or 64 bits
    std::uint8_t byte_order = 0;  // EI_DATA
    std::uint16_t machine = 0;    // e_machine

    friend bool operator==(const ElfIdentity&, const ElfIdentity&) = default;
};

// The identity of an ELF executable or shared object (a position-independent
// program), or nothing.
std::optional<ElfIdentity> elf_identity(int fd) {
    std::uint8_t header[20];
    std::size_t done = 0;
    while (done < sizeof header) {
        const ssize_t got = ::pread(fd, header + done, sizeof header - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    if (std::memcmp(header, kElfMagic, sizeof kElfMagic) != 0 || header[6] != 1) return std::nullopt;
    const std::uint8_t word_size = header[4];
    const std::uint8_t byte_order = header[5];
    if ((word_size != 1 && word_size != 2) || (byte_order != 1 && byte_order != 2)) return std::nullopt;
    auto half = [&](std::size_t at) {
        return byte_order == 1 ? static_cast<std::uint16_t>(header[at] | (header[at + 1] << 8))
                               : static_cast<std::uint16_t>((header[at] << 8) | header[at + 1]);
    };
    const std::uint16_t type = half(16);
    if (type != 2 && type != 3) return std::nullopt;  // ET_EXEC, ET_DYN
    return ElfIdentity{word_size, byte_order, half(18)};
}

std::optional<ElfIdentity> own_identity() {
    const UniqueFd self(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
    if (!self) return std::nullopt;
    return elf_identity(self.get());
}

// Runs program --version and gives the first line it writes, or why not.
std::expected<std::string, std::string> version_answer(const std::string& program, std::chrono::milliseconds timeout) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(system_error("the new program could not be started"));
    UniqueFd read_end(pipe_fds[0]);
    UniqueFd write_end(pipe_fds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string argument0 = program;
    std::string argument1 = "--version";
    char* argv[] = {argument0.data(), argument1.data(), nullptr};
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    (void)write_end.close();
    if (spawned != 0) {
        errno = spawned;
        return std::unexpected(system_error("the new program could not be started"));
    }

    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto time_left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    };
    // Its answer, up to the end of its output or the time limit.
    while (time_left().count() > 0) {
        pollfd wait{read_end.get(), POLLIN, 0};
        if (::poll(&wait, 1, static_cast<int>(time_left().count())) <= 0) continue;
        char buffer[128];
        const ssize_t got = ::read(read_end.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (answer.size() < kMaxVersionAnswerBytes) answer.append(buffer, static_cast<std::size_t>(got));
    }
    // Then its end, within the same time.
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && time_left().count() > 0) ::usleep(10'000);
    if (ended != child) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return std::unexpected("the new program did not answer --version in time");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unexpected("the new program failed to start");
    return answer.substr(0, answer.find('\n'));
}

}  // namespace

std::filesystem::path running_program() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

std::string previous_program_name(std::string_view program_name) {
    return "." + std::string(program_name) + ".previous";
}

std::expected<StagedPackage, std::string> StagedPackage::create(const std::filesystem::path& program) {
    if (program.empty() || !program.is_absolute() || !program.has_filename()) {
        return std::unexpected("the installed program could not be found");
    }
    StagedPackage staged;
    staged.program_ = program;
    staged.name_ = program.filename().string();
    staged.folder_ = UniqueFd(::open(program.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!staged.folder_) return std::unexpected(system_error("the program's folder could not be opened"));
    struct stat installed {};
    if (::fstatat(staged.folder_.get(), staged.name_.c_str(), &installed, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::unexpected(system_error("the installed program could not be read"));
    }
    if (!S_ISREG(installed.st_mode)) return std::unexpected("the installed program is not a regular file");
    staged.mode_ = installed.st_mode & 07777;
    for (int attempt = 0; attempt < 8 && !staged.file_; ++attempt) {
        staged.temporary_ = temporary_name(staged.name_);
        staged.file_ = UniqueFd(::openat(staged.folder_.get(), staged.temporary_.c_str(),
                                         O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!staged.file_ && errno != EEXIST) break;
    }
    if (!staged.file_) return std::unexpected(system_error("the new program could not be created beside the old one"));
    if (::flock(staged.file_.get(), LOCK_EX | LOCK_NB) != 0) {
        ::unlinkat(staged.folder_.get(), staged.temporary_.c_str(), 0);
        return std::unexpected(system_error("the new program could not be locked"));
    }
    return staged;
}

StagedPackage::StagedPackage(StagedPackage&& other) noexcept
    : program_(std::move(other.program_)),
      folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      temporary_(std::move(other.temporary_)),
      file_(std::move(other.file_)),
      mode_(other.mode_),
      installed_(other.installed_) {
    other.temporary_.clear();
}

StagedPackage::~StagedPackage() {
    if (!installed_ && folder_ && !temporary_.empty()) ::unlinkat(folder_.get(), temporary_.c_str(), 0);
}

std::expected<void, std::string> StagedPackage::install(std::string_view package_name, std::string_view version,
                                                        std::chrono::milliseconds timeout) {
    const auto identity = elf_identity(file_.get());
    if (!identity) return std::unexpected("the package is not a Linux program");
    if (identity != own_identity()) return std::unexpected("the package is a program for another kind of computer");
    if (::fchmod(file_.get(), mode_) != 0)
        return std::unexpected(system_error("the new program's permissions could not be set"));
    if (::fsync(file_.get()) != 0) return std::unexpected(system_error("the new program could not be flushed to disk"));
    // A program open for writing cannot be run: it is held open for
    // reading from here on, under the same lock.
    UniqueFd reading(::openat(folder_.get(), temporary_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!reading) return std::unexpected(system_error("the new program could not be opened"));
    if (!file_.close()) return std::unexpected(system_error("the new program could not be closed"));
    (void)::flock(reading.get(), LOCK_EX | LOCK_NB);
    file_ = std::move(reading);

    const std::string staged_path = (program_.parent_path() / temporary_).string();
    const auto answer = version_answer(staged_path, timeout);
    if (!answer) return std::unexpected(answer.error());
    const std::string expected = std::string(package_name) + " " + std::string(version);
    if (*answer != expected) {
        return std::unexpected("the new program answered --version with \"" + answer->substr(0, 80) + "\", not \"" +
                               expected + "\"");
    }

    // The installed program keeps a second name until the new one has
    // started: an exec that fails puts it back.
    const std::string previous = previous_program_name(name_);
    ::unlinkat(folder_.get(), previous.c_str(), 0);
    if (::linkat(folder_.get(), name_.c_str(), folder_.get(), previous.c_str(), 0) != 0) {
        return std::unexpected(system_error("the installed program could not be kept"));
    }
    if (::renameat(folder_.get(), temporary_.c_str(), folder_.get(), name_.c_str()) != 0) {
        const std::string why = system_error("the new program could not take the old one's place");
        ::unlinkat(folder_.get(), previous.c_str(), 0);
        return std::unexpected(why);
    }
    installed_ = true;
    // The rename itself lasts once the folder is flushed too.
    if (::fsync(folder_.get()) != 0) return std::unexpected(system_error("the program's folder could not be flushed"));
    return {};
}

bool restore_previous_program(const std::filesystem::path& program) {
    const UniqueFd folder(::open(program.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return false;
    const std::string name = program.filename().string();
    if (::renameat(folder.get(), previous_program_name(name).c_str(), folder.get(), name.c_str()) != 0) return false;
    ::fsync(folder.get());
    return true;
}

void remove_update_leftovers(const std::filesystem::path& program) {
    if (program.empty() || !program.has_filename()) return;
    const UniqueFd folder(::open(program.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return;
    const std::string name = program.filename().string();
    const std::string download_prefix = "." + name + std::string(kUpdateMark);
    // This program has started, so the one it replaced is no longer needed.
    ::unlinkat(folder.get(), previous_program_name(name).c_str(), 0);

    const int listing = ::dup(folder.get());
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return;
    }
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view entry_name = entry->d_name;
        if (entry_name.starts_with(download_prefix)) leftovers.emplace_back(entry_name);
    }
    ::closedir(dir);
    for (const auto& leftover : leftovers) {
        // A download some running install still holds is left to it.
        const UniqueFd fd(::openat(folder.get(), leftover.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        ::unlinkat(folder.get(), leftover.c_str(), 0);
    }
}

}  // namespace brivon::updates
