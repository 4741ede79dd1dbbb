#pragma once
// Play sessions of running games: heartbeats, exit handling and the stop of all sessions.
#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>

#include "api_client/error_chain.hpp"
#include "common/process.hpp"
#include "core/timings.hpp"

namespace core {

struct AppState;

// Runs `operation` up to three times; after each of the first two failures warns on
// stderr and pauses attempt * pause_unit. Returns the first success or the third
// error (also the last error when `stop` cuts a pause short).
api_client::ApiResult<void> with_retry(const std::function<api_client::ApiResult<void>()>& operation,
                                       std::chrono::milliseconds pause_unit, std::stop_token stop = {});

// True when the play-session map has an entry for the game / any entry.
bool game_running(AppState& state, std::int64_t game_id);
bool any_game_running(AppState& state);

// The two per-game tasks of a launched game, started on the state's task runner.
// The map entry (game_id -> session_id) must already be in place.
void start_play_session_tasks(AppState& state, std::int64_t game_id, std::int64_t session_id,
                              common::Process process);

// Closes every open session once (no retry) and empties the map; the games keep running.
// app_quit, the tray's quit entry and api_logout call it before they go on.
void stop_play_sessions(AppState& state);

}  // namespace core
