/*
 * Ties tray, window and second-start events to two outcomes: the main window comes to the front,
 * or the play sessions stop and the shell exits. setup_app installs the callbacks, which pass each
 * event on to the handlers below. The menu, tray and second-start handlers look the window up
 * afresh and do nothing when there is none. Hiding on minimise and show_main_window are
 * counterparts: what the first sets, the second must undo.
 */
#include "core/window_policy.hpp"

#include "common/diagnostics.hpp"
#include "core/app_state.hpp"
#include "core/launch/play_sessions.hpp"

namespace core {

void quit_application(const std::shared_ptr<AppState>& state, shell::App& app) {
    // Stopping sessions waits for the service: never on the main thread.
    state->tasks->spawn([state, &app](std::stop_token) {
        // Before the exit, because an exit request ends the process from inside the event loop and
        // would cut the stopping short.
        stop_play_sessions(*state);
        app.exit(0);
    });
}

common::Result<void, std::string> setup_app(shell::App& app, const std::shared_ptr<AppState>& state) {
    shell::TraySpec tray;
    tray.menu = {{"show", "Öffnen"}, {"quit", "Beenden"}};
    tray.icon = app.default_window_icon();
    tray.menu_on_left_click = false;
    tray.on_menu = [&app, state](const std::string& id) { handle_menu_event(app, state, id); };
    tray.on_tray_event = [&app](const shell::TrayEvent& event) { handle_tray_event(app, event); };
    auto warn = [](const std::string& why) { common::warn("Tray-Icon konnte nicht erstellt werden: " + why); };
    tray.on_unavailable = warn;
    // A missing tray is only warned about; setup goes on and still succeeds.
    if (auto built = app.create_tray(std::move(tray)); !built) warn(built.error());

    if (auto window = find_main_window(app)) {
        window->on_event([window](shell::WindowEventKind event) {
            return handle_main_window_event(window, event);
        });
    }
    return {};
}

void handle_menu_event(shell::App& app, const std::shared_ptr<AppState>& state, const std::string& id) {
    if (id == "show") {
        if (auto window = find_main_window(app)) show_main_window(window);
    } else if (id == "quit") {
        quit_application(state, app);
    }
}

void handle_tray_event(shell::App& app, const shell::TrayEvent& event) {
    // Left release only: a click reporting both press and release raises the window once.
    if (event.kind == shell::TrayEvent::Kind::Click && event.button == shell::MouseButton::Left &&
        event.state == shell::ButtonState::Up) {
        if (auto window = find_main_window(app)) show_main_window(window);
    }
}

bool handle_main_window_event(const shell::WindowPtr& window, shell::WindowEventKind event) {
    switch (event) {
        case shell::WindowEventKind::CloseRequested:
            // The page heard of it too and decides between quitting and the tray.
            return true;
        case shell::WindowEventKind::Unfocused:
            // Focus lost to another window changes nothing; only a minimised one leaves the
            // taskbar and hides. An unanswered query counts as not minimised.
            if (window->is_minimized().value_or(false)) {
                window->set_skip_taskbar(true);
                window->hide();
            }
            return false;
        default:
            return false;
    }
}

void on_second_instance(shell::App& app, const std::vector<std::string>&, const std::string&) {
    if (auto window = find_main_window(app)) show_main_window(window);
}

shell::WindowPtr find_main_window(shell::App& app) {
    if (auto window = app.window("main")) return window;
    auto all = app.windows();
    return all.empty() ? nullptr : all.front();
}

void show_main_window(const shell::WindowPtr& window) {
    window->set_skip_taskbar(false);
    window->unminimize();
    window->show();
    window->set_focus();
}

}  // namespace core
