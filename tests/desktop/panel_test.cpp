// The panel page in the real program: loaded from the program's own scheme,
// signing in to the stand-in services through the HTTP facility, and the
// person's artworks listed. The page is built against the stand-in's fixed
// ports, so ctest runs this alone among tests that bind them.

#include "shell_fixture.hpp"

#include "support/dev_server.hpp"

namespace brivon {
namespace {

using namespace std::chrono_literals;
using testing::DevServer;
using testing::eventually;
using testing::ShellDesktopTest;
using testing::XView;

class PanelDesktopTest : public ShellDesktopTest {
protected:
    std::string mode() {
        const auto outcome = run("const a = document.querySelector('.app'); return a ? a.dataset.mode : '';");
        return outcome.ok && outcome.value.is_string() ? outcome.value.get<std::string>() : "";
    }

    Json row_titles() {
        return value("return Array.from(document.querySelectorAll('.row-title')).map((e) => e.textContent);");
    }

    void type(const std::string& text) {
        testing::run({"/usr/bin/xdotool", "type", "--delay", "20", "--clearmodifiers", text});
    }
};

// The stand-in on the ports the page was built for; a test that just ended
// may still hold them for a moment.
std::unique_ptr<DevServer> stand_in_on_built_ports() {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        try {
            return std::make_unique<DevServer>(3000, 54321);
        } catch (const std::exception&) {
            if (std::chrono::steady_clock::now() > deadline) throw;
            std::this_thread::sleep_for(250ms);
        }
    }
}

TEST_F(PanelDesktopTest, APersonSignsInAndSeesTheirArtworks) {
    const auto server = stand_in_on_built_ports();
    start();

    // Without a session the panel shows itself with the sign-in form.
    ASSERT_TRUE(eventually([&] { return mode() == "signed-out"; }, 30s)) << mode();
    EXPECT_EQ(value("return [location.href, document.title, document.documentElement.dataset.theme,"
                    " document.documentElement.dataset.os, getComputedStyle(document.body).fontFamily];"),
              Json::array({"brivon://app/index.html", "Brivon", "dark", "win", "Jost, ui-sans-serif, system-ui, sans-serif"}));
    XView x;
    ASSERT_TRUE(eventually([&] {
        const auto panel = x.by_role("main");
        return panel && panel->viewable;
    })) << "the panel did not show itself for sign-in";
    // The typeface comes from the program itself.
    EXPECT_EQ(value("await document.fonts.load('500 16px Jost'); return document.fonts.check('500 16px Jost');"), true);

    // Typed as a person types, with the keyboard, into the focused panel.
    const auto panel = x.by_role("main");
    ASSERT_TRUE(panel);
    testing::run({"/usr/bin/xdotool", "windowactivate", "--sync", std::to_string(panel->id)});
    // The web view takes the keys in after xdotool returns: each field is
    // complete before the next one is clicked.
    const auto field = [&](const std::string& label) {
        return value("return document.querySelector(`input[aria-label='${args[0]}']`).value;", Json::array({label}));
    };
    ASSERT_TRUE(page().click("input[aria-label='Email']"));
    type("Demo@Brivon.test");
    ASSERT_TRUE(eventually([&] { return field("Email") == "Demo@Brivon.test"; })) << field("Email");
    ASSERT_TRUE(page().click("input[aria-label='Password']"));
    type("brivon-demo");
    ASSERT_TRUE(eventually([&] { return field("Password") == "brivon-demo"; }));
    ASSERT_TRUE(page().click("button[type='submit']"));

    ASSERT_TRUE(eventually([&] { return row_titles().size() == 3; }, 30s)) << row_titles() << " in mode " << mode();
    EXPECT_EQ(mode(), "home");
    auto titles = row_titles().get<std::vector<std::string>>();
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Morning Harbour", "Night Market", "Untitled Sketch"}));
    EXPECT_TRUE(server->saw_request("/api/library"));
    EXPECT_EQ(value("return document.querySelector('.account-name').textContent;"), "Demo Artist");

    // The session outlives the page: a reload goes straight to the library.
    value("location.reload();");
    app_->reconnect();
    ASSERT_TRUE(eventually([&] { return row_titles().size() == 3; }, 30s)) << mode();
}

}  // namespace
}  // namespace brivon
