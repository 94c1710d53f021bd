#pragma once

#include <filesystem>
#include <string>

namespace brivon::testing {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const std::string& content);

// Bytes that begin like an MP4 file (a 16-byte "ftyp" box), followed by
// body: enough for the take listing to count a file as a clip.
inline std::string mp4_like(const std::string& body) {
    return std::string(
               "\0\0\0\x10"
               "ftypisom\0\0\0\0",
               16) +
           body;
}
std::string read_file(const std::filesystem::path& path);

}  // namespace brivon::testing
