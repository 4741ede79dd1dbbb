#pragma once
// The main window with its web view (GTK part of the shell; only src/shell includes this).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/host.hpp"

namespace shell {

class GtkApp;

// The window with its web view. Owned by GtkApp; all members are touched on the main
// thread only (the public Window requests move there themselves).
class MainWindow : public Window, public std::enable_shared_from_this<MainWindow> {
public:
    MainWindow(GtkApp& app, const WindowSettings& settings, WebKitWebContext* web_context,
               bool automation);
    ~MainWindow() override;

    // Window
    std::string label() const override { return label_; }
    void set_skip_taskbar(bool skip) override;
    void unminimize() override;
    void show() override;
    void set_focus() override;
    void hide() override;
    std::optional<bool> is_minimized() override;
    void on_event(WindowEventHandler handler) override;
    // The tray has gone: a window hidden there comes back minimised, in the taskbar.
    void keep_reachable();

    GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
    WebKitWebView* web_view() const { return view_; }
    GtkApp& app() { return app_; }
    // Counts committed page loads, so messages meant for an earlier page are dropped.
    std::uint64_t page_generation() const { return generation_; }

    // Evaluates `script` in the page; `done` runs once it has run (or failed).
    void evaluate(const std::string& script, std::function<void()> done);
    void emit_page_event(const std::string& name, const std::string& payload_json);
    // Loads the page, then shows the window as its settings ask.
    void open(const std::string& uri);
    void begin_move_drag();
    // Resizes; until the window system confirms the new size, size() reports the requested one,
    // so a centre right after a resize uses the size the window is about to have.
    void request_size(int width, int height);
    std::pair<int, int> size() const;
    void note_configured(int width, int height);

    // The events a GTK signal stands for; returns true when the default is prevented.
    bool dispatch_event(WindowEventKind kind);
    void note_button_press(GdkEventButton* event);
    void note_load_committed() { ++generation_; }

private:
    GtkApp& app_;
    std::string label_;
    bool visible_at_start_ = true, focus_at_start_ = true;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::vector<WindowEventHandler> handlers_;
    std::uint64_t generation_ = 0;
    // The last button press in the page, for start_dragging.
    int last_button_ = 0;
    double last_root_x_ = 0, last_root_y_ = 0;
    guint32 last_time_ = 0;
    std::optional<std::pair<int, int>> pending_size_;
};

}  // namespace shell
