/*
 * Keeps a JSON file of the play sessions whose games were started, so that a later launcher can
 * pick them up. Changes load the whole list, edit it and store it again under the configuration
 * folder's lock. At resume each record of the current server is checked by pid and start time: a
 * game still running is adopted, entered in the play-session map and given its tasks, while the
 * others have their sessions stopped on the server and their records removed. Unreadable files
 * count as empty and unusable entries are skipped.
 */
#include "core/launch/session_records.hpp"

#include <fcntl.h>

#include <algorithm>
#include <limits>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "api_client/api_client.hpp"
#include "api_client/games.hpp"
#include "common/diagnostics.hpp"
#include "common/fd.hpp"
#include "common/paths.hpp"
#include "core/app_state.hpp"
#include "core/config.hpp"
#include "core/launch/game_process.hpp"
#include "core/launch/play_sessions.hpp"

namespace fs = std::filesystem;

namespace core {

namespace {

constexpr std::size_t kRecordsSizeLimit = 1 << 20;
// Counts usable records; skipped entries do not use up the limit.
constexpr std::size_t kRecordsCountLimit = 1000;

// Reads an integer only if it fits T, so nothing wraps: a pid of 4294967296 yields nullopt instead
// of being cut to 0. Missing keys, strings and fractions such as 1.5 yield nullopt too.
template <class T>
std::optional<T> integer(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
        return static_cast<T>(v);
    }
    const auto v = it->get<std::int64_t>();
    // The upper bound is compared as unsigned, and only for positive values, since a negative one
    // would turn into a huge number. For an unsigned T the lower bound is 0, so -1 is refused.
    if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
        return std::nullopt;
    return static_cast<T>(v);
}

std::optional<SessionRecord> read_record(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    auto server = j.find("server");
    auto path = j.find("path");
    auto game = integer<std::int64_t>(j, "gameId");
    auto session = integer<std::int64_t>(j, "sessionId");
    auto pid = integer<pid_t>(j, "pid");
    auto start = integer<std::uint64_t>(j, "processStart");
    // A record is taken whole or not at all. A pid of 0 or less names no single process and is
    // refused as well.
    if (server == j.end() || !server->is_string() || path == j.end() || !path->is_string() || !game || !session ||
        !pid || *pid <= 0 || !start)
        return std::nullopt;
    return SessionRecord{server->get<std::string>(), *game, *session, *pid, *start, path->get<std::string>()};
}

// Runs `change` on the records under the configuration folder's lock and stores them.
template <class F>
void change_records(AppState& state, F change) {
    // Held from the load to the store; otherwise two launchers could read the same list and the
    // later store would lose the other's change.
    auto folder_lock = lock_config_dir(state.config_path);
    if (!folder_lock) {
        common::warn("Spielsitzungen konnten nicht gespeichert werden: " + folder_lock.error());
        return;
    }
    const fs::path file = session_records_path(state.config_path);
    auto records = load_session_records(file);
    // `change` returns false when it altered nothing, and the file is then left untouched.
    if (!change(records)) return;
    if (auto stored = store_session_records(file, records); !stored)
        common::warn("Spielsitzungen konnten nicht gespeichert werden: " + stored.error());
}

}  // namespace

fs::path session_records_path(const fs::path& config_path) { return config_path.parent_path() / "play_sessions.json"; }

// The pid alone is not enough, because the system reuses it: if pid 4321 now belongs to a process
// with another start time, the recorded game has ended.
bool record_alive(const SessionRecord& record) {
    auto start = process_start_time(record.pid);
    return start && *start == record.process_start;
}

std::vector<SessionRecord> load_session_records(const fs::path& file) {
    // O_NONBLOCK keeps the open from hanging on a FIFO, and O_NOFOLLOW refuses a symbolic link in
    // the file's place. A missing file gives an empty list.
    common::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!fd) return {};
    auto text = common::read_all(fd.get(), kRecordsSizeLimit);
    if (!text) return {};
    // With exceptions off, broken text gives a discarded value, which fails the is_object test
    // below and leads to an empty list.
    auto json = nlohmann::json::parse(*text, nullptr, false);
    std::vector<SessionRecord> records;
    if (!json.is_object() || !json.contains("sessions") || !json["sessions"].is_array()) return records;
    for (const auto& entry : json["sessions"]) {
        if (records.size() >= kRecordsCountLimit) break;
        if (auto record = read_record(entry)) records.push_back(std::move(*record));
    }
    return records;
}

common::Result<void, std::string> store_session_records(const fs::path& file, const std::vector<SessionRecord>& records) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& r : records) {
        nlohmann::ordered_json j = nlohmann::ordered_json::object();
        j["server"] = r.server;
        j["gameId"] = r.game_id;
        j["sessionId"] = r.session_id;
        j["pid"] = r.pid;
        j["processStart"] = r.process_start;
        j["path"] = r.path.native();
        list.push_back(std::move(j));
    }
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["sessions"] = std::move(list);
    // Paths may hold bytes that are not UTF-8; `replace` substitutes them, where the default
    // handler would throw.
    const std::string text = out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    fs::path tmp = file;
    tmp += ".tmp";
    auto written = common::write_file_durably(file, text, {.temporary = tmp, .mode = 0600, .exact_mode = true});
    if (!written) return common::err(common::errno_text(written.error().error_number));
    return {};
}

void add_session_record(AppState& state, const SessionRecord& record) {
    change_records(state, [&](std::vector<SessionRecord>& records) {
        // An older record of the same session is replaced, so each session id added here appears
        // once.
        std::erase_if(records, [&](const SessionRecord& r) { return r.session_id == record.session_id; });
        records.push_back(record);
        return true;
    });
}

void remove_session_records(AppState& state, const std::vector<std::int64_t>& session_ids) {
    if (session_ids.empty()) return;
    change_records(state, [&](std::vector<SessionRecord>& records) {
        const auto before = records.size();
        std::erase_if(records, [&](const SessionRecord& r) {
            return std::find(session_ids.begin(), session_ids.end(), r.session_id) != session_ids.end();
        });
        return records.size() != before;
    });
}

// The server is not compared: a game started for another server occupies the tree just as much.
// Records of ended games do not count.
bool tree_used_by_recorded_game(AppState& state, const fs::path& dir) {
    for (const auto& record : load_session_records(session_records_path(state.config_path)))
        if (common::same_path(record.path, dir) && record_alive(record)) return true;
    return false;
}

// Returns the records whose games have ended, for end_recorded_sessions to close. Adopted games
// keep their records, which their exit task removes later.
std::vector<SessionRecord> adopt_recorded_games(AppState& state) {
    std::vector<SessionRecord> ended;
    for (auto& record : load_session_records(session_records_path(state.config_path))) {
        if (record.server != state.base_url) continue;  // ended by a launcher of that server
        // adopt compares the start time again once its pidfd is open, which covers a game that
        // ends after the first check.
        auto process = record_alive(record) ? GameProcess::adopt(record.pid, record.process_start) : std::nullopt;
        if (!process) {
            ended.push_back(std::move(record));
            continue;
        }
        {
            // The block gives the lock back before the tasks start, because they look up the entry
            // made here. Skipping a game that already has an entry only drops the handle; the
            // process runs on.
            auto map = state.play_sessions.lock();
            if (map->count(record.game_id)) continue;  // started again meanwhile
            (*map)[record.game_id] = record.session_id;
        }
        start_play_session_tasks(state, record.game_id, record.session_id, std::move(*process));
    }
    return ended;
}

// Makes network calls with retries and pauses, and no stop token cuts them short, so it can block
// for a while.
void end_recorded_sessions(AppState& state, const std::vector<SessionRecord>& ended) {
    std::vector<std::int64_t> done;
    for (const auto& record : ended) {
        auto stopped = with_retry([&] { return api_client::stop_play_session(*state.api_client, record.session_id); },
                                  state.play_session_timings.retry_pause_unit);
        if (!stopped)
            common::warn("Spielsitzung " + std::to_string(record.session_id) + " konnte nicht beendet werden: " +
                         stopped.error().text());
        done.push_back(record.session_id);
    }
    // All ids go in one change after the last call; a launcher killed earlier leaves the records,
    // and the next start tries again.
    remove_session_records(state, done);
}

// Adoption runs first, as the argument, so surviving games have their heartbeats back before the
// slower stop calls begin.
void resume_recorded_sessions(AppState& state) { end_recorded_sessions(state, adopt_recorded_games(state)); }

}  // namespace core
