#pragma once
// Tray icon and menu, the main window's close and focus behaviour, and the second start.
#include <memory>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "shell/host.hpp"

namespace core {

struct AppState;

// Ends the application after the play sessions were stopped ("Beenden", app_quit).
// Runs as a task; returns at once.
void quit_application(const std::shared_ptr<AppState>& state, shell::App& app);

// The shell's setup hook: tray with "Öffnen" / "Beenden", the main window's handler.
common::Result<void, std::string> setup_app(shell::App& app, const std::shared_ptr<AppState>& state);

void handle_menu_event(shell::App& app, const std::shared_ptr<AppState>& state, const std::string& id);
void handle_tray_event(shell::App& app, const shell::TrayEvent& event);
// True when the event's default is prevented (always for a close request).
bool handle_main_window_event(const shell::WindowPtr& window, shell::WindowEventKind event);
void on_second_instance(shell::App& app, const std::vector<std::string>& args, const std::string& cwd);

// The window labelled "main", else the first window, else none.
shell::WindowPtr find_main_window(shell::App& app);
// Into the taskbar, unminimised, shown, focused; in this order.
void show_main_window(const shell::WindowPtr& window);

}  // namespace core
