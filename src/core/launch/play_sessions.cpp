/*
 * Keeps a launched game's session alive with periodic heartbeats and closes it once the process
 * exits. The two tasks of a game never signal each other: both look at the play-session map, and
 * an entry that is gone or holds another session id tells them the session is no longer theirs.
 * Whoever takes the entry out of the map, the exit task or the stop of all sessions, also sends
 * the stop request and then removes the stored record.
 */
#include "core/launch/play_sessions.hpp"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api_client/api_client.hpp"
#include "api_client/games.hpp"
#include "common/diagnostics.hpp"
#include "core/app_state.hpp"
#include "common/process.hpp"
#include "core/launch/session_records.hpp"

namespace core {

namespace {

void warn_stop_failed(std::int64_t session_id, const api_client::ErrorChain& error) {
    common::warn("Spielsitzung " + std::to_string(session_id) + " konnte nicht beendet werden: " +
         error.text());
}

// True while the map still holds exactly this session for the game.
bool session_current(AppState& state, std::int64_t game_id, std::int64_t session_id) {
    auto map = state.play_sessions.lock();
    auto it = map->find(game_id);
    return it != map->end() && it->second == session_id;
}

void heartbeat_task(std::stop_token stop, AppState& state, std::int64_t game_id, std::int64_t session_id) {
    auto client = state.api_client;
    for (;;) {
        if (!common::sleep_for(stop, state.play_session_timings.heartbeat_interval)) return;
        // Checked after the pause, so the first heartbeat goes out one full interval after the
        // start, and a session ended meanwhile gets no further one.
        if (!session_current(state, game_id, session_id)) return;
        auto sent = with_retry([&] { return api_client::send_heartbeat(*client, session_id); },
                               state.play_session_timings.retry_pause_unit, stop);
        // A failure that outlasts the retries is only warned about; the loop tries again after the
        // next interval.
        if (!sent) {
            common::warn("Heartbeat für Sitzung " + std::to_string(session_id) +
                 " fehlgeschlagen: " + sent.error().text());
        }
    }
}

void exit_watcher(std::stop_token stop, AppState& state, std::int64_t game_id, std::int64_t session_id,
                  common::Process& process) {
    auto client = state.api_client;
    // A shut-down of the launcher ends the wait; the game itself is never touched.
    if (!process.wait(stop)) return;
    bool removed = false;
    {
        auto map = state.play_sessions.lock();
        auto it = map->find(game_id);
        // The id is compared too, so that a newer session of the same game keeps its entry. If the
        // map was already emptied, `removed` stays false and the session is not stopped a second
        // time.
        if (it != map->end() && it->second == session_id) {
            map->erase(it);
            removed = true;
        }
    }
    if (!removed) return;
    auto stopped = with_retry([&] { return api_client::stop_play_session(*client, session_id); },
                              state.play_session_timings.retry_pause_unit, stop);
    if (!stopped) warn_stop_failed(session_id, stopped.error());
    // Only now: a launcher killed before the stop leaves the record, and the next start ends it.
    remove_session_records(state, {session_id});
}

}  // namespace

api_client::ApiResult<void> with_retry(const std::function<api_client::ApiResult<void>()>& operation,
                                       std::chrono::milliseconds pause_unit, std::stop_token stop) {
    for (unsigned attempt = 1;; ++attempt) {
        auto result = operation();
        // With a pause unit of 100 ms the pauses are 100 and 200 ms; the third result is returned
        // without one.
        if (result || attempt >= 3) return result;
        common::warn("Versuch " + std::to_string(attempt) + " fehlgeschlagen, wiederhole: " +
             result.error().text());
        if (!common::sleep_for(stop, pause_unit * attempt)) return result;
    }
}

bool game_running(AppState& state, std::int64_t game_id) {
    auto map = state.play_sessions.lock();
    return map->count(game_id) != 0;
}

bool any_game_running(AppState& state) { return !state.play_sessions.lock()->empty(); }

void start_play_session_tasks(AppState& state, std::int64_t game_id, std::int64_t session_id,
                              common::Process process) {
    // The tasks hold `state` by reference, so it must outlive them.
    state.tasks->spawn([&state, game_id, session_id](std::stop_token stop) {
        heartbeat_task(stop, state, game_id, session_id);
    });
    // Owned by the task's closure, because exit_watcher takes only a reference and waits on it for
    // as long as the game runs.
    auto owned = std::make_shared<common::Process>(std::move(process));
    state.tasks->spawn([&state, game_id, session_id, owned](std::stop_token stop) {
        exit_watcher(stop, state, game_id, session_id, *owned);
    });
}

void stop_play_sessions(AppState& state) {
    std::vector<std::int64_t> sessions;
    {
        // Ids are copied and the map emptied under one lock, which is released before the
        // requests, so slow network calls don't block other users of the map.
        auto map = state.play_sessions.lock();
        for (const auto& [game, session] : *map) sessions.push_back(session);
        map->clear();
    }
    for (auto session_id : sessions) {
        auto stopped = api_client::stop_play_session(*state.api_client, session_id);
        if (!stopped) warn_stop_failed(session_id, stopped.error());
    }
    remove_session_records(state, sessions);
}

}  // namespace core
