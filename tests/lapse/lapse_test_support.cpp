#include "lapse_test_support.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "media_files.hpp"

namespace brivon::lapse::testing {

LapseHome::LapseHome() { home_.set_user_dirs(home_.home() / "Videos", std::nullopt); }

std::filesystem::path make_clip(const std::filesystem::path& path, int frames) {
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(
        media::testing::encoder_clip(path, frames, [](int i) { return media::testing::test_picture(64, 48, i); }));
    return path;
}

timespec mtime_of(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mtim;
}

void set_mtime(const std::filesystem::path& path, timespec when) {
    const timespec times[2] = {{0, UTIME_OMIT}, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void touch_later(const std::filesystem::path& path, int seconds) {
    timespec when = mtime_of(path);
    when.tv_sec += seconds;
    set_mtime(path, when);
}

std::size_t lapse_events(brivon::testing::RecordedEvents& events) { return events.progress_count("lapse"); }

std::size_t builds_begun(brivon::testing::RecordedEvents& events) {
    std::size_t count = 0;
    for (const auto& e : events.events()) {
        if (e.payload["phase"] == "lapse" && e.payload["done"] == 0 && e.payload["total"] != 0) ++count;
    }
    return count;
}

}  // namespace brivon::lapse::testing
