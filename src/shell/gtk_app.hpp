#pragma once
// The GTK application: windows, tray, single instance, the page's bridge entry (only src/shell
// includes this).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/host.hpp"
#include "shell/main_window.hpp"
#include "shell/single_instance.hpp"
#include "shell/tray.hpp"
#include "common/task_runner.hpp"
#include "update/updater.hpp"

namespace shell {

inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: http: https:; font-src 'self' data:; connect-src 'self'; "
    "object-src 'none'; frame-src 'none'; form-action 'none'; base-uri 'none'";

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
    // the single-instance name); returns only on failure, with the reason and the name held
    // again. Main thread.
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

GdkPixbuf* pixbuf_from_icon(const Icon& icon);

}  // namespace shell
