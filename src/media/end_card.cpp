#include "media/end_card.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace brivon::media {

namespace {

struct SurfaceFree {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoFree {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct LayoutFree {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
struct FontFree {
    void operator()(PangoFontDescription* font) const { pango_font_description_free(font); }
};

// The same text with anything that is not UTF-8 replaced, so Pango never
// refuses it.
std::string valid_utf8(const std::string& text) {
    gchar* made = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(made);
    g_free(made);
    return out;
}

std::string cut_title(const std::string& title) {
    std::string text = valid_utf8(title);
    if (g_utf8_strlen(text.c_str(), -1) <= static_cast<glong>(kEndCardTitleLimit)) return text;
    const gchar* end = g_utf8_offset_to_pointer(text.c_str(), static_cast<glong>(kEndCardTitleLimit) - 1);
    return std::string(text.c_str(), end) + "\u2026";
}

// The fingerprint in groups of four, two lines of eight groups.
std::string grouped(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 4) {
        if (i > 0) out += (i % 32 == 0) ? '\n' : ' ';
        out += hex.substr(i, 4);
    }
    return out;
}

struct Block {
    std::string text;
    const char* family;
    PangoWeight weight;
    double size;       // in units of the card's height
    double grey;       // 0 black .. 1 white
    double gap_after;  // in units of the card's height
    int max_lines = 1;
};

using LayoutPtr = std::unique_ptr<PangoLayout, LayoutFree>;

// The block laid out centred in text_width pixels, ellipsized past its
// lines.
LayoutPtr lay_out(cairo_t* cr, const Block& block, int text_width, int height) {
    LayoutPtr layout(pango_cairo_create_layout(cr));
    std::unique_ptr<PangoFontDescription, FontFree> font(pango_font_description_new());
    pango_font_description_set_family(font.get(), block.family);
    pango_font_description_set_weight(font.get(), block.weight);
    pango_font_description_set_absolute_size(font.get(), std::max(1.0, block.size * height) * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font.get());
    pango_layout_set_width(layout.get(), text_width * PANGO_SCALE);
    pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
    pango_layout_set_height(layout.get(), -block.max_lines);
    pango_layout_set_text(layout.get(), block.text.c_str(), -1);
    return layout;
}

int pixel_height(PangoLayout* layout) {
    int w = 0;
    int h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    return h;
}

}  // namespace

BgraImage draw_end_card(const EndCard& card, int width, int height) {
    if (width < 2 || height < 2) return {};
    std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return {};
    std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(surface.get()));
    // The panel's own near-black, a little warm.
    cairo_set_source_rgb(cr.get(), 0.071, 0.071, 0.082);
    cairo_paint(cr.get());

    std::vector<Block> blocks;
    blocks.push_back({cut_title(card.title), "DejaVu Sans", PANGO_WEIGHT_BOLD, 0.075, 0.96, 0.05, 2});
    for (const auto& line : card.lines) {
        blocks.push_back({valid_utf8(line), "DejaVu Sans", PANGO_WEIGHT_NORMAL, 0.036, 0.80, 0.018});
    }
    if (!card.fingerprint.empty()) {
        blocks.back().gap_after = 0.05;
        blocks.push_back({"Sealed with device key", "DejaVu Sans", PANGO_WEIGHT_NORMAL, 0.026, 0.60, 0.012});
        blocks.push_back(
            {grouped(valid_utf8(card.fingerprint)), "DejaVu Sans Mono", PANGO_WEIGHT_NORMAL, 0.026, 0.70, 0, 2});
    }

    const int margin = std::max(1, width / 12);
    const int text_width = std::max(1, width - 2 * margin);
    std::vector<LayoutPtr> layouts;
    double total = 0;
    for (const Block& block : blocks) {
        layouts.push_back(lay_out(cr.get(), block, text_width, height));
        total += pixel_height(layouts.back().get()) + block.gap_after * height;
    }
    double y = std::max(0.0, (height - total) / 2);
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        const Block& block = blocks[i];
        cairo_set_source_rgb(cr.get(), block.grey, block.grey, block.grey);
        cairo_move_to(cr.get(), margin, y);
        pango_cairo_show_layout(cr.get(), layouts[i].get());
        y += pixel_height(layouts[i].get()) + block.gap_after * height;
    }

    // The maker's line sits at the foot of the card.
    const Block foot{"Recorded with Brivon", "DejaVu Sans", PANGO_WEIGHT_BOLD, 0.024, 0.55, 0};
    const LayoutPtr layout = lay_out(cr.get(), foot, text_width, height);
    cairo_set_source_rgb(cr.get(), foot.grey, foot.grey, foot.grey);
    cairo_move_to(cr.get(), margin, height - pixel_height(layout.get()) - height * 0.06);
    pango_cairo_show_layout(cr.get(), layout.get());

    cairo_surface_flush(surface.get());
    BgraImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int row = 0; row < height; ++row) {
        std::memcpy(image.pixels.data() + static_cast<std::size_t>(row) * width * 4,
                    data + static_cast<std::size_t>(row) * stride, static_cast<std::size_t>(width) * 4);
    }
    // RGB24 leaves the fourth byte undefined: the card is opaque.
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    return image;
}

}  // namespace brivon::media
