#pragma once
// Shared between the GTK parts of the shell; nothing outside src/shell includes this.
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
#include "common/task_runner.hpp"
#include "update/updater.hpp"

namespace shell {

class GtkApp;

inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: http: https:; font-src 'self' data:; connect-src 'self'; "
    "object-src 'none'; frame-src 'none'; form-action 'none'; base-uri 'none'";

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
    void load(const std::string& uri);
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

// libayatana-appindicator3, loaded at run time. Present only while a StatusNotifier host is
// registered on the session bus; followed as hosts come and go.
class Tray {
public:
    ~Tray();
    // Fails when there is no tray now (the error says why); unless the library or the bus is
    // missing it keeps watching, shows the icon once a host registers and calls `on_change`
    // with each change of presence afterwards.
    common::Result<void, std::string> create(const TraySpec& spec, const std::string& identifier,
                                              std::function<void(bool present)> on_change);
    bool present() const { return indicator_ != nullptr; }

private:
    struct Functions {
        using New = void* (*)(const char* id, const char* icon_name, int category);
        using SetStatus = void (*)(void* indicator, int status);
        using SetMenu = void (*)(void* indicator, GtkMenu* menu);
        using SetThemePath = void (*)(void* indicator, const char* path);
        using SetIcon = void (*)(void* indicator, const char* icon_name, const char* description);
        using SetTitle = void (*)(void* indicator, const char* title);
        New make = nullptr;
        SetStatus set_status = nullptr;
        SetMenu set_menu = nullptr;
        SetThemePath set_theme_path = nullptr;
        SetIcon set_icon = nullptr;
        SetTitle set_title = nullptr;
    };

    void query_host();
    void set_host(bool registered);
    bool show_indicator();
    void drop_indicator();

    void* library_ = nullptr;
    Functions fns_;
    void* indicator_ = nullptr;
    GtkWidget* menu_ = nullptr;
    std::string identifier_, icon_folder_;
    std::optional<std::string> icon_name_;
    std::vector<MenuEntry> menu_entries_;
    std::function<void(const std::string&)> on_menu_;
    std::function<void(bool)> on_change_;
    GDBusConnection* bus_ = nullptr;
    guint name_watch_ = 0;
    std::vector<guint> subscriptions_;
    bool host_ = false;
};

// The single-instance name on the session bus.
class SingleInstance {
public:
    enum class Outcome { Primary, HandedOver, NoBus };
    using Handler = std::function<void(const std::vector<std::string>&, const std::string&)>;

    ~SingleInstance();
    Outcome acquire(const std::string& identifier, Handler on_second_instance);
    // Gives the name up (before a restart or the exit).
    void release();

private:
    GDBusConnection* bus_ = nullptr;
    guint registration_ = 0;
    std::string name_;
    bool owned_ = false;
    Handler handler_;
    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* method, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer self);
};

class GtkApp : public App {
public:
    // App
    std::vector<WindowPtr> windows() override;
    WindowPtr window(const std::string& label) override;
    common::Result<void, std::string> create_tray(TraySpec spec) override;
    const std::optional<Icon>& default_window_icon() const override { return context.default_window_icon; }
    void exit(int code) override;
    void restart() override;
    void run_on_main(std::function<void()> work) override;

    bool has_tray() const { return tray.present(); }
    // Replaces the process with a fresh start of the program that was started (after releasing
    // the single-instance name); returns only on failure, with the reason. Main thread.
    std::string restart_in_place();
    // The command bridge's entry: one message of the main window's page.
    void handle_page_message(MainWindow& window, JSCValue* message, WebKitScriptMessageReply* reply);
    common::Result<void, std::string> open_url(const std::string& url) override;

    Context context;
    Dispatcher dispatcher;
    SetupHook setup_hook;
    std::optional<SecondInstanceHandler> second_instance_handler;
    bool dialogs_enabled = false, opener_enabled = false, updater_enabled = false,
         process_enabled = false;
    std::vector<std::shared_ptr<void>> managed;

    std::shared_ptr<MainWindow> main_window;
    std::shared_ptr<update::Updater> updater;
    // The updater's work runs here, off the main loop; tracked so shut-down can wait for it.
    std::shared_ptr<common::TaskRunner> updater_tasks;
    // The file to start again on a restart, taken at start: an update replaces the file the
    // process runs from, and /proc/self/exe then names the deleted one.
    std::string restart_path;
    Tray tray;
    SingleInstance single_instance;
};

// Shell operations of the page (shell:…); the permission check has passed.
void handle_shell_operation(GtkApp& app, MainWindow& window, const std::string& cmd,
                            const Json& args, const CallPtr& call);

// The page's call, answered through the ref'd script-message reply.
CallPtr make_page_call(MainWindow& window, WebKitScriptMessageReply* reply, JSCContext* context,
                       const Json& args);

// The self-updater of the context's `updater` settings.
std::shared_ptr<update::Updater> make_updater(const Context& context);
// shell:updater.* (op without the "shell:" prefix).
void handle_updater_operation(GtkApp& app, const std::string& op, const Json& args, const CallPtr& call);

GdkPixbuf* pixbuf_from_icon(const Icon& icon);

}  // namespace shell
