#pragma once
// Starting an installed game with an authorised play session.
#include <cstdint>
#include <string>

#include "common/result.hpp"

namespace core {

struct AppState;

inline constexpr const char* kGameNotInstalled = "Spiel ist nicht installiert";
inline constexpr const char* kGameAlreadyRunning = "Das Spiel läuft bereits";
// Followed by the reason.
inline constexpr const char* kGameNotStarted = "Spielprozess konnte nicht gestartet werden: ";
inline constexpr const char* kSessionNotStored = "Spielsitzung konnte nicht gespeichert werden: ";

// Authorises, opens the session, starts the game in its install directory and hands the
// session to its heartbeat and exit tasks. The failure is the page's message.
common::Result<void, std::string> launch_game(AppState& state, std::int64_t game_id);

}  // namespace core
