// The baseline: the smallest WebKitGTK window showing a static page.
// With --round-trip N the page instead calls a script-message handler that answers at once, N times
// in sequence, and the mean per call is printed: WebKit's own cost of a round trip. With --blank the
// page stays white for ever: the start-up benchmark checks that it never counts it as painted.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
    // Answers as the launcher's bridge does: JSON text as a string value.
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), "\"ok\"");
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    return TRUE;
}

gboolean on_result(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
    char* text = jsc_value_to_string(message);
    std::printf("%s\n", text);
    std::fflush(stdout);
    g_free(text);
    JSCValue* value = jsc_value_new_null(jsc_value_get_context(message));
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    gtk_main_quit();
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    const int round_trips = argc > 2 && std::strcmp(argv[1], "--round-trip") == 0 ? std::atoi(argv[2]) : 0;
    const bool blank = argc > 1 && std::strcmp(argv[1], "--blank") == 0;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Kestrum Bench Baseline");
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string script;
    if (round_trips > 0) {
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "result", nullptr);
        g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_call), nullptr);
        g_signal_connect(content, "script-message-with-reply-received::result", G_CALLBACK(on_result), nullptr);
        script = "<script>(async () => { const h = window.webkit.messageHandlers.bench;"
                 "await new Promise(r => setTimeout(r, 300)); const t0 = performance.now();"
                 "for (let i = 0; i < " + std::to_string(round_trips) +
                 "; ++i) JSON.parse(await h.postMessage({cmd: 'app_website_url', args: {}}));"
                 "window.webkit.messageHandlers.result.postMessage(String((performance.now() - t0) / " +
                 std::to_string(round_trips) + ")); })()</script>";
    }
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    gtk_container_add(GTK_CONTAINER(window), view);
    // The colour the benchmark looks for (the launcher's sign-in box is the same).
    const std::string page = blank ? "<!doctype html><html><body style='margin:0;background:#fff'></body></html>"
                                   : "<!doctype html><html><body style='margin:0;height:100vh;background:#112136;"
                                     "color:#e7eff7;font:20px sans-serif'>Baseline" + script + "</body></html>";
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "about:blank");
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
