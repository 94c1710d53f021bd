#pragma once
// What the tray icon shows, read from its pixels: the state badge (none,
// the red recording dot, the amber pause badge) and how far the icon
// stands apart from the panel behind it.

#include <cmath>
#include <cstdint>
#include <ostream>

#include "shell_fixture.hpp"

namespace brivon::testing {

enum class Badge { Absent, Recording, Paused, Unclear };

inline const char* name_of(Badge badge) {
    switch (badge) {
        case Badge::Absent:
            return "no badge";
        case Badge::Recording:
            return "the red recording dot";
        case Badge::Paused:
            return "the amber pause badge";
        case Badge::Unclear:
            return "red and amber at once";
    }
    return "?";
}

inline int red(std::uint32_t rgb) { return static_cast<int>(rgb >> 16 & 0xff); }
inline int green(std::uint32_t rgb) { return static_cast<int>(rgb >> 8 & 0xff); }
inline int blue(std::uint32_t rgb) { return static_cast<int>(rgb & 0xff); }
inline double luminance(std::uint32_t rgb) { return 0.2126 * red(rgb) + 0.7152 * green(rgb) + 0.0722 * blue(rgb); }

// What an icon's pixels say. A badge counts from a few pixels of its
// colour: a strong red, or an amber (red high, green in the middle, little
// blue). Neither colour occurs in the mark or on a grey panel, and the
// blends at a badge's edge fall outside both.
struct Reading {
    int red_pixels = 0;
    int amber_pixels = 0;
    // The share of pixels whose brightness stands well apart from the
    // panel's: what makes the icon readable on it.
    double contrast = 0;

    Badge badge() const {
        constexpr int kEnough = 6;
        if (red_pixels >= kEnough && amber_pixels == 0) return Badge::Recording;
        if (amber_pixels >= kEnough && red_pixels == 0) return Badge::Paused;
        return red_pixels == 0 && amber_pixels == 0 ? Badge::Absent : Badge::Unclear;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Reading& reading) {
    return out << reading.red_pixels << " red, " << reading.amber_pixels << " amber pixels, "
               << std::lround(reading.contrast * 100) << "% standing apart from the panel";
}

inline Reading read_icon(const XView::Image& image, std::uint32_t panel) {
    constexpr double kApart = 96;  // of 255: plainly lighter or darker
    Reading reading;
    int apart = 0;
    for (const std::uint32_t rgb : image.rgb) {
        const int r = red(rgb);
        const int g = green(rgb);
        const int b = blue(rgb);
        if (r >= 170 && g <= 90 && b <= 90) ++reading.red_pixels;
        if (r >= 200 && g >= 120 && g <= 200 && b <= 100) ++reading.amber_pixels;
        if (std::abs(luminance(rgb) - luminance(panel)) >= kApart) ++apart;
    }
    if (!image.rgb.empty()) reading.contrast = static_cast<double>(apart) / static_cast<double>(image.rgb.size());
    return reading;
}

// The badge of the icon in the tray host now; Unclear while none is
// embedded.
inline Badge tray_badge(XView& x) {
    const auto icon = x.tray_icon();
    return icon ? read_icon(x.image_of(*icon), 0).badge() : Badge::Unclear;
}

}  // namespace brivon::testing
