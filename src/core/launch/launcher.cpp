#include "core/launch/launcher.hpp"

#include <cstdio>
#include <optional>

#include "api_client/api_client.hpp"
#include "api_client/games.hpp"
#include "api_client/messages.hpp"
#include "common/diagnostics.hpp"
#include "common/process.hpp"
#include "core/app_state.hpp"
#include "core/install/install_paths.hpp"
#include "core/launch/play_sessions.hpp"
#include "core/launch/session_records.hpp"

namespace core {

namespace {

void reached(AppState& state, const char* step) {
    if (state.seams.launch_step) state.seams.launch_step(step);
}

std::optional<InstalledVersion> find_install(AppState& state, std::int64_t game_id) {
    const std::string platform = api_client::ApiClient::platform();
    auto config = state.config.lock();
    for (const auto& install : config->installs) {
        if (install.server == state.base_url && install.platform == platform && install.game_id == game_id)
            return install;
    }
    return std::nullopt;
}

// A session whose game never ran: one stop, its failure only warned.
void stop_unplayed_session(const api_client::ApiClient& client, std::int64_t session_id) {
    auto stopped = api_client::stop_play_session(client, session_id);
    if (!stopped)
        common::warn("Spielsitzung " + std::to_string(session_id) + " konnte nicht beendet werden: " +
                     stopped.error().text());
}

}  // namespace

common::Result<void, std::string> launch_game(AppState& state, std::int64_t game_id) {
    auto install = find_install(state, game_id);
    if (!install) return common::err(kGameNotInstalled);

    // Held until the process runs and its entry is in, so check and insert are one step.
    auto sessions = state.play_sessions.lock();
    if (sessions->count(game_id)) return common::err(kGameAlreadyRunning);
    // Another launcher's game, or one found running after the record file was spoiled.
    auto recorded = recorded_game_running(state, game_id);
    if (!recorded) return common::err(kSessionNotStored + recorded.error());
    if (*recorded) return common::err(kGameAlreadyRunning);

    const auto& client = *state.api_client;
    auto version = api_client::authorize_launch(client, install->version_slug);
    if (!version) return common::err(api_client::command_error(std::move(version).error()));

    auto relative = sanitize_manifest_path(version->launch_executable);
    if (!relative) return common::err(std::move(relative).error());
    const std::filesystem::path program = install->path / *relative;
    common::ensure_executable(program);

    common::ProcessSpec spec;
    spec.program = program;
    spec.working_dir = install->path;
    // The launcher's own values never reach the game (the ticket's pair comes with the release), nor
    // its AppImage's: a game's own updater must not take the launcher's file for its own.
    spec.removed_env = {"KESTRUM_API_URL", "KESTRUM_TICKET", "APPIMAGE", "APPDIR", "ARGV0", "OWD",
                        "APPIMAGE_EXTRACT_AND_RUN", "KESTRUM_APPIMAGE_RUNTIME_PID"};
    // Forked, and held, before the session opens: once the service has answered, only the record's
    // write stands between the open session and its record. A launcher killed before the release
    // leaves a child that exits unrun.
    spec.held = true;
    auto process = common::Process::start(spec);
    if (!process) return common::err(kGameNotStarted + process.error());
    const auto started = process_start_time(process->pid());
    if (!started) return common::err(kGameNotStarted + common::errno_text(ESRCH));
    reached(state, "forked");

    auto session = api_client::start_play_session(client, version->id);
    if (!session) return common::err(api_client::command_error(std::move(session).error()));

    // A game whose session cannot be recorded is not started: a crash would leave the session open.
    if (auto stored = add_session_record(state, {state.base_url, game_id, session->session_id, process->pid(), *started,
                                                 install->path});
        !stored) {
        process->wait();  // never released: it exits unrun
        stop_unplayed_session(client, session->session_id);
        return common::err(kSessionNotStored + stored.error());
    }
    reached(state, "recorded");
    // Both or neither: without a ticket the game gets no service address either.
    std::vector<std::pair<std::string, std::string>> ticket;
    if (session->game_ticket)
        ticket = {{"KESTRUM_API_URL", state.base_url}, {"KESTRUM_TICKET", *session->game_ticket}};
    if (auto released = process->release(ticket); !released) {
        process->wait();
        stop_unplayed_session(client, session->session_id);
        remove_session_records(state, {session->session_id});
        return common::err(kGameNotStarted + released.error());
    }
    reached(state, "released");
    (*sessions)[game_id] = session->session_id;
    // The map lock must go before the tasks start: they look the entry up.
    {
        auto release = std::move(sessions);
    }
    start_play_session_tasks(state, game_id, session->session_id, std::move(process).value());
    return {};
}

}  // namespace core
