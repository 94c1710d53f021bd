#pragma once
// The list of windows a person can choose to record.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace brivon::capture {

inline constexpr Failure kScreenAccessText{"screen-access", "Allow screen recording for Brivon, then try again."};
// No window qualifies: the command line prints this sentence, the page
// shows its empty list.
inline constexpr Failure kWindowsNotListedText{"no-windows", "The windows could not be listed."};

// A thumbnail is at most this many pixels on its longer side. The page shows
// thumbnails in tiles about 200 pixels wide and, for an artwork's window, in
// its picture at most 420 pixels high (about 750 wide), where the live
// preview, at most 640 pixels too, takes over while recording.
inline constexpr int kThumbnailMaxSide = 640;

struct WindowRecord {
    std::uint32_t id = 0;
    std::string app;
    std::string title;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::optional<std::string> thumbnail;
};

// Whether window capture can work here: the display opens and offers the
// extensions it needs.
bool capture_supported();

// Why window capture cannot work here, in a sentence for the person, or
// nothing when it can.
std::optional<std::string> capture_problem();

// Thumbnails kept from one listing to the next, each until its window draws
// again or changes size. The listed windows stay redirected off screen while
// they are listed, so their drawing is seen even where other windows cover
// them, and a thumbnail never waits again for its window to repaint.
// Listings that share one are taken one at a time.
class ThumbnailCache {
public:
    ThumbnailCache();
    ~ThumbnailCache();
    ThumbnailCache(const ThumbnailCache&) = delete;
    ThumbnailCache& operator=(const ThumbnailCache&) = delete;

    // How many thumbnails the listings with this cache have read from their
    // windows; the others were kept.
    std::size_t thumbnails_read() const;

    struct State;

private:
    friend Result<std::vector<WindowRecord>> enumerate_windows(ThumbnailCache* cache);
    std::unique_ptr<State> state_;
};

// Every recordable window, front to back; empty when there is none. Fails
// only when capture is not supported. Each thumbnail is the window's own
// content, read off screen and scaled to kThumbnailMaxSide: a window that
// has not painted there yet (one just taken off screen that is slow to
// repaint) has none this time. Windows are taken off screen a few at a time;
// without a cache each returns to the screen once read. With a cache,
// unchanged windows keep the thumbnails they had.
Result<std::vector<WindowRecord>> enumerate_windows(ThumbnailCache* cache = nullptr);

// The application name a window lists under (its desktop entry's name, else
// its program's file name), without its title; nothing when the window is
// gone or its program cannot be found.
std::optional<std::string> window_application(std::uint32_t window_id);

// The records as the compact JSON array the page and the command line get.
Json window_list_json(const std::vector<WindowRecord>& records);

// The list_windows command: the array, or a sentence when no window passes.
// Its thumbnails are kept for the life of the process.
Result<Json> list_windows();

}  // namespace brivon::capture
