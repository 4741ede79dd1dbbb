// The shell:… operations of the page. Each answers its call; dialogs answer when closed.
#include <cmath>

#include "shell/shell_operations.hpp"
#include "shell/gtk_app.hpp"
#include "shell/updater_operations.hpp"

namespace shell {

namespace {

Json size_json(int width, int height) { return Json{{"width", width}, {"height", height}}; }

// Missing, non-numeric, negative and too large values all come back empty. The range is checked
// before rounding, so the conversion to int cannot overflow. 799.6 becomes 800, 0.4 becomes 0 and
// 100000 still passes; a caller that cannot use 0 must check for it.
std::optional<int> int_arg(const Json& args, const char* key) {
    if (!args.is_object() || !args.contains(key) || !args[key].is_number()) return std::nullopt;
    const double v = args[key].get<double>();
    if (!std::isfinite(v) || v < 0 || v > 100000) return std::nullopt;
    return static_cast<int>(std::lround(v));
}

// An empty string counts as present, so the callers' value_or defaults apply only when the key is
// missing or holds another type.
std::optional<std::string> string_arg(const Json& args, const char* key) {
    if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return std::nullopt;
    return args[key].get<std::string>();
}

// Keeps the page's call alive while a dialog is open. It is allocated when the signal is connected
// and freed by the response handler.
struct DialogAnswer {
    CallPtr call;
};

// Returns as soon as the dialog is on screen; the call is resolved later, from the response
// handler. The page gets true only for the first button, and false for the second or for closing
// the dialog.
void message_dialog(MainWindow& window, const Json& args, const CallPtr& call) {
    const std::string title = string_arg(args, "title").value_or("");
    const std::string message = string_arg(args, "message").value_or("");
    const std::string kind = string_arg(args, "kind").value_or("info");
    // Any kind other than the two below, a misspelt one included, is shown as information.
    GtkMessageType type = GTK_MESSAGE_INFO;
    if (kind == "warning") type = GTK_MESSAGE_WARNING;
    if (kind == "error") type = GTK_MESSAGE_ERROR;
    // The position decides the meaning: the first text is the confirming button, the second the
    // cancelling one. From ["Ja", "Nein", "Später"] the third is ignored, and entries that are not
    // strings are skipped before counting.
    std::vector<std::string> buttons;
    if (args.is_object() && args.contains("buttons") && args["buttons"].is_array())
        for (const auto& b : args["buttons"])
            if (b.is_string()) buttons.push_back(b.get<std::string>());
    // Guarantees that buttons[0] exists below.
    if (buttons.empty()) buttons.push_back("OK");

    // Text, never markup: the message may come from the service.
    GtkWidget* dialog = gtk_message_dialog_new(window.gtk_window(),
                                               GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               type, GTK_BUTTONS_NONE, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // Added before the confirming button because GTK lays the buttons out in the order they are
    // added, which puts the confirming one last.
    if (buttons.size() > 1) gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[1].c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[0].c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    // The response handler takes over the DialogAnswer and frees it on return, so it may run only
    // once; destroying the dialog right after the answer ensures that.
    g_signal_connect(dialog, "response",
                     G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                         std::unique_ptr<DialogAnswer> answer(static_cast<DialogAnswer*>(data));
                         answer->call->resolve(response == GTK_RESPONSE_OK);
                         gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     new DialogAnswer{call});
    gtk_widget_show_all(dialog);
}

// Like message_dialog it returns at once and answers later. The page receives one path as a
// string, or null.
void open_dialog(MainWindow& window, const Json& args, const CallPtr& call) {
    const bool directory = args.is_object() && args.value("directory", false);
    const std::string title = string_arg(args, "title").value_or(directory ? "Ordner wählen" : "Datei öffnen");
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.c_str(), window.gtk_window(),
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        "_Auswählen", "_Abbrechen");
    // Sets the folder the dialog starts in; it does not preselect a file.
    if (auto path = string_arg(args, "defaultPath"))
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), path->c_str());
    g_signal_connect(chooser, "response",
                     G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                         std::unique_ptr<DialogAnswer> answer(static_cast<DialogAnswer*>(data));
                         // Stays null when the user cancels, and also when the choice has no local
                         // file name, so the page cannot tell these two apart.
                         Json chosen = nullptr;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                                 chosen = std::string(file);
                                 g_free(file);
                             }
                         }
                         answer->call->resolve(chosen);
                         // Drops the reference from gtk_file_chooser_native_new. A native chooser
                         // is no widget and is not owned by its parent window, so that reference
                         // is what kept it alive while open.
                         g_object_unref(d);
                     }),
                     new DialogAnswer{call});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Gives null while the window has no GdkWindow, that is before it is realized, or when no monitor
// is found. GDK measures in logical pixels, and everything here is multiplied into device pixels:
// a 1920x1080 geometry at scale 2 is reported as 3840x2160. The name is null if GDK knows no
// model.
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
    const char* model = gdk_monitor_get_model(monitor);
    return Json{{"name", model ? Json(model) : Json(nullptr)},
                {"size", size_json(geometry.width * scale, geometry.height * scale)},
                {"workArea", size_json(workarea.width * scale, workarea.height * scale)},
                {"position", Json{{"x", geometry.x * scale}, {"y", geometry.y * scale}}},
                {"scaleFactor", scale}};
}

// Uses the monitor the window is on, or the primary one while it has no GdkWindow, then the first
// one; without a monitor the window stays where it is. It works in logical pixels throughout, so
// no scale is applied.
void center(MainWindow& window) {
    GtkWindow* w = window.gtk_window();
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk)
                              : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    // Asks size() rather than GTK, so a resize just requested already counts. For a work area of
    // 1920x1048 at (0, 32) and a window of 800x600 the position is x = 560 and y = 32 + 224 = 256.
    const auto [width, height] = window.size();
    gtk_window_move(w, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

}  // namespace

// Compares the name with one operation after another; a branch that matches answers the call and
// returns, or passes it to a function that answers. GTK is used directly, so this must run on the
// main thread.
void handle_shell_operation(GtkApp& app, MainWindow& window, const std::string& cmd,
                            const Json& args, const CallPtr& call) {
    GtkWindow* w = window.gtk_window();
    GtkWidget* widget = GTK_WIDGET(w);
    // The command must have at least these six characters, or substr throws. "shell:window.hide"
    // becomes "window.hide".
    const std::string op = cmd.substr(6);  // after "shell:"

    if (op == "app.version") return call->resolve(app.context.version);
    if (op == "app.name") return call->resolve(app.context.product_name);

    if (op == "window.minimize") {
        gtk_window_iconify(w);
        return call->resolve(nullptr);
    }
    if (op == "window.toggle_maximize") {
        if (gtk_window_is_maximized(w))
            gtk_window_unmaximize(w);
        else
            gtk_window_maximize(w);
        return call->resolve(nullptr);
    }
    if (op == "window.is_maximized") return call->resolve(static_cast<bool>(gtk_window_is_maximized(w)));
    // An unknown state, when the window is not realized yet, is reported as not minimised.
    if (op == "window.is_minimized") return call->resolve(window.is_minimized().value_or(false));
    if (op == "window.is_visible") return call->resolve(static_cast<bool>(gtk_widget_get_visible(widget)));
    if (op == "window.is_focused") return call->resolve(static_cast<bool>(gtk_window_is_active(w)));
    if (op == "window.close") {
        // The same path as the window's close button: the page hears of it, the close may be prevented.
        window.emit_page_event("close-requested", "{}");
        // Destroying directly sends no delete-event, which is why the handlers are asked here. The
        // destroy signal fires inside this call, so the Destroyed event and the request to exit
        // come before the answer below.
        if (!window.dispatch_event(WindowEventKind::CloseRequested)) gtk_widget_destroy(widget);
        return call->resolve(nullptr);
    }
    if (op == "window.hide") {
        window.hide();
        return call->resolve(nullptr);
    }
    if (op == "window.set_size") {
        auto width = int_arg(args, "width");
        auto height = int_arg(args, "height");
        // int_arg lets 0 through, but a GTK window cannot be resized to it, so both sides must be
        // at least 1.
        if (!width || !height || *width < 1 || *height < 1)
            return call->reject("invalid args for " + cmd + ": width and height expected");
        window.request_size(*width, *height);
        return call->resolve(nullptr);
    }
    if (op == "window.set_min_size") {
        auto width = int_arg(args, "width");
        auto height = int_arg(args, "height");
        // Both values set a minimum, neither removes it, and one alone is an error. An unusable
        // value counts as missing, since int_arg returns nothing for it.
        if (width.has_value() != height.has_value())
            return call->reject("invalid args for " + cmd + ": width and height expected");
        GdkGeometry hints{};
        if (width) {
            hints.min_width = *width;
            hints.min_height = *height;
            gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
        } else {
            // An empty hint mask tells GTK that no limit applies any more, which lifts an earlier
            // minimum.
            gtk_window_set_geometry_hints(w, nullptr, &hints, GdkWindowHints(0));
        }
        return call->resolve(nullptr);
    }
    if (op == "window.center") {
        center(window);
        return call->resolve(nullptr);
    }
    if (op == "window.set_skip_taskbar") {
        // Only a real boolean is accepted; 0, 1 or a string is rejected, not converted.
        if (!args.is_object() || !args.contains("skip") || !args["skip"].is_boolean())
            return call->reject("invalid args for " + cmd + ": skip expected");
        window.set_skip_taskbar(args["skip"].get<bool>());
        return call->resolve(nullptr);
    }
    if (op == "window.start_dragging") {
        window.begin_move_drag();
        return call->resolve(nullptr);
    }
    // The inner size is the web view's area, the outer one GTK's size of the window. Both are
    // answered in device pixels, so 800x600 at scale 2 gives 1600x1200. window.set_size takes
    // unscaled values, so a size read here must be divided by the scale factor before it is sent
    // back.
    if (op == "window.inner_size" || op == "window.outer_size") {
        const int scale = gtk_widget_get_scale_factor(widget);
        int width = 0, height = 0;
        if (op == "window.inner_size") {
            GtkAllocation allocation;
            gtk_widget_get_allocation(GTK_WIDGET(window.web_view()), &allocation);
            width = allocation.width;
            height = allocation.height;
        } else {
            gtk_window_get_size(w, &width, &height);
        }
        return call->resolve(size_json(width * scale, height * scale));
    }
    if (op == "window.scale_factor") return call->resolve(gtk_widget_get_scale_factor(widget));
    if (op == "window.current_monitor") return call->resolve(monitor_json(window));

    // With its feature switched off, this and the following operations match no branch and end in
    // the rejection at the bottom, just like an unknown name.
    if (op == "dialog.message" && app.dialogs_enabled) return message_dialog(window, args, call);
    if (op == "dialog.open" && app.dialogs_enabled) return open_dialog(window, args, call);
    if (op == "opener.open_url" && app.opener_enabled) {
        auto url = string_arg(args, "url");
        if (!url) return call->reject("invalid args for " + cmd + ": url expected");
        auto opened = app.open_url(*url);
        if (!opened) return call->reject(opened.error());
        return call->resolve(nullptr);
    }
    if (op == "process.restart" && app.process_enabled) {
        // Answers only when the new start could not happen.
        return call->reject("Neustart fehlgeschlagen: " + app.restart_in_place());
    }
    // Tests for the prefix only. The name is passed on with "updater." still in front.
    if (op.rfind("updater.", 0) == 0 && app.updater_enabled) return handle_updater_operation(app, op, args, call);
    // Names the full command, with its "shell:" prefix, so the page sees exactly what it sent.
    call->reject(cmd + " not available");
}

}  // namespace shell
