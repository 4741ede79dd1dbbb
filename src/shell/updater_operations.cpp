// The page's shell:updater.* operations: each runs the updater as a task of its own and answers
// when it is done; download events travel on the call's `onEvent` channel.
#include "shell/updater_operations.hpp"
#include "shell/gtk_app.hpp"
#include "update/appimage.hpp"

namespace shell {

namespace {

using update::DownloadEvent;

// The payload sits under "data", and a start without an announced length still carries
// contentLength, as null. Finished has no data: its case leaves the switch for the return below,
// which also covers a value outside the enum.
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

// Shared by the operations whose success has no value: the page gets null, or the updater's error
// text as the rejection.
void answer(const CallPtr& call, const common::Result<void, std::string>& done) {
    if (done)
        call->resolve(nullptr);
    else
        call->reject(done.error());
}

}  // namespace

std::shared_ptr<update::Updater> make_updater(const Context& context) {
    // On the main thread before the updater's threads start.
    rest::http::global_init();
    // A context without the entry still gets an updater, with its settings read from an empty
    // object.
    const Json entry = context.services.contains("updater") ? context.services["updater"] : Json::object();
    update::UpdaterSettings settings = update::updater_settings_from(entry, context.version, context.package_kind);
    const std::string id = context.identifier.empty() ? "kestrum" : context.identifier;
    gchar* dir = g_build_filename(g_get_user_cache_dir(), id.c_str(), "update", nullptr);
    // The path copies the text, so the GLib string can be freed right after.
    settings.work_dir = dir;
    g_free(dir);
    settings.appimage = update::running_appimage(context.package_kind);
    return std::make_shared<update::Updater>(std::move(settings));
}

void run_updater(GtkApp& app, UpdaterStep step, const std::string& cmd, const Json& args, const CallPtr& call) {
    std::shared_ptr<update::Updater> updater = app.updater;
    if (!updater) return call->reject(cmd + " not available");
    std::shared_ptr<Channel> channel;
    if (args.is_object() && args.contains("onEvent")) channel = call->channel(args["onEvent"]);
    update::DownloadEvents events = [channel](const DownloadEvent& e) {
        if (channel) channel->send(event_json(e));
    };

    std::function<void()> work;
    switch (step) {
        case UpdaterStep::Check:
            work = [updater, call] {
                auto found = updater->check();
                if (!found) return call->reject(found.error());
                call->resolve(found->has_value() ? update::offer_json(**found, updater->settings().current_version)
                                                 : Json(nullptr));
            };
            break;
        case UpdaterStep::Download:
            work = [updater, call, events] { answer(call, updater->download(events)); };
            break;
        case UpdaterStep::Install:
            work = [updater, call] { answer(call, updater->install()); };
            break;
        case UpdaterStep::DownloadAndInstall:
            work = [updater, call, events] { answer(call, updater->download_and_install(events)); };
            break;
    }
    // Network and disk work never runs on the main loop.
    if (!app.updater_tasks) app.updater_tasks = std::make_shared<common::TaskRunner>();
    try {
        app.updater_tasks->spawn([work = std::move(work)](std::stop_token) { work(); });
    } catch (const std::exception& e) {
        // No thread (e.g. out of threads): this call fails, the process goes on.
        call->reject(std::string(common::kTaskNotStarted) + e.what());
    }
}

}  // namespace shell
