// The tray icon shows whether a recording runs: the shell picks the icon
// from the tray model the page sends, and the XEmbed tray shows it. The
// icon is read back as the pixels the tray host shows, on a dark and on a
// light panel.

#include "shell_fixture.hpp"

#include <cmath>
#include <cstdio>
#include <fstream>

namespace brivon {
namespace {

using testing::eventually;
using testing::PrivateXServer;
using testing::ShellDesktopTest;
using testing::XView;

enum class Badge { Absent, Recording, Paused, Unclear };

const char* name_of(Badge badge) {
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

int red(std::uint32_t rgb) { return static_cast<int>(rgb >> 16 & 0xff); }
int green(std::uint32_t rgb) { return static_cast<int>(rgb >> 8 & 0xff); }
int blue(std::uint32_t rgb) { return static_cast<int>(rgb & 0xff); }
double luminance(std::uint32_t rgb) { return 0.2126 * red(rgb) + 0.7152 * green(rgb) + 0.0722 * blue(rgb); }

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

std::ostream& operator<<(std::ostream& out, const Reading& reading) {
    return out << reading.red_pixels << " red, " << reading.amber_pixels << " amber pixels, "
               << std::lround(reading.contrast * 100) << "% standing apart from the panel";
}

Reading read_icon(const XView::Image& image, std::uint32_t panel) {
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

// With BRIVON_SHOTS_DIR set, saves the tray host's panel there as
// <name>.png, eight times enlarged, for a person to look at.
void save_tray_shot(const XView::Image& image, const std::string& name) {
    const char* folder = std::getenv("BRIVON_SHOTS_DIR");
    if (folder == nullptr || *folder == '\0' || image.rgb.empty()) return;
    const std::filesystem::path ppm = std::filesystem::path(folder) / (name + ".ppm");
    {
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << image.width << ' ' << image.height << "\n255\n";
        for (const std::uint32_t rgb : image.rgb) {
            const char bytes[3] = {static_cast<char>(red(rgb)), static_cast<char>(green(rgb)),
                                   static_cast<char>(blue(rgb))};
            out.write(bytes, 3);
        }
    }
    const auto png = std::filesystem::path(folder) / (name + ".png");
    const auto converted = testing::run({"/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-i", ppm.string(), "-vf",
                                         "scale=iw*8:ih*8:flags=neighbor", png.string()});
    EXPECT_EQ(converted.exit_code, 0) << converted.err;
    std::filesystem::remove(ppm);
}

struct Panel {
    const char* name;
    const char* tint;   // as trayer takes it
    std::uint32_t rgb;  // what the panel shows
};

void PrintTo(const Panel& panel, std::ostream* out) { *out << panel.name << " panel"; }

class TrayIconTest : public ShellDesktopTest, public ::testing::WithParamInterface<Panel> {};

const Json kHarbour = {{"title", "Harbour"}, {"detail", "Clip 2 \u00B7 Krita"}};

Json recording_model(bool paused) {
    Json recording = kHarbour;
    recording["paused"] = paused;
    return {{"recording", recording}};
}

TEST_P(TrayIconTest, IconShowsIdleRecordingAndPausedAndReadsOnThePanel) {
    const Panel& panel = GetParam();
    PrivateXServer server(true, {}, true, panel.tint);
    start({{"DISPLAY", server.display()}});
    XView x(server.display().c_str());
    ASSERT_TRUE(eventually([&] { return x.tray_icon_embedded(); })) << "no tray icon in the tray host";

    const struct {
        const char* state;
        Json model;
        Badge badge;
    } steps[] = {
        {"idle", Json::object(), Badge::Absent},          {"recording", recording_model(false), Badge::Recording},
        {"paused", recording_model(true), Badge::Paused}, {"resumed", recording_model(false), Badge::Recording},
        {"idle-again", Json::object(), Badge::Absent},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.state);
        ASSERT_TRUE(invoke("set_tray_menu", {{"model", step.model}}).ok);
        Reading reading;
        const bool shown = eventually([&] {
            const auto icon = x.tray_icon();
            reading = icon ? read_icon(x.image_of(*icon), panel.rgb) : Reading{};
            return icon && reading.badge() == step.badge;
        });
        EXPECT_TRUE(shown) << "wanted " << name_of(step.badge) << "; the icon shows " << reading;
        // A quarter of the icon's window (which holds some panel around the
        // image) plainly lighter or darker than the panel: the mark reads
        // whatever the panel's colour. A black mark on the dark panel has
        // none.
        EXPECT_GE(reading.contrast, 0.25) << reading;
        if (const auto host = x.tray_host()) {
            save_tray_shot(x.image_of(*host), std::string("tray-") + panel.name + "-" + step.state);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Panels, TrayIconTest,
                         ::testing::Values(Panel{"dark", "0x202124", 0x202124}, Panel{"light", "0xeeeeee", 0xeeeeee}),
                         [](const ::testing::TestParamInfo<Panel>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brivon
