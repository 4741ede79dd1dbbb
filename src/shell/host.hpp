#pragma once
// What the core sees of the running shell: the application handle with its windows, tray
// and exit, and the builder through which start-up assembles it. GTK-free, so the core's
// window and tray logic is testable with fakes.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "shell/call.hpp"
#include "shell/context.hpp"

namespace shell {

enum class WindowEventKind { CloseRequested, Focused, Unfocused, Resized, Moved, Destroyed };

// Returns true to prevent the event's default (only a close request has one).
using WindowEventHandler = std::function<bool(WindowEventKind)>;

// Requests may come from any thread; they take effect on the main loop in the order sent.
class Window {
public:
    virtual ~Window() = default;
    virtual std::string label() const = 0;
    virtual void set_skip_taskbar(bool skip) = 0;
    virtual void unminimize() = 0;
    virtual void show() = 0;
    virtual void set_focus() = 0;
    // Without a tray icon this minimises instead and keeps the window in the taskbar, so it
    // stays reachable.
    virtual void hide() = 0;
    // nullopt when the question cannot be answered.
    virtual std::optional<bool> is_minimized() = 0;
    virtual void on_event(WindowEventHandler handler) = 0;
};
using WindowPtr = std::shared_ptr<Window>;

struct MenuEntry {
    std::string id;
    std::string label;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };
struct TrayEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    Kind kind = Kind::Click;
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Up;
};

struct TraySpec {
    std::vector<MenuEntry> menu;
    std::optional<Icon> icon;
    bool menu_on_left_click = true;
    std::function<void(const std::string& id)> on_menu;
    std::function<void(const TrayEvent&)> on_tray_event;
    // The icon went out of sight after it had been shown (its tray host left); the text says why.
    std::function<void(const std::string& why)> on_unavailable;
};

class App {
public:
    virtual ~App() = default;
    // Windows in creation order.
    virtual std::vector<WindowPtr> windows() = 0;
    virtual WindowPtr window(const std::string& label) = 0;
    // The error is the shell's text. The tray counts only while a tray host shows it: without one
    // this fails, and the shell keeps watching and shows the icon once a host comes.
    virtual common::Result<void, std::string> create_tray(TraySpec spec) = 0;
    virtual const std::optional<Icon>& default_window_icon() const = 0;
    // Ends the process with `code`; any thread.
    virtual void exit(int code) = 0;
    // Replaces the process with a fresh start of the program.
    virtual void restart() = 0;
    virtual void run_on_main(std::function<void()> work) = 0;
    // The desktop's handler for http, https, mailto and tel addresses; any thread.
    virtual common::Result<void, std::string> open_url(const std::string& url) = 0;
};

using SetupHook = std::function<common::Result<void, std::string>(App&)>;
using SecondInstanceHandler =
    std::function<void(App&, const std::vector<std::string>& args, const std::string& cwd)>;

class Builder {
public:
    virtual ~Builder() = default;
    virtual Builder& single_instance(SecondInstanceHandler on_second_instance) = 0;
    virtual Builder& dialogs() = 0;
    virtual Builder& opener() = 0;
    virtual Builder& updater() = 0;
    virtual Builder& process() = 0;
    virtual Builder& setup(SetupHook hook) = 0;
    // Kept alive until the process ends.
    virtual Builder& manage(std::shared_ptr<void> state) = 0;
    virtual Builder& commands(Dispatcher dispatcher) = 0;
    // SIGTERM and SIGINT call `quit` on the main loop (the first one only), in place of dying.
    virtual Builder& quit_on_signals(std::function<void(App&)> quit) = 0;
    // Runs the event loop; ends the process itself on an exit request. Gives the error
    // text when the shell could not start.
    virtual common::Result<int, std::string> run(Context context) = 0;
};

}  // namespace shell
