/*
 * Fetches games, versions and manifests, downloads files and tracks play sessions. A call takes a
 * configuration from the client, runs one REST request, maps a failure through
 * ApiClient::map_api_error and converts the answer into a checked record. Answers that arrive but
 * lack a needed field become errors too. File downloads differ: their data streams through
 * callbacks, and a failure after the response head is reported inside a successful result. A play
 * session is started first, and its id is then used for heartbeats and the stop.
 */
#include "api_client/games.hpp"

#include <set>

#include "api_client/api_client.hpp"
#include "rest/apis/games_api.hpp"
#include "rest/apis/manifests_api.hpp"
#include "rest/apis/playtime_api.hpp"

namespace api_client {

namespace {
// Sent with each version query, so the lists come back for this one platform.
constexpr std::string_view kOs = "linux";
constexpr const char* kArchitecture = "x86_64";
// Serves as the fallback in three places: a version without a channel, a history request without
// one, and an otherwise empty channel list.
constexpr const char* kDefaultChannel = "live";
}  // namespace

// Id, name and slug are required and checked in that order before anything is moved.
common::Result<GameResponse, std::string> to_game_response(rest::models::GameResponse record) {
    if (!page_id(record.id)) return common::err("Game response is missing an id");
    if (!record.name) return common::err("Game response is missing a name");
    if (!record.slug) return common::err("Game response is missing a slug");
    GameResponse out;
    out.id = *record.id;
    out.name = std::move(*record.name);
    out.slug = std::move(*record.slug);
    // The cover is passed on as received, because the base path needed to resolve it is not known
    // here; resolve_cover has to follow.
    out.cover = std::move(record.cover);
    out.tagline = record.tagline.to_optional();
    out.description = record.description.to_optional();
    out.public_page = record.public_page.value_or(false);
    return out;
}

// All six required fields are checked up front, so the first one missing names the error and the
// moves below need no further tests.
common::Result<GameVersion, std::string> to_game_version(rest::models::GameVersionResponse record) {
    if (!page_id(record.id)) return common::err("Game version response is missing an id");
    if (!page_id(record.game_id)) return common::err("Game version response is missing a game id");
    if (!record.game_slug) return common::err("Game version response is missing a game slug");
    if (!record.name) return common::err("Game version response is missing a name");
    if (!record.slug) return common::err("Game version response is missing a slug");
    if (!record.launch_executable)
        return common::err("Game version response is missing a launch executable");
    GameVersion out;
    out.id = *record.id;
    out.game_id = *record.game_id;
    out.game_slug = std::move(*record.game_slug);
    out.name = std::move(*record.name);
    out.slug = std::move(*record.slug);
    out.launch_executable = std::move(*record.launch_executable);
    // Only an absent channel becomes "live"; an empty string from the service is kept.
    out.channel = record.channel ? std::move(*record.channel) : std::string(kDefaultChannel);
    out.operating_system = std::move(record.operating_system);
    out.architecture = std::move(record.architecture);
    out.release_notes = record.release_notes.to_optional();
    if (record.created_at) out.created_at = record.created_at->to_rfc3339();
    return out;
}

// The size test asks whether a size is present, so an empty file with size 0 is accepted.
common::Result<ManifestEntry, std::string> to_manifest_entry(rest::models::ManifestEntry record) {
    if (!record.file_name) return common::err("Manifest entry is missing a file name");
    if (!record.hash) return common::err("Manifest entry is missing a hash");
    if (!record.size) return common::err("Manifest entry is missing a file size");
    return ManifestEntry{std::move(*record.file_name), std::move(*record.hash), *record.size};
}

std::string command_result_body(const GameResponse& game) { return to_json(game).dump(); }




// Changes the game in place and leaves one without a cover alone. The base path should come from
// the same configuration as the request that delivered the game.
void resolve_cover(GameResponse& game, const std::string& base_path) {
    if (!game.cover) return;
    game.cover = ApiClient::normalize_url(base_path, std::string_view(*game.cover));
}

// The set removes duplicates and sorts by name: "live", "beta", "live" and an empty name give
// "beta", "live". If no version names a channel, the result is "live" alone, so the list has at
// least one entry.
std::vector<std::string> channel_names(const std::vector<rest::models::GameVersionResponse>& versions) {
    std::set<std::string> names;
    for (const auto& version : versions)
        if (version.channel && !version.channel->empty()) names.insert(*version.channel);
    if (names.empty()) names.insert(kDefaultChannel);
    return {names.begin(), names.end()};
}

namespace {

// Shared last step of the two version queries, so both check and report bad records alike.
ApiResult<std::vector<GameVersion>> versions_of(std::vector<rest::models::GameVersionResponse> records) {
    return as_api_result(convert_list<GameVersion>(std::move(records), to_game_version));
}

}  // namespace

// The configuration is held in a local variable so that the covers are resolved against the very
// base path the request used, even if the client's settings change meanwhile.
ApiResult<std::vector<GameResponse>> get_games(const ApiClient& client) {
    auto config = client.configuration();
    KESTRUM_TRY_ASSIGN_MAP(answer, rest::games_api::available_games(config), ApiClient::map_api_error);
    auto games = as_api_result(convert_list<GameResponse>(std::move(answer), to_game_response));
    // Runs only on success; a conversion error is returned untouched.
    if (games)
        for (auto& game : *games) resolve_cover(game, config.base_path);
    return games;
}

// Without a channel no filter is sent, unlike get_version_history, which falls back to "live".
ApiResult<std::vector<GameVersion>> get_game_versions(const ApiClient& client,
                                                      std::optional<std::string_view> channel) {
    std::optional<std::string> wanted;
    if (channel) wanted.emplace(*channel);
    KESTRUM_TRY_ASSIGN_MAP(answer, rest::games_api::available_versions(client.configuration(), kOs, kArchitecture, wanted),
                           ApiClient::map_api_error);
    return versions_of(std::move(answer));
}

ApiResult<std::vector<GameVersion>> get_version_history(const ApiClient& client, std::int64_t game_id,
                                                        std::optional<std::string_view> channel) {
    KESTRUM_TRY_ASSIGN_MAP(answer,
                           rest::games_api::version_history(client.configuration(), game_id, kOs, kArchitecture,
                                                            channel.value_or(kDefaultChannel)),
                           ApiClient::map_api_error);
    return versions_of(std::move(answer));
}

// Asks without a channel filter so that the answer is not narrowed to one channel. The names are
// taken from the raw records, so a version lacking some other field does not fail the call.
ApiResult<std::vector<std::string>> get_available_channels(const ApiClient& client) {
    KESTRUM_TRY_ASSIGN_MAP(answer,
                           rest::games_api::available_versions(client.configuration(), kOs, kArchitecture, std::nullopt),
                           ApiClient::map_api_error);
    return channel_names(answer);
}

// The slug is that of a version, not of a game.
ApiResult<std::vector<ManifestEntry>> get_manifest(const ApiClient& client, std::string_view version_slug) {
    KESTRUM_TRY_ASSIGN_MAP(answer, rest::manifests_api::get_manifest(client.configuration(), version_slug),
                           ApiClient::map_api_error);
    return as_api_result(convert_list<ManifestEntry>(std::move(answer), to_manifest_entry));
}

// Keeps one configuration for both the request and the cover, as get_games does.
ApiResult<GameResponse> unlock_game(const ApiClient& client, std::string_view code) {
    auto config = client.configuration();
    KESTRUM_TRY_ASSIGN_MAP(answer,
                           rest::games_api::unlock_with_access_code(config, rest::models::UnlockGameRequest{std::string(code)}),
                           ApiClient::map_api_error);
    // A successful answer may still lack the game, and the caller needs one, so this counts as a
    // failure.
    if (!answer.game) return common::err("Unlock response did not include a game");
    auto game = as_api_result(to_game_response(std::move(*answer.game)));
    if (game) resolve_cover(*game, config.base_path);
    return game;
}

// There are three outcomes. A failure before the response head is an error; a failure in the body
// gives a stream with body_error set; a stop by the caller gives a stream without it. Callers must
// therefore check body_error even when the result is a success. Both callbacks are called without
// a test, so neither may be empty.
ApiResult<FileStream> download_game_file(const ApiClient& client, std::string_view version_slug,
                                         std::string_view file_name, const std::function<bool()>& on_head,
                                         const std::function<bool(std::string_view)>& on_chunk) {
    FileStream stream;
    // Separates a stop the caller asked for from a real transfer failure, as the request reports
    // both as errors.
    bool caller_stopped = false;
    auto head = [&](const rest::http::ResponseHead&) {
        // Set before on_head runs, so a caller who stops right at the head still gets a stream
        // back and not an error.
        stream.head_seen = true;
        if (!on_head()) {
            caller_stopped = true;
            return false;
        }
        return true;
    };
    // Passes each piece straight on without keeping it; the view should be used or copied inside
    // on_chunk.
    auto chunk = [&](std::string_view data) {
        if (!on_chunk(data)) {
            caller_stopped = true;
            return false;
        }
        return true;
    };
    auto answer = rest::manifests_api::download_file_by_path(client.configuration(), version_slug, file_name, head, chunk);
    if (answer) return stream;
    // Without a head no callback has run, so the failure is mapped like that of an ordinary call.
    if (!stream.head_seen) return common::err(ApiClient::map_api_error(answer.error()));
    if (!caller_stopped) {
        // A transport failure supplies its own message; other errors are turned into text as a
        // whole.
        const auto* transport = answer.error().transport();
        stream.body_error = transport ? transport->message : answer.error().to_string();
    }
    return stream;
}

// Returns the version as the service gives it with the authorization, checked by the same rules as
// a listed one.
ApiResult<GameVersion> authorize_launch(const ApiClient& client, std::string_view version_slug) {
    KESTRUM_TRY_ASSIGN_MAP(answer, rest::games_api::authorize_launch(client.configuration(), version_slug),
                           ApiClient::map_api_error);
    if (!answer.version)
        return common::err("Launch authorization response did not include a version");
    return as_api_result(to_game_version(std::move(*answer.version)));
}

ApiResult<StartedPlaySession> start_play_session(const ApiClient& client, std::int64_t version_id) {
    KESTRUM_TRY_ASSIGN_MAP(answer,
                           rest::playtime_api::start_session(client.configuration(),
                                                             rest::models::StartPlaySessionRequest{version_id}),
                           ApiClient::map_api_error);
    // Without an id the session could be neither kept alive nor stopped, so its absence is an
    // error. The ticket is passed on without a check.
    if (!answer.session_id)
        return common::err("Start session response did not include a sessionId");
    return StartedPlaySession{*answer.session_id, std::move(answer.game_ticket)};
}

// Takes the id returned by start_play_session. The call sends a single heartbeat, so repeating it
// is up to the caller.
ApiResult<void> send_heartbeat(const ApiClient& client, std::int64_t session_id) {
    KESTRUM_TRY_MAP(rest::playtime_api::heartbeat(client.configuration(), session_id), ApiClient::map_api_error);
    return {};
}

// A failure is returned to the caller and not retried here.
ApiResult<void> stop_play_session(const ApiClient& client, std::int64_t session_id) {
    KESTRUM_TRY_MAP(rest::playtime_api::stop_session(client.configuration(), session_id), ApiClient::map_api_error);
    return {};
}

}  // namespace api_client
