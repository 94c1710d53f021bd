#pragma once
// Puts a verified package in the place of the installed program: written
// beside it under a temporary name, flushed to disk, then renamed over it in
// one step, so the program on disk is always either the old one or the
// new one, whole.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace brivon::updates {

// The program this process was started from, read once at start, before
// anything could replace it.
std::filesystem::path running_program();

// A plain description of what failed, for the standard-error line. The
// package must be an ELF executable; the new file keeps the old one's
// permission bits. Nothing is left behind on failure.
std::expected<void, std::string> replace_program(const std::filesystem::path& program,
                                                 std::span<const std::uint8_t> package);

}  // namespace brivon::updates
