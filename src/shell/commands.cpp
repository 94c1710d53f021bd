#include "shell/commands.hpp"

#include "capture/window_list.hpp"
#include "commands/dispatcher.hpp"
#include "shell/desktop.hpp"
#include "shell/screen_settings.hpp"
#include "shell/tray_menu.hpp"
#include "shell/window_states.hpp"

namespace brivon::shell {

namespace {

using commands::CallContext;
using commands::Reply;

Reply done() { return Json(nullptr); }

}  // namespace

void route_commands(commands::Dispatcher& dispatcher, DesktopShell& shell) {
    dispatcher.route<commands::TrayLabelArgs>(
        commands::kSetTrayLabel, [&shell](const commands::TrayLabelArgs& args, const CallContext&) -> Reply {
            const auto changed = shell.ui().call([&shell, &args] {
                if (Tray* tray = shell.tray()) tray->set_label(args.label);
            });
            if (!changed) return fail(kMenuBarNotUpdatedText);
            return done();
        });

    dispatcher.route<commands::TrayMenuArgs>(commands::kSetTrayMenu,
                                             [&shell](const commands::TrayMenuArgs& args, const CallContext&) -> Reply {
                                                 const MenuDescription menu = build_tray_menu(args.model);
                                                 const TrayIconState state = tray_icon_state(args.model);
                                                 const auto replaced = shell.ui().call([&shell, &menu, state] {
                                                     if (Tray* tray = shell.tray()) {
                                                         tray->set_menu(menu);
                                                         tray->set_icon_state(state);
                                                     }
                                                 });
                                                 if (!replaced) return fail(kMenuBarNotUpdatedText);
                                                 return done();
                                             });

    dispatcher.route<commands::NoArgs>(commands::kOpenWindow, [&shell](const commands::NoArgs&, const CallContext&) {
        (void)shell.ui().call([&shell] { shell.show_panel(); });
        return done();
    });

    dispatcher.route<commands::NoArgs>(commands::kHideWindow, [&shell](const commands::NoArgs&, const CallContext&) {
        (void)shell.ui().call([&shell] { shell.hide_panel(); });
        return done();
    });

    dispatcher.route<commands::LabelArgs>(commands::kGlassActive,
                                          [&shell](const commands::LabelArgs& args, const CallContext&) -> Reply {
                                              return Json(shell.glass_state().is_active(args.label));
                                          });

    dispatcher.route<commands::OpenChooserArgs>(
        commands::kOpenChooser,
        [&shell](const commands::OpenChooserArgs& args, const CallContext&) -> Reply {
            if (auto stored = shell.chooser_state().store(ChooserSession::from_args(args)); !stored) {
                return fail(stored.error());
            }
            const auto opened = shell.ui().call([&shell] { return shell.open_chooser_window(); });
            if (!opened || !*opened) return fail(kWindowListNotOpenedText);
            return done();
        },
        kWindowListNotOpenedText);

    dispatcher.route<commands::NoArgs>(commands::kChooserSession,
                                       [&shell](const commands::NoArgs&, const CallContext&) -> Reply {
                                           return shell.chooser_state().session_json();
                                       });

    dispatcher.route<commands::NoArgs>(commands::kOpenScreenSettings,
                                       [](const commands::NoArgs&, const CallContext&) -> Reply {
                                           if (auto opened = open_screen_settings(); !opened) {
                                               return fail(opened.error());
                                           }
                                           return done();
                                       });

    dispatcher.route<commands::NoArgs>(commands::kDesktopFacts,
                                       [&shell](const commands::NoArgs&, const CallContext&) -> Reply {
                                           const auto shown = shell.ui().call([&shell] {
                                               const Tray* tray = shell.tray();
                                               return tray != nullptr && tray->shown();
                                           });
                                           Json facts = Json::object();
                                           facts["trayShown"] = shown && *shown;
                                           const auto problem = capture::capture_problem();
                                           facts["captureProblem"] = problem ? Json(*problem) : Json(nullptr);
                                           // On X11 no settings page allows capture: it works, or the
                                           // server lacks what it needs.
                                           facts["screenSettings"] = false;
                                           return facts;
                                       });

    dispatcher.route<commands::NoArgs>(commands::kRelaunch,
                                       [&shell](const commands::NoArgs&, const CallContext&) -> Reply {
                                           if (auto granted = shell.exit_control().restart(); !granted)
                                               return fail(granted.error());
                                           // The program is starting again: no answer is sent.
                                           shell.exit_control().wait_until_released();
                                           return done();
                                       });
}

}  // namespace brivon::shell
