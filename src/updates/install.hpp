#pragma once
// Puts a downloaded package in the place of the installed program, without
// ever leaving a program that cannot run there.
//
// The package is downloaded beside the installed program under a hidden
// name (".<name>.update-<random>"), locked while this process holds it, so
// that a later start can tell the leftover of an install that was cut short
// from one in progress. Before it replaces anything it must be an ELF
// program of this program's class and processor, and run: started with
// --version it must answer with its name and the version it was signed for.
// The installed program then keeps a second name (".<name>.previous") while
// the package takes its place in one rename; if the new program cannot be
// started the previous one goes back, and once a program has started it
// removes what an install left behind.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/unique_fd.hpp"

namespace brivon::updates {

// How long the new program may take to answer --version.
inline constexpr std::chrono::milliseconds kVersionAnswerTimeout{30'000};

// The program this process was started from, read once at start, before
// anything could replace it.
std::filesystem::path running_program();

// The name the replaced program keeps until the new one has started.
std::string previous_program_name(std::string_view program_name);

// A package on its way into the installed program's place. The errors are
// plain descriptions for the standard-error lines.
class StagedPackage {
public:
    // A fresh, locked, empty file beside the installed program.
    static std::expected<StagedPackage, std::string> create(const std::filesystem::path& program);

    StagedPackage(StagedPackage&&) noexcept;
    StagedPackage& operator=(StagedPackage&&) = delete;
    // Removes the file unless it took the program's place.
    ~StagedPackage();

    // Where the download is written.
    int fd() const { return file_.get(); }

    // Checks that the package is a program for this computer that starts
    // and answers "<package_name> <version>" to --version within timeout,
    // then puts it in the installed program's place, which keeps the
    // previous program under previous_program_name. The package keeps the
    // installed program's permission bits.
    std::expected<void, std::string> install(std::string_view package_name, std::string_view version,
                                             std::chrono::milliseconds timeout = kVersionAnswerTimeout);

private:
    StagedPackage() = default;

    std::filesystem::path program_;
    UniqueFd folder_;
    std::string name_;
    std::string temporary_;
    UniqueFd file_;
    unsigned mode_ = 0;
    bool installed_ = false;
};

// Puts the previous program back in the installed program's place, when an
// install left one; true when it did.
bool restore_previous_program(const std::filesystem::path& program);

// Removes what installs left beside the program: downloads that no running
// install holds, and the previous program once the new one runs.
void remove_update_leftovers(const std::filesystem::path& program);

}  // namespace brivon::updates
