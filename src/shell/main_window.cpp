
/*
 * Builds the GTK window with its WebKit view and carries events and requests between the window
 * system, the page and the application. GTK and WebKit signals land in the free functions, which
 * use emit_page_event to tell the page and dispatch_event to ask the registered handlers. Messages
 * from the page go the other way, through the script message handler to GtkApp. Requests that may
 * come from other threads hop to the main thread first and hold a shared pointer while they wait,
 * so the object has to live in a shared_ptr. The constructor only builds and connects; open() must
 * follow to load the page and show the window.
 */
#include "common/diagnostics.hpp"
#include "shell/main_window.hpp"
#include "shell/gtk_app.hpp"
#include "shell/main_queue.hpp"
#include "shell/url_rules.hpp"

namespace shell {

namespace {

// Runs `work` on the main thread: at once when already there, else queued in order.
template <class F>
void on_main(std::shared_ptr<MainWindow> self, F work) {
    // On the main thread the work is finished when the call returns, and it may run ahead of work
    // that other threads have queued.
    if (on_main_thread()) {
        work(*self);
        return;
    }
    // The queued closure owns a reference, so the window object stays alive until the work has
    // run. It is mutable because the work may move its captures out, as on_event does.
    post_to_main([self = std::move(self), work = std::move(work)]() mutable { work(*self); });
}

// TRUE stops GTK's default, which would destroy the window; FALSE lets it go on and so leads to
// on_destroy. The page is only informed: the script runs later, and the handlers' answer alone
// decides here.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    window->emit_page_event("close-requested", "{}");
    return window->dispatch_event(WindowEventKind::CloseRequested) ? TRUE : FALSE;
}

// FALSE lets GTK's own focus handling run afterwards; the handlers' answer has no effect here.
gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    window->emit_page_event("focus-changed", R"({"focused":true})");
    window->dispatch_event(WindowEventKind::Focused);
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    window->emit_page_event("focus-changed", R"({"focused":false})");
    window->dispatch_event(WindowEventKind::Unfocused);
    return FALSE;
}

// GTK sends this event for moves as well, so handlers can get Resized with an unchanged size. The
// size is noted first, so a handler that asks size() sees a pending request already settled if
// this event confirmed it.
gboolean on_configure(GtkWidget*, GdkEvent* event, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    window->note_configured(event->configure.width, event->configure.height);
    window->dispatch_event(WindowEventKind::Resized);
    return FALSE;
}

// Reached both when the default of delete-event destroys the window and when window.close does so
// directly. Handlers get their last event before the application is told to exit.
void on_destroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    window->dispatch_event(WindowEventKind::Destroyed);
    // A close that nobody prevented ends the application.
    window->app().exit(0);
}

// Runs before the web view's own handling, so the press is already stored when the page reacts to
// it and asks for a drag. FALSE lets the press reach the page.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    static_cast<MainWindow*>(self)->note_button_press(event);
    return FALSE;
}

// One load passes through several states; counting only the commit raises the generation once per
// page, at the moment the new document replaces the old one.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<MainWindow*>(self)->note_load_committed();
}

// The navigation lock: the app's pages stay, links to the web, mail and phone go to the
// desktop's handler, everything else (a dropped file among them) is dropped.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    // A response of a type the view cannot display is dropped here. FALSE for the others leaves
    // them to WebKit's default, which carries on with the load.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string target = uri ? uri : "";
    const Navigation kind = classify_navigation(target);
    // A request for a new window is also decided here, and even an allowed address fails this test
    // then, so the app's own pages do not open a second window.
    if (kind == Navigation::Allow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // The view drops the navigation in all remaining cases; only an external address is then
    // passed on. TRUE tells WebKit that the decision has been made.
    webkit_policy_decision_ignore(decision);
    if (kind == Navigation::External) {
        auto opened = window->app().open_url(target);
        if (!opened) common::warn("Adresse konnte nicht geöffnet werden: " + opened.error());
    }
    return TRUE;
}

// Returning null tells WebKit that no new view was made.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    // No new windows; a web link meant for one goes to the system browser.
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && classify_navigation(uri) == Navigation::External)
        (void)static_cast<MainWindow*>(self)->app().open_url(uri);
    return nullptr;
}

// Carries the callback through the C API's untyped data pointer. evaluate() allocates it and
// on_evaluated frees it.
struct EvalDone {
    std::function<void()> done;
};

// Runs once for each evaluate(), after success and failure alike. The finish call hands over
// either a value or an error, and both belong to the caller, so both are released; the script's
// result is not passed on. The callback may be empty, as it is for emit_page_event.
void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<EvalDone> done(static_cast<EvalDone*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    if (done->done) done->done();
}

}  // namespace

// The signal connections below store a plain `this` without taking a reference, so this object has
// to outlive the widgets that emit them.
MainWindow::MainWindow(GtkApp& app, const WindowSettings& settings, WebKitWebContext* web_context,
                       bool automation)
    : app_(app),
      label_(settings.label),
      visible_at_start_(settings.visible),
      focus_at_start_(settings.focus) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), settings.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), settings.width, settings.height);
    if (!settings.decorations && settings.shadow) {
        // No title bar of the system's, but GTK's own frame around the page: it draws the shadow
        // and takes the mouse at the edges and corners for resizing, which an undecorated
        // window has neither of.
        // The title bar is a box never shown: it takes no room; the page draws its own.
        gtk_window_set_titlebar(GTK_WINDOW(window_), gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    } else {
        // Taken when decorations are on, whatever the shadow setting, or when both are off; in the
        // second case the window has no frame at all. A title bar as in the other branch has to be
        // set before the window is realized, which is why this is settled here.
        gtk_window_set_decorated(GTK_WINDOW(window_), settings.decorations);
    }
    gtk_window_set_resizable(GTK_WINDOW(window_), settings.resizable);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), settings.skip_taskbar);
    gtk_window_set_accept_focus(GTK_WINDOW(window_), TRUE);
    if (settings.centered) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    if (app.context.default_window_icon) {
        // Without a usable pixbuf the window keeps GTK's default icon. The window takes its own
        // reference, so the one held here is dropped.
        if (GdkPixbuf* pixbuf = pixbuf_from_icon(*app.context.default_window_icon)) {
            gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
            g_object_unref(pixbuf);
        }
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The name must match the detail after "::" in the signal below, or the page's messages reach
    // no handler. The null world name means the page's ordinary scripts can see it.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "kestrum", nullptr);
    // TRUE marks the message as handled; answering through `reply` is left to handle_page_message.
    g_signal_connect(content, "script-message-with-reply-received::kestrum",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                         auto* window = static_cast<MainWindow*>(self);
                         window->app().handle_page_message(*window, value, reply);
                         return TRUE;
                     }),
                     this);

    // These three properties can only be set during construction, hence g_object_new and a content
    // manager prepared beforehand.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                         "user-content-manager", content,
                                         "is-controlled-by-automation", automation ? TRUE : FALSE,
                                         nullptr));
    g_object_unref(content);
    WebKitSettings* web_settings = webkit_web_view_get_settings(view_);
    // Scripts cannot open windows without a user action; attempts that follow one still arrive at
    // on_create.
    webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(web_settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(web_settings, FALSE);
    if (automation) webkit_settings_set_enable_write_console_messages_to_stdout(web_settings, TRUE);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);

    // The window takes ownership of the view, which is then freed with it.
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    // Shows only the view inside the still hidden window, so that later a plain show of the window
    // is enough.
    gtk_widget_show(GTK_WIDGET(view_));
}

MainWindow::~MainWindow() = default;

void MainWindow::open(const std::string& uri) {
    // The load starts the web process before the window maps: a web view that becomes visible
    // while its web process is still setting up makes WebKit's first draw wait for that process
    // (up to half a second, in about a third of the starts here).
    webkit_web_view_load_uri(view_, uri.c_str());
    // With `visible` off the page loads all the same, and show() can bring the window up later.
    // The focus setting counts only for a window shown here.
    if (visible_at_start_) gtk_widget_show(window_);
    if (visible_at_start_ && focus_at_start_) gtk_window_present(GTK_WINDOW(window_));
}

// gtk_window_resize only asks; GTK keeps reporting the old size until the window system answers.
// The request is remembered to bridge that gap.
void MainWindow::request_size(int width, int height) {
    pending_size_ = std::pair{width, height};
    gtk_window_resize(GTK_WINDOW(window_), width, height);
}

std::pair<int, int> MainWindow::size() const {
    if (pending_size_) return *pending_size_;
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    return {width, height};
}

// Only an exact match ends the wait. With 1000x700 pending, a configure event still carrying
// 800x600 changes nothing, and size() keeps answering 1000x700.
void MainWindow::note_configured(int width, int height) {
    if (pending_size_ && *pending_size_ == std::pair{width, height}) pending_size_.reset();
}

void MainWindow::set_skip_taskbar(bool skip) {
    on_main(shared_from_this(), [skip](MainWindow& w) {
        gtk_window_set_skip_taskbar_hint(w.gtk_window(), skip);
    });
}

void MainWindow::unminimize() {
    on_main(shared_from_this(), [](MainWindow& w) { gtk_window_deiconify(w.gtk_window()); });
}

void MainWindow::show() {
    on_main(shared_from_this(), [](MainWindow& w) { gtk_widget_show(GTK_WIDGET(w.gtk_window())); });
}

void MainWindow::set_focus() {
    on_main(shared_from_this(), [](MainWindow& w) { gtk_window_present(w.gtk_window()); });
}

// The choice between hiding and minimising is made when the work runs on the main thread, so it
// follows the tray's state at that moment.
void MainWindow::hide() {
    on_main(shared_from_this(), [](MainWindow& w) {
        if (w.app().has_tray()) {
            gtk_widget_hide(GTK_WIDGET(w.gtk_window()));
            return;
        }
        // Without a tray the taskbar is the only way back to a minimised window.
        gtk_window_set_skip_taskbar_hint(w.gtk_window(), FALSE);
        gtk_window_iconify(w.gtk_window());
    });
}

// Touches GTK directly instead of going through on_main, so it must be called on the main thread.
void MainWindow::keep_reachable() {
    GtkWindow* w = gtk_window();
    gtk_window_set_skip_taskbar_hint(w, FALSE);
    if (gtk_widget_get_visible(GTK_WIDGET(w))) return;
    // Minimising before showing makes the window appear already minimised instead of flashing up
    // first. A window that was visible has returned above with just its taskbar entry restored.
    gtk_window_iconify(w);
    gtk_widget_show(GTK_WIDGET(w));
}

// Unlike the other requests this one needs an answer, so it uses call_on_main. An empty result
// means that the window has no GdkWindow yet and its state is unknown.
std::optional<bool> MainWindow::is_minimized() {
    auto ask = [](MainWindow& w) -> std::optional<bool> {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.gtk_window()));
        if (!gdk) return std::nullopt;
        return (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    };
    return call_on_main([self = shared_from_this(), ask] { return ask(*self); });
}

// Handlers are added on the main thread, where they are also called, so the list needs no lock.
// When called from another thread, events sent before the queued work runs do not reach the new
// handler.
void MainWindow::on_event(WindowEventHandler handler) {
    on_main(shared_from_this(), [handler = std::move(handler)](MainWindow& w) mutable {
        w.handlers_.push_back(std::move(handler));
    });
}

// Goes through the whole list even after one handler has prevented the default: with answers true
// and false both have run and the result is true. No handlers means false.
bool MainWindow::dispatch_event(WindowEventKind kind) {
    bool prevent = false;
    for (auto& handler : handlers_)
        if (handler(kind)) prevent = true;
    return prevent;
}

void MainWindow::note_button_press(GdkEventButton* event) {
    last_button_ = static_cast<int>(event->button);
    last_root_x_ = event->x_root;
    last_root_y_ = event->y_root;
    last_time_ = event->time;
}

// The page's request arrives after the press itself is over as an event, while GTK needs that
// press's button, screen position and time to start the move. Before the first press the button is
// 0 and nothing happens.
void MainWindow::begin_move_drag() {
    if (last_button_ == 0) return;
    gtk_window_begin_move_drag(gtk_window(), last_button_, static_cast<int>(last_root_x_),
                               static_cast<int>(last_root_y_), last_time_);
}

// Returns before the script has run. Ownership of the EvalDone passes to on_evaluated.
void MainWindow::evaluate(const std::string& script, std::function<void()> done) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, on_evaluated,
                                        new EvalDone{std::move(done)});
}

// The name is encoded as a JSON string, but the payload goes into the script as it stands, so
// callers must pass valid JSON. Gaining focus yields
// window.__kestrumEvent&&window.__kestrumEvent("focus-changed",{"focused":true}); the && makes it
// a no-op on a page without that function.
void MainWindow::emit_page_event(const std::string& name, const std::string& payload_json) {
    const std::string script = "window.__kestrumEvent&&window.__kestrumEvent(" +
                               Json(name).dump() + "," + payload_json + ")";
    evaluate(script, nullptr);
}

}  // namespace shell
