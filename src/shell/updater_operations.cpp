// The page's shell:updater.* operations: each runs the updater on a thread of its own and
// answers when it is done; download events travel on the call's `onEvent` channel.
#include <curl/curl.h>

#include <thread>

#include "shell/updater_operations.hpp"
#include "shell/gtk_app.hpp"

namespace shell {

namespace {

Json event_json(const DownloadEvent& e) {
    switch (e.kind) {
        case DownloadEvent::Kind::Started:
            return Json{{"event", "Started"},
                        {"data", {{"contentLength", e.content_length ? Json(*e.content_length) : Json(nullptr)}}}};
        case DownloadEvent::Kind::Progress:
            return Json{{"event", "Progress"}, {"data", {{"chunkLength", e.chunk_length}}}};
        case DownloadEvent::Kind::Finished:
            break;
    }
    return Json{{"event", "Finished"}};
}

void answer(const CallPtr& call, const common::Result<void, std::string>& done) {
    if (done)
        call->resolve(nullptr);
    else
        call->reject(done.error());
}

}  // namespace

std::shared_ptr<Updater> make_updater(const Context& context) {
    // On the main thread before the updater's threads start; libcurl counts its initialisations.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const Json entry = context.services.contains("updater") ? context.services["updater"] : Json::object();
    UpdaterSettings settings = updater_settings_from(entry, context.version, context.package_kind);
    const std::string id = context.identifier.empty() ? "kestrum" : context.identifier;
    gchar* dir = g_build_filename(g_get_user_cache_dir(), id.c_str(), "update", nullptr);
    settings.work_dir = dir;
    g_free(dir);
    // Set by the AppImage runtime to the file that was started.
    if (const char* appimage = g_getenv("APPIMAGE"); appimage && context.package_kind == "appimage")
        settings.appimage = appimage;
    return std::make_shared<Updater>(std::move(settings));
}

void handle_updater_operation(GtkApp& app, const std::string& op, const Json& args, const CallPtr& call) {
    std::shared_ptr<Updater> updater = app.updater;
    if (!updater) return call->reject("shell:" + op + " not available");
    std::shared_ptr<Channel> channel;
    if (args.is_object() && args.contains("onEvent")) channel = call->channel(args["onEvent"]);
    DownloadEvents events = [channel](const DownloadEvent& e) {
        if (channel) channel->send(event_json(e));
    };

    std::function<void()> work;
    if (op == "updater.check") {
        work = [updater, call] {
            auto found = updater->check();
            if (!found) return call->reject(found.error());
            call->resolve(found->has_value() ? (*found)->to_json() : Json(nullptr));
        };
    } else if (op == "updater.download") {
        work = [updater, call, events] { answer(call, updater->download(events)); };
    } else if (op == "updater.install") {
        work = [updater, call] { answer(call, updater->install()); };
    } else if (op == "updater.download_and_install") {
        work = [updater, call, events] { answer(call, updater->download_and_install(events)); };
    } else {
        return call->reject("shell:" + op + " not available");
    }
    // Network and disk work never runs on the main loop. The updater lives as long as the process.
    std::thread(std::move(work)).detach();
}

}  // namespace shell
