#pragma once
// The page-side records of the game library, their checked conversions from the
// service's records, their JSON writers, and the service calls of the library.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "api_client/convert.hpp"
#include "api_client/error_chain.hpp"
#include "api_client/records.hpp"
#include "common/result.hpp"
#include "rest/models/games.hpp"
#include "rest/models/manifests.hpp"

namespace api_client {

class ApiClient;

struct GameResponse {
    std::int64_t id = 0;
    std::string name;
    std::string slug;
    std::optional<std::string> cover;
    std::optional<std::string> tagline;
    std::optional<std::string> description;
    bool public_page = false;
    bool operator==(const GameResponse&) const = default;

    static constexpr auto fields = std::tuple{
        rest::json::field("id", &GameResponse::id),
        rest::json::field("name", &GameResponse::name),
        rest::json::field("slug", &GameResponse::slug),
        rest::json::field_left_out_when_absent("cover", &GameResponse::cover),
        rest::json::field("tagline", &GameResponse::tagline),
        rest::json::field("description", &GameResponse::description),
        rest::json::field("publicPage", &GameResponse::public_page),
    };
};

struct GameVersion {
    std::int64_t id = 0;
    std::int64_t game_id = 0;
    std::string game_slug;
    std::string name;
    std::string slug;
    std::string launch_executable;
    std::string channel;
    std::optional<std::string> operating_system;
    std::optional<std::string> architecture;
    std::optional<std::string> release_notes;
    std::optional<std::string> created_at;
    bool operator==(const GameVersion&) const = default;

    static constexpr auto fields = std::tuple{
        rest::json::field("id", &GameVersion::id),
        rest::json::field("gameId", &GameVersion::game_id),
        rest::json::field("gameSlug", &GameVersion::game_slug),
        rest::json::field("name", &GameVersion::name),
        rest::json::field("slug", &GameVersion::slug),
        rest::json::field("launchExecutable", &GameVersion::launch_executable),
        rest::json::field("channel", &GameVersion::channel),
        rest::json::field_left_out_when_absent("operatingSystem", &GameVersion::operating_system),
        rest::json::field_left_out_when_absent("architecture", &GameVersion::architecture),
        rest::json::field_left_out_when_absent("releaseNotes", &GameVersion::release_notes),
        rest::json::field_left_out_when_absent("createdAt", &GameVersion::created_at),
    };
};

struct ManifestEntry {
    std::string file_name;
    std::string hash;
    std::int64_t size = 0;
    bool operator==(const ManifestEntry&) const = default;

    static constexpr auto fields = std::tuple{
        rest::json::field("fileName", &ManifestEntry::file_name),
        rest::json::field("hash", &ManifestEntry::hash),
        rest::json::field("size", &ManifestEntry::size),
    };
};

// Checked conversions: the first missing required field gives its English message.
common::Result<GameResponse, std::string> to_game_response(rest::models::GameResponse record);
common::Result<GameVersion, std::string> to_game_version(rest::models::GameVersionResponse record);
common::Result<ManifestEntry, std::string> to_manifest_entry(rest::models::ManifestEntry record);

// The command-result body of a single game: its compact JSON text.
std::string command_result_body(const GameResponse& game);

// Cover made absolute against the base path of the snapshot that fetched the game.
void resolve_cover(GameResponse& game, const std::string& base_path);

// Distinct channel names of the records in byte order; "live" alone when none names one.
std::vector<std::string> channel_names(const std::vector<rest::models::GameVersionResponse>& versions);

// The game library's service calls. Each takes its own configuration snapshot.
ApiResult<std::vector<GameResponse>> get_games(const ApiClient& client);
ApiResult<std::vector<GameVersion>> get_game_versions(const ApiClient& client,
                                                      std::optional<std::string_view> channel);
// The channel defaults to "live".
ApiResult<std::vector<GameVersion>> get_version_history(const ApiClient& client, std::int64_t game_id,
                                                        std::optional<std::string_view> channel);
ApiResult<std::vector<std::string>> get_available_channels(const ApiClient& client);
ApiResult<std::vector<ManifestEntry>> get_manifest(const ApiClient& client, std::string_view version_slug);
ApiResult<GameResponse> unlock_game(const ApiClient& client, std::string_view code);

// One manifest file, streamed. `on_head` runs once the service answered with success and
// before any body byte; `on_chunk` gets each chunk. Either returning false ends the transfer
// quietly (the caller knows why). A failed request is the error; a body that breaks off
// after the head is `body_error` (the HTTP client's text).
struct FileStream {
    bool head_seen = false;
    std::optional<std::string> body_error;
};
ApiResult<FileStream> download_game_file(const ApiClient& client, std::string_view version_slug,
                                         std::string_view file_name, const std::function<bool()>& on_head,
                                         const std::function<bool(std::string_view)>& on_chunk);

ApiResult<GameVersion> authorize_launch(const ApiClient& client, std::string_view version_slug);
struct StartedPlaySession {
    std::int64_t session_id = 0;
    std::optional<std::string> game_ticket;
};
ApiResult<StartedPlaySession> start_play_session(const ApiClient& client, std::int64_t version_id);
ApiResult<void> send_heartbeat(const ApiClient& client, std::int64_t session_id);
ApiResult<void> stop_play_session(const ApiClient& client, std::int64_t session_id);

}  // namespace api_client
