// One brivon per session and display, and a program that cannot be lost:
// a second start brings the first one's panel forward, and without a tray
// the panel stays reachable (shown, minimised on close) until a tray comes.

#include "shell_fixture.hpp"

#include <signal.h>

namespace brivon {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::ShellDesktopTest;
using testing::XView;

const std::string kBrivon = std::string(BRIVON_BINARY_DIR) + "/src/brivon";

class InstanceDesktopTest : public ShellDesktopTest {
protected:
    // Another brivon started as the person would, with the same home and
    // display.
    testing::Finished start_again(const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv{kBrivon};
        argv.insert(argv.end(), args.begin(), args.end());
        return testing::run(argv, {}, testing::desktop_environment(home_.path()), 60s);
    }

    bool panel_viewable(XView& x) {
        const auto panel = x.by_role("main");
        return panel && panel->viewable;
    }
};

TEST_F(InstanceDesktopTest, ASecondStartBringsThePanelForwardAndEnds) {
    start();
    XView x;
    ASSERT_TRUE(eventually([&] { return x.tray_icon_embedded(); })) << "no tray icon in the tray host";
    // Nobody is signed in, so the page shows the panel; it is hidden then.
    ASSERT_TRUE(eventually([&] { return panel_viewable(x); }));
    ASSERT_TRUE(invoke("hide_window").ok);
    ASSERT_TRUE(eventually([&] { return !panel_viewable(x); })) << "with a tray the panel hides";

    const auto second = start_again();
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_TRUE(eventually([&] { return panel_viewable(x); })) << "the first one's panel did not come forward";
    EXPECT_TRUE(app_->process().running());

    // The command-line mode runs beside it and answers as usual.
    const auto listed = start_again({"--list-windows"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_TRUE(Json::parse(listed.out).is_array()) << listed.out;

    // Once the first has quit, a start is a start again.
    ASSERT_TRUE(invoke("hide_window").ok);
    ::kill(app_->process().pid(), SIGTERM);
    EXPECT_EQ(app_->process().wait(30s), 0);
    testing::Child third({kBrivon}, testing::desktop_environment(home_.path()));
    EXPECT_TRUE(eventually([&] { return x.tray_icon_embedded(); }, 30s));
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(third.running()) << "the new start ended as if another were running";
    ::kill(third.pid(), SIGTERM);
    EXPECT_EQ(third.wait(30s), 0);
}

// A display without any tray host, as on a stock GNOME desktop.
class TraylessDesktopTest : public InstanceDesktopTest {
protected:
    static void SetUpTestSuite() { testing::shared_x_server(); }
};

TEST_F(TraylessDesktopTest, ThePanelStaysReachableUntilATrayAppears) {
    start();
    XView x;
    ASSERT_TRUE(value("return brivonShell.label;") == "main");
    std::optional<XView::Facts> panel;
    ASSERT_TRUE(eventually([&] {
        panel = x.by_role("main");
        return panel && panel->viewable;
    })) << "without a tray the panel is shown";

    // The page's own hide and the close button both minimise it.
    std::this_thread::sleep_for(2s);  // past the moment the tray is looked for
    const auto tray_shown = [&] { return invoke("desktop_facts").value["trayShown"] == true; };
    EXPECT_FALSE(tray_shown()) << "the page is told there is no tray";
    EXPECT_TRUE(invoke("desktop_facts").value["captureProblem"].is_null());
    x.request_close(panel->id);
    ASSERT_TRUE(eventually([&] { return x.wm_state(panel->id) == 3; })) << "closing did not minimise the panel";
    EXPECT_TRUE(app_->process().running());
    ASSERT_TRUE(invoke("open_window").ok);
    ASSERT_TRUE(eventually([&] { return x.wm_state(panel->id) == 1; }));
    ASSERT_TRUE(invoke("hide_window").ok);
    ASSERT_TRUE(eventually([&] { return x.wm_state(panel->id) == 3; })) << "hide_window did not minimise the panel";

    // A tray host comes: the icon goes into it and closing hides again.
    testing::Child tray_host({"/bin/sh", "-c",
                              "exec /usr/bin/trayer --edge top --align right --widthtype request --height 24 "
                              ">/dev/null 2>&1"});
    ASSERT_TRUE(eventually([&] { return x.tray_icon_embedded(); }, 30s)) << "the icon did not go into the new tray";
    EXPECT_TRUE(eventually(tray_shown));
    ASSERT_TRUE(invoke("open_window").ok);
    ASSERT_TRUE(eventually([&] { return x.wm_state(panel->id) == 1; }));
    x.request_close(panel->id);
    ASSERT_TRUE(eventually([&] { return !panel_viewable(x) && x.wm_state(panel->id) != 3; }))
        << "with a tray, closing hides the panel";

    // The tray goes away: the hidden panel comes back so the program stays
    // reachable.
    tray_host.kill();
    EXPECT_TRUE(eventually([&] { return panel_viewable(x); }, 30s)) << "the panel stayed hidden without a tray";
    EXPECT_TRUE(eventually([&] { return !tray_shown(); }));

    // Ctrl+Q in the panel quits, as the tray's quit does.
    ASSERT_TRUE(eventually(
        [&] {
            testing::run({"/usr/bin/xdotool", "search", "--role", "main", "windowactivate", "--sync"});
            key("ctrl+q");
            return !app_->process().running();
        },
        30s))
        << "Ctrl+Q did not quit";
    EXPECT_EQ(app_->process().wait(10s), 0);
}

}  // namespace
}  // namespace brivon
