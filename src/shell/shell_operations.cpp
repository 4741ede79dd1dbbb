// The shell:… operations of the page. Each answers its call; dialogs answer when closed.
#include <cmath>
#include <string_view>

#include "shell/shell_operations.hpp"
#include "shell/gtk_app.hpp"
#include "shell/updater_operations.hpp"

namespace shell {

namespace {

// Answers the page's shell: calls on the GTK main thread. handle_shell_operation finds the command
// in kOperations, checks that its part of the shell is enabled and runs the entry with a Request
// that borrows the caller's data. int_arg and string_arg turn missing or mistyped arguments into
// nullopt, and the operation then picks a default or rejects the call. The dialogs return at once
// and answer later from their response handler, so they keep a copy of the CallPtr. The table also
// feeds shell_operation_names, so a new entry is listed and callable together.
Json size_json(int width, int height) { return Json{{"width", width}, {"height", height}}; }

// Gives a whole number from 0 to 100000, or nullopt when the key is missing, is no number or lies
// outside that range. Fractions are rounded: 799.5 becomes 800, while -0.4 is refused before
// rounding.
std::optional<int> int_arg(const Json& args, const char* key) {
    if (!args.is_object() || !args.contains(key) || !args[key].is_number()) return std::nullopt;
    const double v = args[key].get<double>();
    // The range is checked on the double, because converting a value that does not fit an int
    // would be undefined.
    if (!std::isfinite(v) || v < 0 || v > 100000) return std::nullopt;
    return static_cast<int>(std::lround(v));
}

// An empty string counts as given: a title of "" stays empty, and a caller's value_or default
// applies only when the key is missing or holds another type.
std::optional<std::string> string_arg(const Json& args, const char* key) {
    if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return std::nullopt;
    return args[key].get<std::string>();
}

// Carries the call through a signal's untyped data pointer. It is allocated when the handler is
// connected, keeps the call alive after the operation has returned, and is freed by the response
// handler.
struct DialogAnswer {
    CallPtr call;
};

// Answers true when the first button is chosen and false for any other response, including closing
// the dialog.
void message_dialog(MainWindow& window, const Json& args, const CallPtr& call) {
    const std::string title = string_arg(args, "title").value_or("");
    const std::string message = string_arg(args, "message").value_or("");
    const std::string kind = string_arg(args, "kind").value_or("info");
    GtkMessageType type = GTK_MESSAGE_INFO;
    // An unknown kind matches neither test and keeps the info type.
    if (kind == "warning") type = GTK_MESSAGE_WARNING;
    if (kind == "error") type = GTK_MESSAGE_ERROR;
    std::vector<std::string> buttons;
    // Entries that are not strings are skipped, so ["Ja", 5, "Nein"] gives the two buttons "Ja"
    // and "Nein". Only the first two that remain are shown.
    if (args.is_object() && args.contains("buttons") && args["buttons"].is_array())
        for (const auto& b : args["buttons"])
            if (b.is_string()) buttons.push_back(b.get<std::string>());
    // buttons[0] is read without a check below, so the list must hold at least one entry from here
    // on.
    if (buttons.empty()) buttons.push_back("OK");

    // Text, never markup: the message may come from the service.
    GtkWidget* dialog = gtk_message_dialog_new(window.gtk_window(),
                                               GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               type, GTK_BUTTONS_NONE, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // The second label is the declining button: with ["Löschen", "Abbrechen"], "Löschen" answers
    // true and "Abbrechen" false.
    if (buttons.size() > 1) gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[1].c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[0].c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    g_signal_connect(dialog, "response",
                     G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                         // Takes ownership, so the handler may run only once for each dialog;
                         // destroying the dialog below sees to that.
                         std::unique_ptr<DialogAnswer> answer(static_cast<DialogAnswer*>(data));
                         answer->call->resolve(response == GTK_RESPONSE_OK);
                         gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     new DialogAnswer{call});
    // Does not wait for the user: the main loop goes on and the handler above answers the call.
    gtk_widget_show_all(dialog);
}

// Answers with the chosen path as a string, or null when the user cancels.
void open_dialog(MainWindow& window, const Json& args, const CallPtr& call) {
    const bool directory = args.is_object() && args.value("directory", false);
    const std::string title = string_arg(args, "title").value_or(directory ? "Ordner wählen" : "Datei öffnen");
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.c_str(), window.gtk_window(),
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        "_Auswählen", "_Abbrechen");
    if (auto path = string_arg(args, "defaultPath"))
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), path->c_str());
    g_signal_connect(chooser, "response",
                     G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                         std::unique_ptr<DialogAnswer> answer(static_cast<DialogAnswer*>(data));
                         Json chosen = nullptr;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             // The file name is null when the choice has no local path; the answer
                             // then stays null as for a cancel.
                             if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                                 chosen = std::string(file);
                                 g_free(file);
                             }
                         }
                         answer->call->resolve(chosen);
                         // Drops the reference from gtk_file_chooser_native_new. A native dialog
                         // is no widget that GTK owns, so that reference has to last until the
                         // response.
                         g_object_unref(d);
                     }),
                     new DialogAnswer{call});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Null when the window has no GdkWindow yet or no monitor is found. GDK measures in application
// pixels, so sizes and position are multiplied by the scale: 1920 x 1080 at scale 2 is reported as
// 3840 x 2160.
Json monitor_json(MainWindow& window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.gtk_window()));
    if (!gdk) return nullptr;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
    if (!monitor) return nullptr;
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle workarea;
    gdk_monitor_get_workarea(monitor, &workarea);
    // The model may be null, which the answer passes on as a null name.
    const char* model = gdk_monitor_get_model(monitor);
    return Json{{"name", model ? Json(model) : Json(nullptr)},
                {"size", size_json(geometry.width * scale, geometry.height * scale)},
                {"workArea", size_json(workarea.width * scale, workarea.height * scale)},
                {"position", Json{{"x", geometry.x * scale}, {"y", geometry.y * scale}}},
                {"scaleFactor", scale}};
}

// Works in application pixels throughout, as gtk_window_move expects, so no scale is applied here.
void center(MainWindow& window) {
    GtkWindow* w = window.gtk_window();
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    // A window without a GdkWindow is on no monitor yet, so the primary one is used; a display may
    // name no primary, hence the step to the first monitor.
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk)
                              : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    // size() gives a requested size that is still unconfirmed, so set_size followed by center
    // works. With a work area at y 32 of height 1048 and a window 600 high, y becomes 32 + 224 =
    // 256.
    const auto [width, height] = window.size();
    gtk_window_move(w, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

// What one operation gets: its call and the window of the page that made it.
struct Request {
    // These are references into the caller's frame, valid only until run returns. Whatever answers
    // later must copy the CallPtr, not keep the Request.
    GtkApp& app;
    MainWindow& window;
    const std::string& cmd;
    const Json& args;
    const CallPtr& call;

    GtkWindow* gtk() const { return window.gtk_window(); }
    // The answer of operations that have no value to give.
    void done() const { call->resolve(nullptr); }
    void invalid(const char* expected) const { call->reject("invalid args for " + cmd + ": " + expected); }
};

// Which part of the shell an operation needs; one the start did not enable answers "not available".
enum class Needs { Nothing, Dialogs, Opener, Process, Updater };

// run is a plain function pointer, so the table's lambdas cannot capture; what they need comes
// through the Request.
struct Operation {
    std::string_view name;  // after "shell:"
    Needs needs;
    void (*run)(const Request&);
};

void physical_size(const Request& r, int width, int height) {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(r.gtk()));
    r.call->resolve(size_json(width * scale, height * scale));
}

// The step is a template argument so that each instance has the signature of Operation::run and
// fits the table.
template <UpdaterStep step>
void updater(const Request& r) { run_updater(r.app, step, r.cmd, r.args, r.call); }

// The page's shell operations: each one here is granted to the main window's page, every other
// shell:… name is refused ("<cmd> not allowed"). docs/bridge.md describes their arguments and answers.
const Operation kOperations[] = {
    {"app.version", Needs::Nothing, [](const Request& r) { r.call->resolve(r.app.context.version); }},
    {"app.name", Needs::Nothing, [](const Request& r) { r.call->resolve(r.app.context.product_name); }},
    {"window.minimize", Needs::Nothing,
     [](const Request& r) {
         gtk_window_iconify(r.gtk());
         r.done();
     }},
    {"window.toggle_maximize", Needs::Nothing,
     [](const Request& r) {
         if (gtk_window_is_maximized(r.gtk()))
             gtk_window_unmaximize(r.gtk());
         else
             gtk_window_maximize(r.gtk());
         r.done();
     }},
    {"window.is_maximized", Needs::Nothing,
     [](const Request& r) { r.call->resolve(static_cast<bool>(gtk_window_is_maximized(r.gtk()))); }},
    {"window.is_minimized", Needs::Nothing,
     [](const Request& r) { r.call->resolve(r.window.is_minimized().value_or(false)); }},
    {"window.is_visible", Needs::Nothing,
     [](const Request& r) { r.call->resolve(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(r.gtk())))); }},
    {"window.is_focused", Needs::Nothing,
     [](const Request& r) { r.call->resolve(static_cast<bool>(gtk_window_is_active(r.gtk()))); }},
    {"window.close", Needs::Nothing,
     [](const Request& r) {
         // The same path as the window's close button: the page hears of it, the close may be prevented.
         r.window.emit_page_event("close-requested", "{}");
         // dispatch_event returns true when a handler prevents the close, and the window then
         // stays. The call is answered in both cases.
         if (!r.window.dispatch_event(WindowEventKind::CloseRequested)) gtk_widget_destroy(GTK_WIDGET(r.gtk()));
         r.done();
     }},
    {"window.hide", Needs::Nothing,
     [](const Request& r) {
         r.window.hide();
         r.done();
     }},
    {"window.set_size", Needs::Nothing,
     [](const Request& r) {
         auto width = int_arg(r.args, "width");
         auto height = int_arg(r.args, "height");
         // int_arg lets 0 through, also for 0.4 after rounding, so a window size needs this
         // further check.
         if (!width || !height || *width < 1 || *height < 1) return r.invalid("width and height expected");
         r.window.request_size(*width, *height);
         r.done();
     }},
    {"window.set_min_size", Needs::Nothing,
     [](const Request& r) {
         auto width = int_arg(r.args, "width");
         auto height = int_arg(r.args, "height");
         // One value alone is refused. With neither, the branch below passes no hint flags, which
         // lifts the minimum set earlier.
         if (width.has_value() != height.has_value()) return r.invalid("width and height expected");
         GdkGeometry hints{};
         if (width) {
             hints.min_width = *width;
             hints.min_height = *height;
             gtk_window_set_geometry_hints(r.gtk(), nullptr, &hints, GDK_HINT_MIN_SIZE);
         } else {
             gtk_window_set_geometry_hints(r.gtk(), nullptr, &hints, GdkWindowHints(0));
         }
         r.done();
     }},
    {"window.center", Needs::Nothing,
     [](const Request& r) {
         center(r.window);
         r.done();
     }},
    {"window.set_skip_taskbar", Needs::Nothing,
     [](const Request& r) {
         if (!r.args.is_object() || !r.args.contains("skip") || !r.args["skip"].is_boolean())
             return r.invalid("skip expected");
         r.window.set_skip_taskbar(r.args["skip"].get<bool>());
         r.done();
     }},
    {"window.start_dragging", Needs::Nothing,
     [](const Request& r) {
         r.window.begin_move_drag();
         r.done();
     }},
    {"window.inner_size", Needs::Nothing,
     [](const Request& r) {
         // Measures the web view and not the window, so the answer is the area the page has.
         GtkAllocation allocation;
         gtk_widget_get_allocation(GTK_WIDGET(r.window.web_view()), &allocation);
         physical_size(r, allocation.width, allocation.height);
     }},
    {"window.outer_size", Needs::Nothing,
     [](const Request& r) {
         int width = 0, height = 0;
         gtk_window_get_size(r.gtk(), &width, &height);
         physical_size(r, width, height);
     }},
    {"window.scale_factor", Needs::Nothing,
     [](const Request& r) { r.call->resolve(gtk_widget_get_scale_factor(GTK_WIDGET(r.gtk()))); }},
    {"window.current_monitor", Needs::Nothing, [](const Request& r) { r.call->resolve(monitor_json(r.window)); }},
    {"dialog.message", Needs::Dialogs, [](const Request& r) { message_dialog(r.window, r.args, r.call); }},
    {"dialog.open", Needs::Dialogs, [](const Request& r) { open_dialog(r.window, r.args, r.call); }},
    {"opener.open_url", Needs::Opener,
     [](const Request& r) {
         auto url = string_arg(r.args, "url");
         if (!url) return r.invalid("url expected");
         auto opened = r.app.open_url(*url);
         if (!opened) return r.call->reject(opened.error());
         r.done();
     }},
    // Answers only when the new start could not happen.
    {"process.restart", Needs::Process,
     [](const Request& r) { r.call->reject("Neustart fehlgeschlagen: " + r.app.restart_in_place()); }},
    {"updater.check", Needs::Updater, updater<UpdaterStep::Check>},
    {"updater.download", Needs::Updater, updater<UpdaterStep::Download>},
    {"updater.install", Needs::Updater, updater<UpdaterStep::Install>},
    {"updater.download_and_install", Needs::Updater, updater<UpdaterStep::DownloadAndInstall>},
};

// Matches the full name, case included: "shell:window.hide" is looked up as "window.hide". The
// pointer leads into the constant table and stays valid.
const Operation* find_operation(std::string_view cmd) {
    constexpr std::string_view prefix = "shell:";
    if (!cmd.starts_with(prefix)) return nullptr;
    for (const auto& op : kOperations)
        if (op.name == cmd.substr(prefix.size())) return &op;
    return nullptr;
}

bool enabled(const GtkApp& app, Needs needs) {
    switch (needs) {
        case Needs::Nothing: return true;
        case Needs::Dialogs: return app.dialogs_enabled;
        case Needs::Opener: return app.opener_enabled;
        case Needs::Process: return app.process_enabled;
        case Needs::Updater: return app.updater_enabled;
    }
    // Reached only by a value outside the enumerators, which then counts as not enabled.
    return false;
}

}  // namespace

// Puts the prefix back that find_operation strips, so each name here can be passed to
// handle_shell_operation as it is.
std::vector<std::string> shell_operation_names() {
    std::vector<std::string> names;
    for (const auto& op : kOperations) names.push_back("shell:" + std::string(op.name));
    return names;
}

void handle_shell_operation(GtkApp& app, MainWindow& window, const std::string& cmd, const Json& args,
                            const CallPtr& call) {
    const Operation* op = find_operation(cmd);
    // Unknown names are refused first, so "not available" is said only of operations that exist.
    if (!op) return call->reject(cmd + " not allowed");
    if (!enabled(app, op->needs)) return call->reject(cmd + " not available");
    op->run(Request{app, window, cmd, args, call});
}

}  // namespace shell
