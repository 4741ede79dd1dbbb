#include "core/launch/session_records.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <tuple>

#include <nlohmann/json.hpp>

#include "api_client/api_client.hpp"
#include "api_client/games.hpp"
#include "common/diagnostics.hpp"
#include "common/fd.hpp"
#include "common/paths.hpp"
#include "core/app_state.hpp"
#include "core/config.hpp"
#include "core/launch/play_sessions.hpp"
#include "rest/json/read.hpp"

namespace fs = std::filesystem;

namespace core {

namespace {

// Read up to the cap of config.json, so padding costs no record; written up to a far smaller one.
constexpr std::size_t kRecordsReadLimit = std::size_t(64) << 20;
constexpr std::size_t kRecordsWriteLimit = 1 << 20;

// One entry as the file holds it; presence and ranges are checked once it is read.
struct StoredRecord {
    std::optional<std::string> server;
    std::optional<std::int64_t> game_id;
    rest::Nullable<std::int64_t> session_id;  // null: a game found running, its session unknown
    std::optional<std::int64_t> pid;
    std::optional<std::uint64_t> process_start;
    std::optional<std::string> path;

    static constexpr std::string_view record_name = "SessionRecord";
    static constexpr auto fields = std::tuple{
        rest::json::field("server", &StoredRecord::server),
        rest::json::field("gameId", &StoredRecord::game_id),
        rest::json::field("sessionId", &StoredRecord::session_id),
        rest::json::field("pid", &StoredRecord::pid),
        rest::json::field("processStart", &StoredRecord::process_start),
        rest::json::field("path", &StoredRecord::path),
    };
};

struct StoredFile {
    std::optional<rest::json::TolerantList<StoredRecord>> sessions;

    static constexpr std::string_view record_name = "SessionFile";
    static constexpr auto fields = std::tuple{rest::json::field("sessions", &StoredFile::sessions)};
};

std::optional<SessionRecord> to_record(StoredRecord& stored) {
    if (!stored.server || !stored.game_id || stored.session_id.is_absent() || !stored.pid || *stored.pid <= 0 ||
        *stored.pid > std::numeric_limits<pid_t>::max() || !stored.process_start || !stored.path)
        return std::nullopt;
    std::optional<std::int64_t> session;
    if (stored.session_id.has_value()) session = stored.session_id.value();
    return SessionRecord{std::move(*stored.server), *stored.game_id,       session, static_cast<pid_t>(*stored.pid),
                         *stored.process_start,     fs::path(std::move(*stored.path))};
}

fs::path temporary_of(const fs::path& file) {
    fs::path tmp = file;
    tmp += ".tmp";
    return tmp;
}

// A record being added, written without a flush before the file's durable write: a launcher
// killed during that write (a flush takes milliseconds) leaves its record here.
fs::path pending_of(const fs::path& file) {
    fs::path pending = file;
    pending += ".pending";
    return pending;
}

bool same_record(const SessionRecord& a, const SessionRecord& b) {
    return a.session_id ? a.session_id == b.session_id : !b.session_id && a.pid == b.pid && a.process_start == b.process_start;
}

// The same rules as for config.json: a regular file (not a link) within the size cap, read whole.
LoadedRecords read_file(const fs::path& file, bool& missing) {
    missing = false;
    common::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY));
    if (!fd) {
        missing = errno == ENOENT;
        if (missing) return {};
        return {{}, common::errno_text(errno)};
    }
    auto text = common::read_regular_file(fd.get(), kRecordsReadLimit);
    if (!text) return {{}, std::move(text).error()};
    auto parsed = rest::json::from_str<StoredFile>(*text);
    if (!parsed) return {{}, parsed.error().to_string()};
    if (!parsed->sessions) return {{}, "missing field `sessions`"};
    LoadedRecords out;
    std::size_t unreadable = parsed->sessions->unreadable;
    for (auto& stored : parsed->sessions->items) {
        if (auto record = to_record(stored)) out.records.push_back(std::move(*record));
        else ++unreadable;
    }
    if (unreadable > 0) out.spoiled = std::to_string(unreadable) + " unreadable entries";
    return out;
}

std::string to_text(const std::vector<SessionRecord>& records) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& r : records) {
        nlohmann::ordered_json j = nlohmann::ordered_json::object();
        j["server"] = r.server;
        j["gameId"] = r.game_id;
        j["sessionId"] = r.session_id ? nlohmann::ordered_json(*r.session_id) : nlohmann::ordered_json(nullptr);
        j["pid"] = r.pid;
        j["processStart"] = r.process_start;
        j["path"] = r.path.native();
        list.push_back(std::move(j));
    }
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["sessions"] = std::move(list);
    return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Writes the records; with `aside`, the spoiled file is moved there once the new one is complete,
// so that a kill never leaves neither.
common::Result<void, std::string> write_records(const fs::path& file, const std::vector<SessionRecord>& records,
                                                std::optional<fs::path>* aside = nullptr) {
    const std::string text = to_text(records);
    if (text.size() > kRecordsWriteLimit) return common::err(common::errno_text(EFBIG));
    common::DurableWrite options{.temporary = temporary_of(file), .mode = 0600, .exact_mode = true};
    if (aside) {
        options.before_rename = [&] {
            *aside = move_unreadable_aside(file);
            return *aside || errno == ENOENT ? 0 : errno;
        };
    }
    auto written = common::write_file_durably(file, text, options);
    if (!written) return common::err(common::errno_text(written.error().error_number));
    return {};
}

// Games that a spoiled file may have named: each process running from an installed game's directory.
void add_games_found_running(AppState& state, std::vector<SessionRecord>& records) {
    const auto installs = state.config.copy().installs;
    for (const auto& process : common::visible_processes()) {
        for (const auto& install : installs) {
            if (!common::path_within(process.cwd, install.path) && !common::path_within(process.exe, install.path))
                continue;
            auto start = process_start_time(process.pid);
            const bool known = std::any_of(records.begin(), records.end(), [&](const SessionRecord& r) {
                return r.pid == process.pid && r.process_start == start;
            });
            if (start && !known)
                records.push_back({install.server, install.game_id, std::nullopt, process.pid, *start, install.path});
            break;
        }
    }
}

// The records, under the folder's lock (held by the caller). A spoiled file is kept aside first.
common::Result<std::vector<SessionRecord>, std::string> current_records(AppState& state, const fs::path& file) {
    auto loaded = read_session_records(file);
    if (!loaded.spoiled) return std::move(loaded.records);
    common::warn("Spielsitzungen konnten nicht gelesen werden: " + *loaded.spoiled);
    auto records = std::move(loaded.records);
    add_games_found_running(state, records);
    std::optional<fs::path> aside;
    if (auto stored = write_records(file, records, &aside); !stored) {
        common::warn("Unlesbare Spielsitzungen konnten nicht beiseitegelegt werden: " + stored.error());
        return common::err(stored.error());
    }
    if (aside) common::warn("Unlesbare Spielsitzungen wurden nach " + aside->native() + " verschoben");
    return records;
}

// Runs `f` on the records under the configuration folder's lock.
template <class F>
auto with_records(AppState& state, F f) -> common::Result<decltype(f(std::declval<std::vector<SessionRecord>&>(),
                                                                      std::declval<const fs::path&>())),
                                                           std::string> {
    auto folder_lock = lock_config_dir(state.config_path);
    if (!folder_lock) return common::err(std::move(folder_lock).error());
    const fs::path file = session_records_path(state.config_path);
    auto records = current_records(state, file);
    if (!records) return common::err(std::move(records).error());
    return f(*records, file);
}

// Runs `change` on the records and stores them when it changed them (or a sessionless game ended,
// or a pending record is folded in). The caller holds the folder's lock.
template <class F>
common::Result<void, std::string> change_records_locked(AppState& state, const fs::path& file, F change) {
    auto current = current_records(state, file);
    if (!current) return common::err(std::move(current).error());
    auto& records = *current;
    const auto before = records.size();
    std::erase_if(records, [](const SessionRecord& r) { return !r.session_id && !record_alive(r); });
    std::error_code ec;
    const bool pending = fs::exists(fs::symlink_status(pending_of(file), ec));
    if (!change(records) && records.size() == before && !pending) return {};
    KESTRUM_TRY(store_session_records(file, records));
    fs::remove(pending_of(file), ec);
    return {};
}

template <class F>
common::Result<void, std::string> change_records(AppState& state, F change) {
    auto folder_lock = lock_config_dir(state.config_path);
    if (!folder_lock) return common::err(std::move(folder_lock).error());
    return change_records_locked(state, session_records_path(state.config_path), change);
}

}  // namespace

fs::path session_records_path(const fs::path& config_path) { return config_path.parent_path() / "play_sessions.json"; }

// The pid alone is not enough, because the system reuses it: if pid 4321 now belongs to a process
// with another start time, the recorded game has ended.
bool record_alive(const SessionRecord& record) {
    auto start = process_start_time(record.pid);
    return start && *start == record.process_start;
}

LoadedRecords read_session_records(const fs::path& file) {
    bool missing = false;
    auto loaded = read_file(file, missing);
    if (missing) {
        // A temporary cut short holds no state that ever was the file's: then there are no records.
        loaded = read_file(temporary_of(file), missing);
        if (loaded.spoiled) loaded = {};
    }
    // A pending record cut short (or never flushed before a power cut) was never stored.
    auto pending = read_file(pending_of(file), missing);
    if (!pending.spoiled)
        for (auto& record : pending.records)
            if (std::none_of(loaded.records.begin(), loaded.records.end(),
                             [&](const SessionRecord& r) { return same_record(r, record); }))
                loaded.records.push_back(std::move(record));
    return loaded;
}

common::Result<void, std::string> store_session_records(const fs::path& file, const std::vector<SessionRecord>& records) {
    return write_records(file, records);
}

common::Result<void, std::string> add_session_record(AppState& state, const SessionRecord& record) {
    auto folder_lock = lock_config_dir(state.config_path);
    if (!folder_lock) return common::err(std::move(folder_lock).error());
    const fs::path file = session_records_path(state.config_path);
    const fs::path pending = pending_of(file);
    {
        // First: a kill from here on leaves the record for the next start.
        common::UniqueFd fd(::open(pending.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd) (void)common::write_all(fd.get(), to_text({record}));
    }
    if (state.seams.launch_step) state.seams.launch_step("pending");
    auto stored = change_records_locked(state, file, [&](std::vector<SessionRecord>& records) {
        std::erase_if(records, [&](const SessionRecord& r) { return same_record(r, record); });
        records.push_back(record);
        return true;
    });
    std::error_code ec;
    if (!stored) fs::remove(pending, ec);  // the game does not start: the caller ends its session
    return stored;
}

void remove_session_records(AppState& state, const std::vector<std::int64_t>& session_ids) {
    auto removed = change_records(state, [&](std::vector<SessionRecord>& records) {
        const auto before = records.size();
        std::erase_if(records, [&](const SessionRecord& r) {
            return r.session_id &&
                   std::find(session_ids.begin(), session_ids.end(), *r.session_id) != session_ids.end();
        });
        return records.size() != before;
    });
    if (!removed) common::warn("Spielsitzungen konnten nicht gespeichert werden: " + removed.error());
}

common::Result<bool, std::string> recorded_game_running(AppState& state, std::int64_t game_id) {
    return with_records(state, [&](const std::vector<SessionRecord>& records, const fs::path&) {
        return std::any_of(records.begin(), records.end(), [&](const SessionRecord& r) {
            return r.server == state.base_url && r.game_id == game_id && record_alive(r);
        });
    });
}

bool tree_used_by_recorded_game(AppState& state, const fs::path& dir) {
    auto used = with_records(state, [&](const std::vector<SessionRecord>& records, const fs::path&) {
        return std::any_of(records.begin(), records.end(), [&](const SessionRecord& r) {
            return common::same_path(r.path, dir) && record_alive(r);
        });
    });
    return !used || *used;  // not known: it may be
}

std::vector<SessionRecord> adopt_recorded_games(AppState& state) {
    auto records = with_records(state, [](const std::vector<SessionRecord>& records, const fs::path&) { return records; });
    if (!records) {
        common::warn("Spielsitzungen konnten nicht gelesen werden: " + records.error());
        return {};
    }
    std::vector<SessionRecord> ended;
    for (auto& record : *records) {
        if (record.server != state.base_url) continue;  // ended by a launcher of that server
        auto process = record_alive(record) ? common::Process::adopt(record.pid, record.process_start) : std::nullopt;
        if (!process) {
            ended.push_back(std::move(record));
            continue;
        }
        if (!record.session_id) continue;  // runs, but has no session of ours to keep alive
        {
            auto map = state.play_sessions.lock();
            if (map->count(record.game_id)) continue;  // started again meanwhile
            (*map)[record.game_id] = *record.session_id;
        }
        start_play_session_tasks(state, record.game_id, *record.session_id, std::move(*process));
    }
    return ended;
}

void end_recorded_sessions(AppState& state, const std::vector<SessionRecord>& ended) {
    std::vector<std::int64_t> done;
    for (const auto& record : ended) {
        if (!record.session_id) continue;  // goes with the next change of the file
        auto stopped = with_retry([&] { return api_client::stop_play_session(*state.api_client, *record.session_id); },
                                  state.play_session_timings.retry_pause_unit);
        if (!stopped)
            common::warn("Spielsitzung " + std::to_string(*record.session_id) + " konnte nicht beendet werden: " +
                         stopped.error().text());
        done.push_back(*record.session_id);
    }
    remove_session_records(state, done);
}

}  // namespace core
