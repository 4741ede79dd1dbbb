// REST operations of the games area.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "rest/configuration.hpp"
#include "rest/error.hpp"
#include "rest/models/games.hpp"
#include "rest/models/requests.hpp"

namespace rest::games_api {

// An empty list does not mean the call cannot fail: failure_status goes by the range 400 to 599
// alone, so a 500 still comes back as an error.
struct AvailableGamesError : apis::ErrorRecord<> {};
struct AvailableVersionsError : apis::ErrorRecord<> {};
// Lists 403 and 404, as AuthorizeLaunchError does, but remains a separate type for overload and
// template purposes.
struct VersionHistoryError : apis::ErrorRecord<apis::Status403, apis::Status404> {};
struct AuthorizeLaunchError : apis::ErrorRecord<apis::Status403, apis::Status404> {};
struct UnlockWithAccessCodeError : apis::ErrorRecord<> {};

common::Result<std::vector<models::GameResponse>, apis::Error<AvailableGamesError>> available_games(
    const Configuration& configuration);
// Architecture and channel may each be left unset, and an unset one is dropped from the query.
common::Result<std::vector<models::GameVersionResponse>, apis::Error<AvailableVersionsError>> available_versions(
    const Configuration& configuration, std::string_view os, const std::optional<std::string>& architecture,
    const std::optional<std::string>& channel);
// The channel is a plain view here, so a caller holding an optional channel must settle on a value
// first.
common::Result<std::vector<models::GameVersionResponse>, apis::Error<VersionHistoryError>> version_history(
    const Configuration& configuration, int64_t game_id, std::string_view os,
    const std::optional<std::string>& architecture, std::string_view channel);
common::Result<models::LaunchAuthorizationResponse, apis::Error<AuthorizeLaunchError>> authorize_launch(
    const Configuration& configuration, std::string_view version_slug);
// The body is only read during the call, to be serialized to JSON text.
common::Result<models::UnlockGameResponse, apis::Error<UnlockWithAccessCodeError>> unlock_with_access_code(
    const Configuration& configuration, const models::UnlockGameRequest& body);

}  // namespace rest::games_api
