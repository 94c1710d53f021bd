// The tray icon shows whether a recording runs: the shell picks the icon
// from the tray model the page sends, and the XEmbed tray shows it. The
// icon is read back as the pixels the tray host shows, on a dark and on a
// light panel.

#include <fstream>

#include "shell_fixture.hpp"
#include "tray_reading.hpp"

namespace brivon {
namespace {

using testing::Badge;
using testing::blue;
using testing::eventually;
using testing::green;
using testing::PrivateXServer;
using testing::read_icon;
using testing::Reading;
using testing::red;
using testing::ShellDesktopTest;
using testing::XView;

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
