#include "synthetic_content.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace brivon::synthetic {

namespace {

struct Rgb {
    float r, g, b;
};

std::uint32_t hash(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

class Surface {
public:
    Surface(int width, int height)
        : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height * 4, 255) {}

    int width() const { return width_; }
    int height() const { return height_; }

    void blend(int x, int y, Rgb c, float alpha) {
        if (x < 0 || y < 0 || x >= width_ || y >= height_ || alpha <= 0) return;
        alpha = std::min(alpha, 1.0f);
        std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 4];
        p[0] = static_cast<std::uint8_t>(p[0] + (c.b - p[0]) * alpha + 0.5f);
        p[1] = static_cast<std::uint8_t>(p[1] + (c.g - p[1]) * alpha + 0.5f);
        p[2] = static_cast<std::uint8_t>(p[2] + (c.r - p[2]) * alpha + 0.5f);
    }

    void set(int x, int y, Rgb c) { blend(x, y, c, 1); }

    void fill(int x0, int y0, int x1, int y1, Rgb c) {
        for (int y = std::max(y0, 0); y < std::min(y1, height_); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, width_); ++x) set(x, y, c);
    }

    void hline(int x0, int x1, int y, Rgb c) { fill(x0, y, x1, y + 1, c); }
    void vline(int x, int y0, int y1, Rgb c) { fill(x, y0, x + 1, y1, c); }

    // A 1-pixel line with anti-aliased edges (Wu's method).
    void line(float x0, float y0, float x1, float y1, Rgb c, float alpha = 1) {
        const bool steep = std::fabs(y1 - y0) > std::fabs(x1 - x0);
        if (steep) {
            std::swap(x0, y0);
            std::swap(x1, y1);
        }
        if (x0 > x1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        const float gradient = x1 == x0 ? 0 : (y1 - y0) / (x1 - x0);
        float y = y0;
        for (int x = static_cast<int>(std::lround(x0)); x <= static_cast<int>(std::lround(x1)); ++x, y += gradient) {
            const int yi = static_cast<int>(std::floor(y));
            const float f = y - yi;
            if (steep) {
                blend(yi, x, c, (1 - f) * alpha);
                blend(yi + 1, x, c, f * alpha);
            } else {
                blend(x, yi, c, (1 - f) * alpha);
                blend(x, yi + 1, c, f * alpha);
            }
        }
    }

    BgraImage image() const { return {width_, height_, pixels_}; }

private:
    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
};

Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// ---- painting -------------------------------------------------------------

void paint_background(Surface& s) {
    const Rgb sky{70, 110, 170}, dusk{230, 160, 120}, ground{60, 70, 50};
    for (int y = 0; y < s.height(); ++y) {
        for (int x = 0; x < s.width(); ++x) {
            const float t1 = 0.5f + 0.5f * std::sin(x * 0.0021f + y * 0.0013f);
            const float t2 = static_cast<float>(y) / s.height();
            Rgb c = mix(mix(sky, dusk, t1), ground, t2 * 0.7f);
            // Canvas grain.
            const float grain = static_cast<float>(hash(static_cast<std::uint32_t>(y * 7919 + x)) % 9) - 4.0f;
            c = {c.r + grain, c.g + grain, c.b + grain};
            s.set(x, y, c);
        }
    }
}

// One brush stroke; broad strokes lay in colour fields, narrow ones draw.
void paint_stroke(Surface& s, std::uint32_t seed, bool broad) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0, 1);
    const float scale = s.width() / 1920.0f;
    float x = unit(random) * s.width();
    float y = unit(random) * s.height();
    float angle = unit(random) * 6.2832f;
    const float turn = (unit(random) - 0.5f) * 0.02f;
    const float length = (60 + unit(random) * 440) * scale;
    const float radius = (broad ? 30 + unit(random) * 60 : 2 + unit(random) * unit(random) * 26) * scale;
    static const Rgb palette[] = {{200, 60, 40}, {240, 200, 80}, {40, 90, 160},  {30, 30, 40},    {250, 245, 230},
                                  {90, 140, 60}, {150, 80, 140}, {210, 120, 60}, {100, 180, 200}, {120, 90, 70}};
    const Rgb start = palette[random() % 10];
    const Rgb end = mix(start, palette[random() % 10], 0.35f);
    const float opacity = broad ? 0.08f + unit(random) * 0.1f : 0.25f + unit(random) * 0.2f;
    const float bristle_phase = unit(random) * 10;
    const float step = std::max(1.0f, radius / 3);
    for (float travelled = 0; travelled < length; travelled += step) {
        const Rgb c = mix(start, end, travelled / length);
        const float nx = -std::sin(angle), ny = std::cos(angle);
        const int r = static_cast<int>(std::ceil(radius)) + 1;
        for (int dy = -r; dy <= r; ++dy) {
            for (int dx = -r; dx <= r; ++dx) {
                const float d = std::sqrt(static_cast<float>(dx * dx + dy * dy));
                const float edge = std::clamp(radius - d + 0.5f, 0.0f, 1.0f);
                if (edge <= 0) continue;
                // Bristles: stripes along the stroke.
                const float across = dx * nx + dy * ny;
                const float bristles = 0.75f + 0.25f * std::sin(across * 1.7f / scale + bristle_phase);
                s.blend(static_cast<int>(x) + dx, static_cast<int>(y) + dy, c, edge * opacity * bristles);
            }
        }
        x += std::cos(angle) * step;
        y += std::sin(angle) * step;
        angle += turn * step;
    }
}

// ---- interface ------------------------------------------------------------

constexpr int kCellWidth = 7;
constexpr int kCellHeight = 16;

// A glyph-like mark: two to four 1-pixel strokes from a 5 x 9 grid, as small
// interface text looks to an encoder. size scales the grid (1: a 7 x 16
// cell); strokes stay one pixel wide.
void draw_glyph(Surface& s, int x, int y, std::uint32_t code, Rgb c, float size = 1) {
    const std::uint32_t h = hash(code * 2654435761U + 17);
    if ((h & 15) == 0) return;  // space
    const bool tall = (h >> 4) & 1;
    const auto X = [&](float u) { return x + u * size; };
    const auto Y = [&](float v) { return y + v * size; };
    const float top = tall ? 3 : 6, bottom = 12;
    int strokes = 0;
    for (int i = 0; i < 8 && strokes < 4; ++i) {
        if (!((h >> (5 + i)) & 1)) continue;
        ++strokes;
        switch (i) {
            case 0:
                s.line(X(1), Y(top), X(1), Y(bottom), c);
                break;
            case 1:
                s.line(X(5), Y(6), X(5), Y(bottom), c);
                break;
            case 2:
                s.line(X(1), Y(6), X(5), Y(6), c);
                break;
            case 3:
                s.line(X(1), Y(bottom), X(5), Y(bottom), c);
                break;
            case 4:
                s.line(X(1), Y(9), X(5), Y(9), c, 0.8f);
                break;
            case 5:
                s.line(X(1), Y(bottom), X(5), Y(6), c, 0.9f);
                break;
            case 6:
                s.line(X(3), Y(top), X(3), Y(bottom), c);
                break;
            case 7:
                s.line(X(1), Y(6), X(5), Y(bottom), c, 0.9f);
                break;
        }
    }
    if (strokes == 0) s.line(X(3), Y(6), X(3), Y(bottom), c);
}

void draw_text(Surface& s, int x, int y, std::uint32_t seed, int chars, Rgb c) {
    for (int i = 0; i < chars; ++i) draw_glyph(s, x + i * kCellWidth, y, seed * 131 + i, c);
}

void draw_interface(Surface& s, int frame) {
    const int w = s.width(), h = s.height();
    const Rgb window{236, 236, 236}, bar{246, 246, 246}, dark{45, 45, 48}, panel{37, 37, 38}, line{60, 60, 60},
        text_dark{30, 30, 30}, text_light{212, 212, 212}, paper{255, 255, 255}, accent{0, 120, 215};
    s.fill(0, 0, w, h, window);
    // Menu bar with items.
    s.fill(0, 0, w, 28, bar);
    s.hline(0, w, 28, {200, 200, 200});
    for (int i = 0; i < 8; ++i) draw_text(s, 10 + i * 70, 6, 1000 + i, 6, text_dark);
    // Tool bar with icons.
    s.fill(0, 29, 48, h - 22, dark);
    for (int i = 0; i < 16; ++i) {
        const int iy = 40 + i * 36;
        const Rgb icon{static_cast<float>(80 + (i * 37) % 160), static_cast<float>(90 + (i * 53) % 150), 200};
        for (int yy = 0; yy < 22; ++yy)
            for (int xx = 0; xx < 22; ++xx)
                if ((xx - 11) * (xx - 11) + (yy - 11) * (yy - 11) < 90 - (i % 3) * 20) s.set(13 + xx, iy + yy, icon);
        if (i == 3) s.line(10, iy - 3, 38, iy - 3, accent);
    }
    // Layers panel: rows with thumbnails, names and separators.
    const int panel_x = w - 300;
    s.fill(panel_x, 29, w, h - 22, panel);
    s.vline(panel_x, 29, h - 22, line);
    const int selected = (frame / 5) % 20;
    for (int row = 0; row < 28; ++row) {
        const int ry = 40 + row * 32;
        if (ry + 32 > h - 22) break;
        if (row == selected) s.fill(panel_x + 1, ry, w, ry + 31, {9, 71, 113});
        for (int yy = 0; yy < 24; ++yy)
            for (int xx = 0; xx < 24; ++xx)
                s.set(panel_x + 10 + xx, ry + 4 + yy,
                      {static_cast<float>(row * 9 % 255), static_cast<float>(xx * 10), static_cast<float>(yy * 10)});
        draw_text(s, panel_x + 44, ry + 8, 2000 + row, 14 + row % 9, text_light);
        s.hline(panel_x + 1, w, ry + 31, line);
    }
    // Document: rulers, line numbers and text that is being typed and scrolls.
    const int doc_x = 60, doc_y = 52, doc_w = panel_x - 72, doc_h = h - 22 - 64;
    s.fill(doc_x, doc_y, doc_x + doc_w, doc_y + doc_h, paper);
    s.fill(doc_x, doc_y - 18, doc_x + doc_w, doc_y, bar);
    for (int t = 0; t < doc_w; t += 10)
        s.vline(doc_x + t, doc_y - (t % 100 == 0 ? 16 : t % 50 == 0 ? 10 : 5), doc_y, text_dark);
    const int scroll = frame / 15;
    const int lines = doc_h / kCellHeight;
    static const Rgb syntax[] = {{30, 30, 30}, {0, 0, 200}, {160, 30, 30}, {0, 120, 60}, {120, 60, 160}};
    for (int l = 0; l < lines; ++l) {
        const int number = l + scroll;
        const int ly = doc_y + 4 + l * kCellHeight;
        draw_text(s, doc_x + 6, ly, 5000 + number, 4, {140, 140, 140});
        const std::uint32_t seed = hash(static_cast<std::uint32_t>(number));
        int chars = 20 + static_cast<int>(seed % 120);
        if (l == lines / 2) chars = std::min(40 + frame * 2, 200);  // the line being typed
        int x = doc_x + 44 + static_cast<int>(seed % 5) * 4 * kCellWidth;
        int written = 0;
        while (written < chars && x < doc_x + doc_w - kCellWidth * 8) {
            const int word = 2 + static_cast<int>(hash(seed + written) % 8);
            draw_text(s, x, ly, seed + written, word, syntax[hash(seed ^ written) % 5]);
            x += (word + 1) * kCellWidth;
            written += word + 1;
        }
        if (l == lines / 2 && frame % 2 == 0) s.vline(x, ly, ly + kCellHeight, text_dark);  // caret
    }
    s.vline(doc_x + 40, doc_y, doc_y + doc_h, {220, 220, 220});
    // Status bar.
    s.fill(0, h - 22, w, h, accent);
    draw_text(s, 8, h - 19, 9000 + frame / 30, 40, paper);
    // Pointer.
    const float px = doc_x + 200 + 300 * std::sin(frame * 0.1f), py = doc_y + 200 + 150 * std::cos(frame * 0.07f);
    for (int i = 0; i < 16; ++i)
        s.hline(static_cast<int>(px), static_cast<int>(px) + i / 2 + 1, static_cast<int>(py) + i, text_dark);
}

// ---- text -----------------------------------------------------------------

// A word processor: a grey desk with a white page of dark body text, a
// heading now and then, typed a few characters a frame at the end of the
// text; once the page is full it scrolls up a line at a time.
constexpr float kTextSize = 1.3f;
constexpr int kTextCellWidth = 9;    // 7 x kTextSize
constexpr int kTextLineHeight = 24;  // 16 x kTextSize and leading
constexpr int kTypedAtStart = 3600;  // characters on the page at frame 0
constexpr int kTypedPerFrame = 4;

void draw_document(Surface& s, int frame) {
    const int w = s.width(), h = s.height();
    const Rgb desk{200, 202, 206}, paper{255, 255, 255}, ink{25, 25, 30}, heading{30, 60, 120}, bar{243, 243, 243},
        rule{215, 215, 215};
    s.fill(0, 0, w, h, desk);
    s.fill(0, 0, w, 56, bar);
    s.hline(0, w, 56, rule);
    for (int i = 0; i < 12; ++i) draw_text(s, 16 + i * 90, 8, 7000 + i, 8, ink);
    for (int i = 0; i < 24; ++i)
        s.fill(16 + i * 34, 32, 40 + i * 34, 50, {static_cast<float>(90 + i * 7 % 120), 110, 150});
    const int page_w = std::min(w - 40, 1100), page_x = (w - page_w) / 2, page_y = 72;
    s.fill(page_x + 4, page_y + 4, page_x + page_w + 4, h, {170, 172, 176});  // shadow
    s.fill(page_x, page_y, page_x + page_w, h, paper);
    const int margin = 90;
    const int columns = (page_w - 2 * margin) / kTextCellWidth;
    const int rows = (h - page_y - 60) / kTextLineHeight;
    if (columns < 8 || rows < 2) return;
    const int typed = kTypedAtStart + frame * kTypedPerFrame;
    const int current = typed / columns;
    const int first = std::max(0, current - rows + 1);
    for (int row = 0; row < rows && first + row <= current; ++row) {
        const int line = first + row;
        const int y = page_y + 40 + row * kTextLineHeight;
        const int length = line == current ? typed % columns : columns;
        const bool is_heading = hash(static_cast<std::uint32_t>(line)) % 11 == 0;
        int column = 0;
        while (column < length) {
            const std::uint32_t word_seed = hash(static_cast<std::uint32_t>(line * 977 + column));
            const int word = std::min(2 + static_cast<int>(word_seed % 9), length - column);
            for (int i = 0; i < word; ++i) {
                draw_glyph(s, page_x + margin + (column + i) * kTextCellWidth, y, word_seed + i,
                           is_heading ? heading : ink, kTextSize);
            }
            column += word + 1;
        }
        if (line == current && frame % 2 == 0) {
            const int caret = page_x + margin + length * kTextCellWidth + 1;
            s.vline(caret, y, y + kTextLineHeight - 4, ink);
        }
    }
    s.fill(0, h - 24, w, h, bar);
    s.hline(0, w, h - 24, rule);
    draw_text(s, 10, h - 20, 8000 + typed / 500, 30, ink);
}

}  // namespace

struct SyntheticWindow::Canvas {
    Surface surface;
};

SyntheticWindow::SyntheticWindow(Kind kind, int window_width, int window_height)
    : kind_(kind), canvas_(std::make_unique<Canvas>(Canvas{Surface(window_width, window_height)})) {
    if (kind_ == Kind::kPainting) {
        paint_background(canvas_->surface);
        for (std::uint32_t i = 0; i < 60; ++i) paint_stroke(canvas_->surface, i, true);
        for (std::uint32_t i = 60; i < 160; ++i) paint_stroke(canvas_->surface, i, false);
    }
}

SyntheticWindow::~SyntheticWindow() = default;

BgraImage SyntheticWindow::next_frame(int width, int height) {
    if (kind_ == Kind::kPainting) {
        // A few more strokes each frame, as the artist works.
        for (int i = 0; i < 4; ++i) {
            paint_stroke(canvas_->surface, static_cast<std::uint32_t>(1000 + frame_ * 4 + i), i == 0);
        }
    } else if (kind_ == Kind::kText) {
        draw_document(canvas_->surface, frame_);
    } else {
        draw_interface(canvas_->surface, frame_);
    }
    ++frame_;
    return scale_nearest(canvas_->surface.image(), width, height);
}

bool SyntheticWindow::parse_kind(const std::string& name, Kind& kind) {
    if (name == "painting")
        kind = Kind::kPainting;
    else if (name == "text")
        kind = Kind::kText;
    else if (name == "interface")
        kind = Kind::kInterface;
    else
        return false;
    return true;
}

BgraImage scale_nearest(const BgraImage& source, int width, int height) {
    if (source.width == width && source.height == height) return source;
    BgraImage out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        const int sy = static_cast<int>(static_cast<std::int64_t>(y) * source.height / height);
        for (int x = 0; x < width; ++x) {
            const int sx = static_cast<int>(static_cast<std::int64_t>(x) * source.width / width);
            std::copy_n(&source.pixels[(static_cast<std::size_t>(sy) * source.width + sx) * 4], 4,
                        &out.pixels[(static_cast<std::size_t>(y) * width + x) * 4]);
        }
    }
    return out;
}

}  // namespace brivon::synthetic
