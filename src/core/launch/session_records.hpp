#pragma once
// Open play sessions on disk (play_sessions.json beside config.json), with the game's process, so
// a launcher that was killed leaves neither a session open nor its game unknown to the next one.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/process.hpp"
#include "common/result.hpp"

namespace core {

struct AppState;

struct SessionRecord {
    std::string server;  // the base URL the session was opened on
    std::int64_t game_id = 0;
    std::int64_t session_id = 0;
    pid_t pid = 0;
    std::uint64_t process_start = 0;  // field 22 of /proc/PID/stat: tells a reused pid apart
    std::filesystem::path path;       // the install directory the game runs from
    bool operator==(const SessionRecord&) const = default;
};

std::filesystem::path session_records_path(const std::filesystem::path& config_path);

using common::process_start_time;
// The recorded game process still runs.
bool record_alive(const SessionRecord& record);

// An unreadable file counts as empty.
std::vector<SessionRecord> load_session_records(const std::filesystem::path& file);
common::Result<void, std::string> store_session_records(const std::filesystem::path& file,
                                                        const std::vector<SessionRecord>& records);

// Adds or removes one record under the configuration folder's lock (launchers of other processes
// share the file). A failure is warned: the session itself goes on.
void add_session_record(AppState& state, const SessionRecord& record);
void remove_session_records(AppState& state, const std::vector<std::int64_t>& session_ids);

// A recorded game of this or another launcher runs from `dir`.
bool tree_used_by_recorded_game(AppState& state, const std::filesystem::path& dir);

// At start: a recorded session of this server whose game still runs counts as running again
// (heartbeats, its end watched); one whose game has ended is ended on the service. The first part
// is quick and local: the start runs it before any command; the second asks the service.
std::vector<SessionRecord> adopt_recorded_games(AppState& state);  // gives the ended ones
void end_recorded_sessions(AppState& state, const std::vector<SessionRecord>& ended);
void resume_recorded_sessions(AppState& state);  // both

}  // namespace core
