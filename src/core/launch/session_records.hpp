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
    // None for a game found running from its install directory after the record file was spoiled:
    // it counts as running, but has no session to keep alive or end.
    std::optional<std::int64_t> session_id;
    pid_t pid = 0;
    std::uint64_t process_start = 0;  // field 22 of /proc/PID/stat: tells a reused pid apart
    std::filesystem::path path;       // the install directory the game runs from
    bool operator==(const SessionRecord&) const = default;
};

std::filesystem::path session_records_path(const std::filesystem::path& config_path);

using common::process_start_time;
// The recorded game process still runs.
bool record_alive(const SessionRecord& record);

struct LoadedRecords {
    std::vector<SessionRecord> records;  // every entry that could be read
    // Why the file, or some of its entries, could not be read; none for a file read whole or missing.
    std::optional<std::string> spoiled;
};
// Reads the file without a lock and changes nothing. A missing file beside a readable temporary was
// cut between the two renames of a keep-aside: the temporary holds the records.
LoadedRecords read_session_records(const std::filesystem::path& file);
// Refuses records that would make the file larger than 1 MiB (File too large).
common::Result<void, std::string> store_session_records(const std::filesystem::path& file,
                                                        const std::vector<SessionRecord>& records);

// Every access below takes the configuration folder's lock (launchers of other processes share
// the file). A spoiled file is first moved aside as play_sessions.json.unreadable (never over an
// earlier copy, warned); its readable entries, and a record without a session for each process
// found running from an installed game's directory, go into the new file: a game the spoiled file
// may have named is never taken for one that does not run.

// Adds one record; a failure is the reason, and the game must not start.
common::Result<void, std::string> add_session_record(AppState& state, const SessionRecord& record);
// Removes records; a failure is warned, the records stay for the next start.
void remove_session_records(AppState& state, const std::vector<std::int64_t>& session_ids);

// A recorded game of this server with this id runs (started by another launcher, or found running
// after a spoiled record file). The error: the records cannot be read or kept aside.
common::Result<bool, std::string> recorded_game_running(AppState& state, std::int64_t game_id);

// A recorded game of this or another launcher runs from `dir` (true too when that is not known).
bool tree_used_by_recorded_game(AppState& state, const std::filesystem::path& dir);

// At start: a recorded session of this server whose game still runs counts as running again
// (heartbeats, its end watched); one whose game has ended is ended on the service. The first part
// is quick and local: the start runs it before any command; the second asks the service.
std::vector<SessionRecord> adopt_recorded_games(AppState& state);  // gives the ended ones
void end_recorded_sessions(AppState& state, const std::vector<SessionRecord>& ended);

}  // namespace core
