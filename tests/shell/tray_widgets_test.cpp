// The tray menu's real GTK widgets, built from a description, on a private
// X display.

// gtest first: Xlib defines macros such as None that clash with its names.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>

#include "shell/resources.hpp"
#include "shell/tray.hpp"
#include "support/x_server.hpp"

namespace brivon::shell {
namespace {

class TrayWidgetsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testing::shared_x_server();
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    }
};

std::vector<GtkWidget*> children(GtkWidget* menu) {
    std::vector<GtkWidget*> out;
    GList* list = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* item = list; item != nullptr; item = item->next) out.push_back(GTK_WIDGET(item->data));
    g_list_free(list);
    return out;
}

std::string accelerator_of(GtkWidget* item) {
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
    guint key = 0;
    GdkModifierType modifiers = GdkModifierType(0);
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(label), &key, &modifiers);
    if (key == 0) return {};
    gchar* name = gtk_accelerator_name(key, modifiers);
    std::string out = name;
    g_free(name);
    return out;
}

TEST_F(TrayWidgetsTest, DescriptionBecomesMenuItemsThatReportTheirIds) {
    commands::TrayModel model;
    model.recording = commands::TrayRecording{"Harbour", "Clip 2", true};
    model.notes = {"Waiting to upload Harbour"};
    std::vector<std::string> chosen;
    const MenuItemHandler handler = [&chosen](const std::string& id) { chosen.push_back(id); };
    GtkWidget* menu = g_object_ref_sink(build_gtk_menu(build_tray_menu(model), &handler));

    const auto items = children(menu);
    ASSERT_EQ(items.size(), 15u);
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(items[0])), "Paused \u00B7 Harbour");
    EXPECT_FALSE(gtk_widget_get_sensitive(items[0]));
    EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(items[2]));
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(items[5])), "Resume");
    EXPECT_EQ(accelerator_of(items[5]), "<Primary><Alt>p");
    EXPECT_EQ(accelerator_of(items[6]), "<Primary><Alt>r");
    // Deleting the clip stands apart from Resume and Stop.
    EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(items[7]));
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(items[8])), "Delete this clip\u2026");
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(items[10])), "Waiting to upload Harbour");
    EXPECT_FALSE(gtk_widget_get_sensitive(items[10]));
    EXPECT_EQ(accelerator_of(items[14]), "<Primary>q");

    gtk_menu_item_activate(GTK_MENU_ITEM(items[6]));   // Stop
    gtk_menu_item_activate(GTK_MENU_ITEM(items[14]));  // Quit
    EXPECT_EQ(chosen, (std::vector<std::string>{"stop", "quit"}));
    gtk_widget_destroy(menu);
    g_object_unref(menu);
}

TEST_F(TrayWidgetsTest, RecordSubmenuHoldsCheckItems) {
    commands::TrayModel model;
    model.selected_id = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
    model.artworks = {{"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee", "Dunes"}, {"0123456789abcdef0123456789abcdef-abc", "H"}};
    std::vector<std::string> chosen;
    const MenuItemHandler handler = [&chosen](const std::string& id) { chosen.push_back(id); };
    GtkWidget* menu = g_object_ref_sink(build_gtk_menu(build_tray_menu(model), &handler));
    const auto items = children(menu);
    ASSERT_GE(items.size(), 3u);
    GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(items[2]));
    ASSERT_NE(submenu, nullptr);
    const auto entries = children(submenu);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(entries[0])), "New artwork\u2026");
    ASSERT_TRUE(GTK_IS_CHECK_MENU_ITEM(entries[2]));
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(entries[2])));
    EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(entries[3])));
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(items[3])), "Record another window\u2026");
    gtk_menu_item_activate(GTK_MENU_ITEM(entries[3]));
    EXPECT_EQ(chosen, (std::vector<std::string>{"record:0123456789abcdef0123456789abcdef-abc"}));
    gtk_widget_destroy(menu);
    g_object_unref(menu);
}

// The colour at a point of an image file, as 0xRRGGBB; 0 when unreadable.
std::uint32_t colour_at(const std::string& file, int x, int y) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
    if (pixbuf == nullptr) return 0;
    const guchar* pixel =
        gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) + x * gdk_pixbuf_get_n_channels(pixbuf);
    const std::uint32_t rgb = std::uint32_t{pixel[0]} << 16 | std::uint32_t{pixel[1]} << 8 | pixel[2];
    g_object_unref(pixbuf);
    return rgb;
}

// What a StatusNotifier host is told: the indicator names another image
// for each state, and each image shows its state in the badge's corner.
TEST_F(TrayWidgetsTest, IndicatorNamesTheImageOfEachState) {
    // No session bus: nothing is registered on the machine's own.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    register_resources();
    auto tray = Tray::create(build_tray_menu(commands::TrayModel{}), [](const std::string&) {});
    ASSERT_TRUE(tray.has_value()) << tray.error().text;
    EXPECT_EQ((*tray)->icon_state(), TrayIconState::Idle);

    // The badge's middle in the 144-pixel image.
    constexpr int kBadge = 107;
    const struct {
        TrayIconState state;
        std::uint32_t colour;
    } steps[] = {
        {TrayIconState::Idle, 0xf1ede4},       // the mark's corner
        {TrayIconState::Recording, 0xe5322d},  // the red dot
        {TrayIconState::Paused, 0xf5a524},     // the amber ground between the pause bars
        {TrayIconState::Idle, 0xf1ede4},
    };
    std::vector<std::string> files;
    for (const auto& step : steps) {
        (*tray)->set_icon_state(step.state);
        EXPECT_EQ((*tray)->icon_state(), step.state);
        files.push_back((*tray)->icon_file());
        EXPECT_EQ(colour_at(files.back(), kBadge, kBadge), step.colour) << files.back();
    }
    EXPECT_NE(files[0], files[1]);
    EXPECT_NE(files[1], files[2]);
    EXPECT_EQ(files[0], files[3]);
}

// Without an indicator host the icon falls back to an XEmbed tray icon,
// which shows no label beside it: its tooltip carries the label instead.
TEST_F(TrayWidgetsTest, XEmbedIconsTooltipCarriesTheLabel) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    register_resources();
    auto tray = Tray::create(build_tray_menu(commands::TrayModel{}), [](const std::string&) {});
    ASSERT_TRUE(tray.has_value()) << tray.error().text;
    // The indicator makes its fallback from the main loop once it finds no
    // bus; the label set before that is kept for it.
    (*tray)->set_label("00:07");
    for (int i = 0; i < 1000 && (*tray)->fallback_tooltip().empty(); ++i) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(10'000);
    }
    EXPECT_EQ((*tray)->fallback_tooltip(), "Brivon \u00B7 00:07");
    const struct {
        const char* label;
        const char* tooltip;
    } steps[] = {
        {"12:04", "Brivon \u00B7 12:04"},
        {"Paused", "Brivon \u00B7 Paused"},
        {"1:02:03", "Brivon \u00B7 1:02:03"},
        {"", "Brivon"},
    };
    for (const auto& step : steps) {
        (*tray)->set_label(step.label);
        EXPECT_EQ((*tray)->fallback_tooltip(), step.tooltip) << step.label;
    }
}

}  // namespace
}  // namespace brivon::shell
