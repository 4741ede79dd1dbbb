#include "core/startup.hpp"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <cstdint>
#include <memory>

#include "api_client/api_client.hpp"
#include "common/diagnostics.hpp"
#include "common/utf8.hpp"
#include "core/app_context.hpp"
#include "core/app_state.hpp"
#include "core/commands/registry.hpp"
#include "core/config.hpp"
#include "core/dispatcher.hpp"
#include "core/install/installer.hpp"
#include "core/launch/session_records.hpp"
#include "core/window_policy.hpp"

namespace core {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
    shell::AssetTable assets;
    std::optional<shell::Context> context;
    std::string failure;
};

void build_context_job(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    try {
        job->context = build_app_context(job->assets);
    } catch (const std::exception& e) {
        job->failure = e.what();
    } catch (...) {
        job->failure = "unknown error";
    }
}

struct ThreadStart {
    void (*work)(void*);
    void* data;
};

void* thread_main(void* raw) {
    auto* start = static_cast<ThreadStart*>(raw);
    start->work(start->data);
    return nullptr;
}

// The running shell, once its setup hook has run; the state's shell hooks go through it.
struct AppHandle {
    std::atomic<shell::App*> app{nullptr};
};

}  // namespace

std::string select_base_url(const char* env_value) {
    if (env_value && common::valid_utf8(env_value)) return env_value;
    return default_base_url();
}

bool run_on_sized_thread(std::size_t stack_bytes, void (*work)(void*), void* data) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    ThreadStart start{work, data};
    pthread_t thread;
    const bool ok = pthread_attr_setstacksize(&attr, stack_bytes) == 0 &&
                    pthread_create(&thread, &attr, thread_main, &start) == 0;
    pthread_attr_destroy(&attr);
    if (!ok) return false;
    pthread_join(thread, nullptr);
    return true;
}

int run(shell::Builder& builder, shell::AssetTable assets) {
    // 1. Base URL, 2. service client (reads the token file on this thread).
    const std::string base_url = select_base_url(std::getenv("API_BASE_URL"));
    auto created = api_client::ApiClient::create(base_url);
    if (!created) {
        common::write_stderr_line(created.error());
        return kExitAbort;
    }
    auto api_client = std::move(created).value();

    // 4. Local storage; never fails, warns instead.
    LocalStorage storage = prepare_local_storage();

    auto handle = std::make_shared<AppHandle>();
    auto state = std::make_shared<AppState>();

    // 5. Shell services, in this order.
    builder.single_instance(on_second_instance).dialogs().opener().updater().process();
    // Ends the play sessions and leaves, as the tray's quit does.
    builder.quit_on_signals([state](shell::App& app) { quit_application(state, app); });
    // 6. Setup hook.
    builder.setup([handle, state](shell::App& app) {
        handle->app = &app;
        // Only now is the single-instance name held: a second start never touches the first's work.
        // A game a killed launcher started counts as running before the page can ask for anything.
        auto ended = adopt_recorded_games(*state);
        state->tasks->spawn([state, ended = std::move(ended)](std::stop_token) {
            finish_interrupted_installs(*state);
            end_recorded_sessions(*state, ended);
        });
        return setup_app(app, state);
    });

    // 7. State.
    state->base_url = base_url;
    state->config_path = storage.config_path;
    state->api_client = api_client;
    *state->download_dir.lock() = storage.download_dir;
    *state->config.lock() = storage.config;
    state->saved_installs = storage.config.installs;
    state->registry_unreadable = storage.registry_unreadable;
    state->shell.show_main_window = [handle] {
        if (shell::App* app = handle->app.load())
            if (auto window = find_main_window(*app)) show_main_window(window);
    };
    state->shell.exit = [handle](int code) {
        if (shell::App* app = handle->app.load())
            app->exit(code);
        else
            std::exit(code);
    };
    state->shell.open_url = [handle](const std::string& url) -> common::Result<void, std::string> {
        if (shell::App* app = handle->app.load()) return app->open_url(url);
        return common::err("Die Anwendung läuft noch nicht");
    };
    builder.manage(state);

    // 8. Commands.
    auto commands = build_command_registry();
    if (!commands) {
        common::write_stderr_line("Abbruch: Die Befehlstabelle ist fehlerhaft: " + commands.error());
        return kExitAbort;
    }
    auto registry = std::make_shared<const CommandRegistry>(std::move(commands).value());
    builder.commands(make_dispatcher(registry, state));

    // 9. Application context, on a thread with an 8 MiB stack.
    ContextJob job{assets, std::nullopt, {}};
    if (!run_on_sized_thread(kContextStack, build_context_job, &job)) {
        common::write_stderr_line("Abbruch: Der Thread für den Anwendungskontext konnte nicht gestartet werden");
        return kExitAbort;
    }
    if (!job.context) {
        common::write_stderr_line("Abbruch: Der Anwendungskontext konnte nicht erstellt werden: " + job.failure);
        return kExitAbort;
    }

    // 10. Event loop; an exit request ends the process from inside it.
    auto ran = builder.run(std::move(*job.context));
    if (!ran) {
        common::write_stderr_line("Abbruch: Die Anwendung konnte nicht gestartet werden: " + ran.error());
        return kExitAbort;
    }
    return ran.value();
}

}  // namespace core
