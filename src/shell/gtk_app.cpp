/*
 * Gathers start-up choices in one GtkApp through a builder, then runs them as a GTK main loop
 * around one window, whose page comes from the embedded asset table over a custom URI scheme.
 * run() is order-bound: the context is stored first because later steps read it, and the
 * single-instance check precedes the web context, the window and the setup hook. Callbacks for
 * signals, assets and automation hold plain pointers into the builder or its app, so both must
 * outlive the loop. Exit and restart are queued to the main thread and normally end in _exit or
 * execv, not in a return from run().
 */
#include <cstdio>

#include <csignal>

#include <glib-unix.h>
#include <unistd.h>

#include "common/cmdline.hpp"
#include "common/diagnostics.hpp"
#include "shell/gtk_app.hpp"
#include "shell/logo.hpp"
#include "shell/updater_operations.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/main_queue.hpp"
#include "shell/url_rules.hpp"
#include "update/appimage.hpp"

namespace shell {

namespace {

// What a restart starts: the AppImage file for an AppImage (the running binary sits inside its
// mount), else the program this process runs.
std::string start_executable(update::PackageKind package_kind) {
    if (auto appimage = update::running_appimage(package_kind); !appimage.empty()) return appimage;
    char exe[4096];
    // readlink adds no terminating zero, so the string is built from the returned length. A
    // failure gives an empty path, which restart_in_place() later reports as an unknown program
    // path.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    return std::string(exe, static_cast<std::size_t>(n));
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const EmbeddedAsset* asset = nullptr;
    if (uri && is_app_uri(uri)) {
        const char* path = webkit_uri_scheme_request_get_path(request);
        asset = lookup_asset(app->context.assets, path ? path : "");
    }
    // A foreign URI and an unknown path both arrive here with a null asset, so the page sees the
    // same not-found error for either. The request takes its own copy of the error, hence the
    // free.
    if (!asset) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The stream reads the asset's bytes in place and, with a null destroy function, never frees
    // them; they must stay valid until the response has been read.
    GInputStream* stream = g_memory_input_stream_new_from_data(asset->data,
                                                               static_cast<gssize>(asset->size), nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->size));
    const std::string mime = mime_type_for(asset->key);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The comparison is exact: if mime_type_for() ever returned "text/html; charset=utf-8", pages
    // would be served without their policy.
    if (mime == "text/html")
        soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
    // This call takes over the headers, so they are not released below, unlike the response and
    // the stream.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// Automation drives the application's existing view instead of getting a new one; before the
// window exists the answer is null.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    return app->main_window ? app->main_window->web_view() : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app->context.product_name.c_str());
    const auto& v = app->context.semver;
    webkit_application_info_set_version(info, v.major, v.minor, v.patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), app);
}

// Local storage and the other website data survive restarts only with a persistent place.
WebKitWebContext* make_web_context(GtkApp& app, bool automation) {
    // The identifier names both the data and the cache folder, so changing it makes the page start
    // with empty storage.
    const std::string id = app.context.identifier.empty() ? "kestrum" : app.context.identifier;
    gchar* data_dir = g_build_filename(g_get_user_data_dir(), id.c_str(), "webview", nullptr);
    gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), id.c_str(), "webview", nullptr);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    g_free(data_dir);
    g_free(cache_dir);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // The app's address goes to serve_asset without a destroy callback: the context does not own
    // it, and the app must outlive every request.
    webkit_web_context_register_uri_scheme(context, "kestrum", serve_asset, &app, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "kestrum");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "kestrum");
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &app);
    }
    return context;
}

// The setters only record values; nothing takes effect until run(). Signal sources receive `this`,
// so the builder must stay alive and in place while the loop runs.
class GtkBuilder : public Builder {
public:
    GtkBuilder() : app_(std::make_unique<GtkApp>()) {}

    Builder& single_instance(SecondInstanceHandler handler) override {
        app_->second_instance_handler = std::move(handler);
        return *this;
    }
    Builder& dialogs() override { app_->dialogs_enabled = true; return *this; }
    Builder& opener() override { app_->opener_enabled = true; return *this; }
    Builder& updater() override { app_->updater_enabled = true; return *this; }
    Builder& process() override { app_->process_enabled = true; return *this; }
    Builder& setup(SetupHook hook) override { app_->setup_hook = std::move(hook); return *this; }
    Builder& manage(std::shared_ptr<void> state) override {
        app_->managed.push_back(std::move(state));
        return *this;
    }
    Builder& commands(Dispatcher dispatcher) override {
        app_->dispatcher = std::move(dispatcher);
        return *this;
    }
    Builder& quit_on_signals(std::function<void(App&)> quit) override {
        quit_ = std::move(quit);
        return *this;
    }

    common::Result<int, std::string> run(Context context) override {
        GtkApp& app = *app_;
        app.context = std::move(context);
        if (!app.context.default_window_icon) app.context.default_window_icon = draw_logo();
        init_main_queue();
        // The checking variant returns false without a display, where gtk_init would end the
        // process and leave no chance to return an error.
        if (!gtk_init_check(nullptr, nullptr))
            return common::err("GTK konnte nicht gestartet werden (keine Anzeige?)");
        // From here on a signal waits for the main loop instead of ending the process.
        if (quit_) {
            g_unix_signal_add(SIGTERM, &GtkBuilder::on_quit_signal, this);
            g_unix_signal_add(SIGINT, &GtkBuilder::on_quit_signal, this);
        }
        g_set_prgname(app.context.identifier.c_str());
        app.restart_path = start_executable(app.context.package_kind);
        if (app.updater_enabled) app.updater = make_updater(app.context);
        g_set_application_name(app.context.product_name.c_str());

        // The single-instance check comes before anything is shown.
        if (app.second_instance_handler) {
            auto outcome = app.single_instance.acquire(
                app.context.identifier,
                [&app](const std::vector<std::string>& args, const std::string& cwd) {
                    (*app.second_instance_handler)(app, args, cwd);
                });
            // Only a hand-over stops the start, and it counts as success. Every other outcome goes
            // on, so a missing session bus does not keep the program from running.
            if (outcome == SingleInstance::Outcome::HandedOver) return 0;
        }

        // Presence alone decides, not the value: KESTRUM_AUTOMATION=0 turns automation on too.
        const bool automation = g_getenv("KESTRUM_AUTOMATION") != nullptr;
        WebKitWebContext* web_context = make_web_context(app, automation);
        app.main_window = std::make_shared<MainWindow>(app, app.context.window, web_context, automation);
        g_object_unref(web_context);
        std::string page = app.context.window.url;
        // One leading slash is dropped because the join adds one: "/index.html" and "index.html"
        // both end as the origin plus "/index.html". An empty page gives the origin plus "/".
        if (!page.empty() && page.front() == '/') page.erase(0, 1);
        app.main_window->open(std::string(kAppOrigin) + "/" + page);

        // The hook runs after the window exists but before the loop starts, so it can look the
        // window up, while work it posts to the main loop waits for gtk_main. An error here skips
        // the loop altogether.
        if (app.setup_hook) {
            auto done = app.setup_hook(app);
            if (!done) return common::err("Einrichtung fehlgeschlagen: " + done.error());
        }
        gtk_main();
        return 0;
    }

private:
    // A second signal while the quit is under way changes nothing.
    static gboolean on_quit_signal(gpointer data) {
        auto* self = static_cast<GtkBuilder*>(data);
        if (!self->quitting_) {
            self->quitting_ = true;
            self->quit_(*self->app_);
        }
        // Keeping the source keeps the signal caught. Removing it would restore the default
        // action, and a second SIGTERM would kill the process in the middle of the quit.
        return G_SOURCE_CONTINUE;
    }

    std::unique_ptr<GtkApp> app_;
    std::function<void(App&)> quit_;
    bool quitting_ = false;
};

}  // namespace

std::unique_ptr<Builder> make_gtk_builder() { return std::make_unique<GtkBuilder>(); }

std::vector<WindowPtr> GtkApp::windows() {
    if (main_window) return {main_window};
    return {};
}

WindowPtr GtkApp::window(const std::string& label) {
    if (main_window && main_window->label() == label) return main_window;
    return nullptr;
}

common::Result<void, std::string> GtkApp::create_tray(TraySpec spec) {
    // The callback copies on_unavailable, so it does not depend on `spec` after this call. On a
    // loss the window is made reachable before the core is told; a returning host needs no action
    // here.
    return tray.create(spec, context.identifier, [this, lost = spec.on_unavailable](bool present) {
        if (present) return;
        if (main_window) main_window->keep_reachable();
        if (lost) lost("the StatusNotifier host left the session bus");
    });
}

void GtkApp::exit(int code) {
    // Command tasks may still run on their threads: leave without running destructors.
    post_to_main([this, code] {
        // The name is given up first so that a new start can take it, and the streams are flushed
        // by hand because _exit skips that.
        single_instance.release();
        std::fflush(nullptr);
        _exit(code);
    });
}

void GtkApp::restart() {
    post_to_main([this] {
        // A successful restart never returns, so reaching the next line already means failure and
        // needs no test.
        const std::string why = restart_in_place();
        common::warn("Neustart fehlgeschlagen: " + why);
    });
}

std::string GtkApp::restart_in_place() {
    std::vector<std::string> args = common::own_command_line();
    if (restart_path.empty() || args.empty()) return "Programmpfad unbekannt";
    // A program that cannot be started is found before the name is given up.
    if (access(restart_path.c_str(), X_OK) != 0) return common::errno_text(errno);
    // Only the program name changes; the remaining arguments carry over to the new process as they
    // were.
    args[0] = restart_path;
    std::vector<char*> argv;
    // These pointers refer into the strings of `args`, which must not be changed or resized before
    // execv. The closing null marks the end of the list.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The new process must be able to take the single-instance name.
    single_instance.release();
    std::fflush(nullptr);
    execv(restart_path.c_str(), argv.data());
    // errno is turned into text before anything else runs, since reclaiming the name could
    // overwrite it.
    const std::string why = common::errno_text(errno);
    // This process goes on: it keeps being the one instance.
    single_instance.reclaim();
    return why;
}

void GtkApp::run_on_main(std::function<void()> work) { post_to_main(std::move(work)); }

common::Result<void, std::string> GtkApp::open_url(const std::string& url) {
    // The check runs on the calling thread, so a refused address never reaches the main loop or
    // the desktop's handler.
    if (!opener_allows(url)) return common::err("URL not allowed: " + url);
    auto launch = [url]() -> common::Result<void, std::string> {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
            std::string message = error ? error->message : "unknown error";
            if (error) g_error_free(error);
            return common::err(message);
        }
        return {};
    };
    return call_on_main(launch);
}

// Gives null unless the buffer matches the dimensions exactly: 32 by 32 needs 4096 bytes. The
// product is computed as size_t to avoid int overflow. The caller owns the returned pixbuf.
GdkPixbuf* pixbuf_from_icon(const Icon& icon) {
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4)
        return nullptr;
    // g_bytes_new copies the pixels, so the pixbuf stays valid after the icon is gone.
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                  icon.height, icon.width * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

}  // namespace shell
