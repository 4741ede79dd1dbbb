/*
 * Turns calls about games, their versions, launch authorization and access codes into HTTP
 * requests and typed results. Each function builds a Call from the configured base path, then
 * moves it into fetch_json, which sends it, tests the status and decodes the JSON. No state is
 * kept between calls. The Calls leave is_public at false, so make_request copies the
 * configuration's bearer token into each request.
 */
#include "rest/apis/games_api.hpp"

#include "rest/apis/operation.hpp"

namespace rest::games_api {

using apis::detail::Call;
using apis::detail::Query;
using apis::detail::seg;

// The target text given to fetch_json does not steer decoding; it only appears in the message for
// a success response that is not JSON. The template argument decides what is decoded.
common::Result<std::vector<models::GameResponse>, apis::Error<AvailableGamesError>> available_games(
    const Configuration& configuration) {
    Call call{"GET", configuration.base_path + "/api/games"};
    return apis::detail::fetch_json<std::vector<models::GameResponse>, AvailableGamesError>(
        configuration, std::move(call), apis::detail::list_target("GameResponse"));
}

// Unset options leave no trace in the query: os "linux", no architecture and channel "beta" give
// ?os=linux&channel=beta. An option set to an empty string is still sent, as architecture= with
// nothing after it.
common::Result<std::vector<models::GameVersionResponse>, apis::Error<AvailableVersionsError>> available_versions(
    const Configuration& configuration, std::string_view os, const std::optional<std::string>& architecture,
    const std::optional<std::string>& channel) {
    Call call{"GET", configuration.base_path + "/api/games/versions" +
                         Query().add("os", os).add("architecture", architecture).add("channel", channel).str()};
    return apis::detail::fetch_json<std::vector<models::GameVersionResponse>, AvailableVersionsError>(
        configuration, std::move(call), apis::detail::list_target("GameVersionResponse"));
}

// Unlike in available_versions the channel is required, so it is sent even when empty. Game 7
// gives the path /api/games/7/versions/history.
common::Result<std::vector<models::GameVersionResponse>, apis::Error<VersionHistoryError>> version_history(
    const Configuration& configuration, int64_t game_id, std::string_view os,
    const std::optional<std::string>& architecture, std::string_view channel) {
    Call call{"GET", configuration.base_path + "/api/games/" + seg(game_id) + "/versions/history" +
                         Query().add("os", os).add("architecture", architecture).add("channel", channel).str()};
    return apis::detail::fetch_json<std::vector<models::GameVersionResponse>, VersionHistoryError>(
        configuration, std::move(call), apis::detail::list_target("GameVersionResponse"));
}

// The slug sits in the middle of the path, so seg passes it through urlencode before the fixed
// /authorize ending is added.
common::Result<models::LaunchAuthorizationResponse, apis::Error<AuthorizeLaunchError>> authorize_launch(
    const Configuration& configuration, std::string_view version_slug) {
    Call call{"GET", configuration.base_path + "/api/games/versions/" + seg(version_slug) + "/authorize"};
    return apis::detail::fetch_json<models::LaunchAuthorizationResponse, AuthorizeLaunchError>(
        configuration, std::move(call), apis::detail::record_target("LaunchAuthorizationResponse"));
}

common::Result<models::UnlockGameResponse, apis::Error<UnlockWithAccessCodeError>> unlock_with_access_code(
    const Configuration& configuration, const models::UnlockGameRequest& body) {
    // The body must be stored in the Call before the move below; its presence is also what makes
    // make_request add the JSON Content-Type header.
    Call call{"POST", configuration.base_path + "/api/games/unlock"};
    call.json_body = json::to_string(body);
    return apis::detail::fetch_json<models::UnlockGameResponse, UnlockWithAccessCodeError>(
        configuration, std::move(call), apis::detail::record_target("UnlockGameResponse"));
}

}  // namespace rest::games_api
