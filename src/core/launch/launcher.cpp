#include "core/launch/launcher.hpp"

#include <cstdio>
#include <optional>

#include "api_client/api_client.hpp"
#include "api_client/games.hpp"
#include "api_client/messages.hpp"
#include "common/diagnostics.hpp"
#include "core/app_state.hpp"
#include "core/install/install_paths.hpp"
#include "core/launch/game_process.hpp"
#include "core/launch/play_sessions.hpp"
#include "core/launch/session_records.hpp"

namespace core {

namespace {

std::optional<InstalledVersion> find_install(AppState& state, std::int64_t game_id) {
    const std::string platform = api_client::ApiClient::platform();
    auto config = state.config.lock();
    for (const auto& install : config->installs) {
        if (install.server == state.base_url && install.platform == platform && install.game_id == game_id)
            return install;
    }
    return std::nullopt;
}

}  // namespace

common::Result<void, std::string> launch_game(AppState& state, std::int64_t game_id) {
    auto install = find_install(state, game_id);
    if (!install) return common::err(kGameNotInstalled);

    // Held until the process runs and its entry is in, so check and insert are one step.
    auto sessions = state.play_sessions.lock();
    if (sessions->count(game_id)) return common::err(kGameAlreadyRunning);

    const auto& client = *state.api_client;
    auto version = api_client::authorize_launch(client, install->version_slug);
    if (!version) return common::err(api_client::command_error(std::move(version).error()));

    auto relative = sanitize_manifest_path(version->launch_executable);
    if (!relative) return common::err(std::move(relative).error());
    const std::filesystem::path program = install->path / *relative;
    ensure_executable(program);

    auto session = api_client::start_play_session(client, version->id);
    if (!session) return common::err(api_client::command_error(std::move(session).error()));

    GameProcessSpec spec;
    spec.program = program;
    spec.working_dir = install->path;
    // Both or neither: without a ticket the launcher's own values must not reach the game.
    if (session->game_ticket) {
        spec.extra_env.emplace_back("KESTRUM_API_URL", state.base_url);
        spec.extra_env.emplace_back("KESTRUM_TICKET", *session->game_ticket);
    } else {
        spec.removed_env = {"KESTRUM_API_URL", "KESTRUM_TICKET"};
    }
    // Held until its record is on disk: a launcher killed at any point leaves either a record the
    // next start resolves, or a game that never ran.
    spec.held = true;
    auto process = GameProcess::start(spec);
    std::optional<std::string> failure;
    bool recorded = false;
    if (!process) {
        failure = process.error();
    } else {
        if (auto started = process_start_time(process->pid())) {
            add_session_record(state, {state.base_url, game_id, session->session_id, process->pid(), *started,
                                       install->path});
            recorded = true;
        }
        if (auto released = process->release(); !released) {
            failure = std::move(released).error();
            process->wait();
        }
    }
    if (failure) {
        auto stopped = api_client::stop_play_session(client, session->session_id);
        if (!stopped)
            common::warn("Spielsitzung " + std::to_string(session->session_id) + " konnte nicht beendet werden: " +
                         stopped.error().text());
        if (recorded) remove_session_records(state, {session->session_id});
        return common::err("Spielprozess konnte nicht gestartet werden: " + *failure);
    }
    (*sessions)[game_id] = session->session_id;
    // The map lock must go before the tasks start: they look the entry up.
    {
        auto release = std::move(sessions);
    }
    start_play_session_tasks(state, game_id, session->session_id, std::move(process).value());
    return {};
}

}  // namespace core
